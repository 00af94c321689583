// Putting edited pictures back into the disc files: the staff-roll screens
// the staff run finds, each turned back into colour words from its picture
// and compressed to the exact length of the stream it replaces, so that
// every stream keeps its offset and every file its size.
#pragma once

#include "disc.h"
#include "native_format.h"
#include "picture_in.h"
#include "status.h"
#include "title_layout.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace veltharion {

// A screen stream as the staff run finds it.
struct ScreenSlot {
    std::string file;    // the disc name, "STAFFA.DAT"
    std::string picture; // the picture it becomes, "STAFFA_D1.BMP"
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// The screens of the disc, in the order the staff run meets them: the run
// itself does the scanning, told to keep no picture. 0, or -1 with the run's
// failure reported through `messages`.
[[nodiscard]] std::int32_t find_screens(DiscSource& disc, MessageSink& messages,
                                        std::vector<ScreenSlot>& slots);

// The screen `original` (screen_bytes of stored words) with its visible
// 352 x 224 taken from `picture`: each pixel's components become the nearest
// levels, bit 15 and the hidden part stay as they were. ERR_ARG with a line
// in `error` for a picture of another size.
[[nodiscard]] std::int32_t screen_from_picture(const PictureIn& picture,
                                               std::span<const std::uint8_t> original,
                                               std::span<std::uint8_t> screen, std::string& error);

// A stream of exactly `target` bytes that decodes to `data`. The shortest
// length goes to `shortest` whenever the data can be compressed. Where the
// target lies far above the shortest (beyond what prs_compress_fit takes at
// once) the stream opens with whole control bytes of literals and fits the
// rest. 0; ERR_ARG when no such stream is found; ERR_MEMORY.
[[nodiscard]] std::int32_t fit_stream(std::span<const std::uint8_t> data, std::size_t target,
                                      std::vector<std::uint8_t>& out, std::size_t* shortest);

// One stream a rebuild replaces.
struct StreamChange {
    std::string file;
    std::string picture; // the picture file it comes from
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::size_t shortest = 0;
};

// A disc file with its streams replaced: as long as the original.
struct FileChange {
    std::string file;
    std::vector<std::uint8_t> original;
    std::vector<std::uint8_t> rebuilt;
};

// What an edited title changes in TITLE.PRG.
struct TitleChange {
    std::string file;
    std::string picture;
    std::size_t colours = 0; // palette entries whose words change
    std::size_t places = 0;  // character places whose character bytes change
    std::size_t bytes = 0;   // bytes of the file rewritten with other values
};

// The title `picture` written back into `rebuilt` (a copy of TITLE.PRG,
// `original`, whose first bytes `layout` and the trimmed `table` describe,
// as locate_title leaves them): the palette's colours into the colour table
// (bit 15 kept), each character place mirrored back as its entry says into
// the character bytes it names. The tables stay. ERR_ARG with lines in
// `errors` for a picture of another size, pixels that fit neither the depth
// nor the palette, or places that name the same bytes with other values.
[[nodiscard]] std::int32_t title_from_picture(const PictureIn& picture, const TitleLayout& layout,
                                              std::span<const std::uint16_t> table,
                                              std::span<const std::uint8_t> original,
                                              std::span<std::uint8_t> rebuilt, TitleChange& change,
                                              std::vector<std::string>& errors);

struct RebuildPlan {
    std::vector<StreamChange> streams;
    std::vector<TitleChange> titles; // the title, when its picture changes it
    std::vector<FileChange> files;   // only those that differ
};

// Reads every edited picture in `pictures` for the screens and the title of `disc` and
// works out the rebuilt files. With `fit` unset the streams are only
// measured (for --list), the files left out. Every problem found becomes a
// line in `errors`; the plan holds only when there are none. Returns 0, or
// -1 when a run failure was reported through `messages` or `errors` is not
// empty.
[[nodiscard]] std::int32_t plan_rebuild(DiscSource& disc, MessageSink& messages,
                                        const std::filesystem::path& pictures, bool fit,
                                        RebuildPlan& plan, std::vector<std::string>& errors);

// Reads the whole disc file `name`; false with a line in `error`.
[[nodiscard]] bool read_disc_file(DiscSource& disc, const std::string& name,
                                  std::vector<std::uint8_t>& bytes, std::string& error);

} // namespace veltharion
