// Putting edited pictures back into the disc files: the staff-roll screens
// the staff run finds, each turned back into colour words from its picture
// and compressed to the exact length of the stream it replaces, so that
// every stream keeps its offset and every file its size; and the title,
// written back into the characters and colours of TITLE.PRG.
//
// Nothing is trusted to have come out right: before anything is written the
// runs extract the rebuilt files again in memory (rebuild_check.h) and must
// give back exactly the pictures the rebuild took.
#pragma once

#include "disc.h"
#include "native_format.h"
#include "picture_in.h"
#include "status.h"
#include "title_layout.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

// A picture as a run hands it to its sink: top row first, rows of the BMP
// stride; indexed pictures with 2^bpp palette entries of blue, green, red, 0.
struct CapturedPicture {
    std::string name; // "STAFFA_D1.BMP"
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bpp = 0;
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> pixels;

    friend bool operator==(const CapturedPicture&, const CapturedPicture&) = default;
};

// What both runs give for a disc: their pictures in order and their status.
struct RunPictures {
    std::vector<CapturedPicture> pictures;
    std::int32_t staff = 0;
    std::int32_t title = 0;
};

// The screens of the disc, in the order the staff run meets them: the run
// itself does the scanning. With `captured` the pictures it makes are kept
// there, in order. 0, or -1 with the run's failure reported through
// `messages`.
[[nodiscard]] std::int32_t find_screens(DiscSource& disc, MessageSink& messages,
                                        std::vector<ScreenSlot>& slots,
                                        std::vector<CapturedPicture>* captured = nullptr);

// The screen `original` (screen_bytes of stored words) with its visible
// 352 x 224 taken from `picture`: each pixel's components become the nearest
// levels, bit 15 and the hidden part stay as they were. ERR_ARG with a line
// in `error` for a picture of another size.
[[nodiscard]] std::int32_t screen_from_picture(const PictureIn& picture,
                                               std::span<const std::uint8_t> original,
                                               std::span<std::uint8_t> screen, std::string& error);

// The picture extraction gives for a screen made from `picture` (of the
// screen's size): every component rounded to its level, as extracted.
[[nodiscard]] CapturedPicture screen_as_extracted(const PictureIn& picture,
                                                  const std::string& name);

// One stream a rebuild replaces.
struct StreamChange {
    std::string file;
    std::string picture; // the picture file it comes from
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::size_t shortest = 0;
};

// A disc file with its streams replaced: the part of it the runs read
// (the whole file when it is shorter), as it was and as rebuilt, of one
// length. The rest of the file stays as it is.
struct FileChange {
    std::string file;
    std::vector<std::uint8_t> original;
    std::vector<std::uint8_t> rebuilt;
};

// How the title's colours were taken from its picture.
enum class TitleColours : std::uint8_t {
    by_colour, // every colour is one of the title's palette: mapped by colour
    by_index,  // an indexed picture of the title's depth: its palette is the new one
    nearest,   // --nearest: colours of no palette entry took the nearest one
};

// What an edited title changes in TITLE.PRG.
struct TitleChange {
    std::string file;
    std::string picture;
    TitleColours rule = TitleColours::by_colour;
    std::size_t colours = 0; // palette entries whose words change
    std::size_t places = 0;  // character places whose character bytes change
    std::size_t bytes = 0;   // bytes of the file rewritten with other values
    std::size_t nearest = 0; // pixels that took the nearest palette colour
};

// The title `picture` written back into `rebuilt` (a copy of TITLE.PRG,
// `original`, whose first bytes `layout` and the trimmed `table` describe,
// as locate_title leaves them): the colours into the colour table (bit 15
// kept), each character place mirrored back as its entry says into the
// character bytes it names. The tables stay. The colours, in this order:
//  (a) every colour the picture shows is one of the title's palette: each
//      pixel takes that entry (the one the original pixel has, where the
//      palette holds the colour twice), the palette stays;
//  (b) else an indexed picture whose palette has 2^bpp entries: its indices
//      stay and its palette becomes the title's;
//  (c) else, with `nearest`, a colour of no entry takes the nearest one
//      (the least sum of squared differences of blue, green and red; the
//      lower index on a tie), the palette stays; without it, refused.
// ERR_ARG with lines in `errors` for a picture of another size, colours
// that fit none of these, places that name the same bytes with other
// values, and bytes that would move what extraction finds (the 256 zero
// bytes that open the characters). `expected` receives the title as the
// runs would extract it from `rebuilt`.
[[nodiscard]] std::int32_t title_from_picture(const PictureIn& picture, const TitleLayout& layout,
                                              std::span<const std::uint16_t> table,
                                              std::span<const std::uint8_t> original,
                                              std::span<std::uint8_t> rebuilt, bool nearest,
                                              TitleChange& change, CapturedPicture& expected,
                                              std::vector<std::string>& errors);

// Test-only: steps of the rebuild deliberately broken, to show that the
// self-check catches what they do. The program never sets them.
struct RebuildFault {
    std::function<void(FileChange&)> file; // after a file's streams and title are put back
};

// How plan_rebuild runs.
struct RebuildOptions {
    bool fit = false;     // unset: only measure (for --list), keep no files
    bool nearest = false; // the title's colours of no palette entry take the nearest
    // Told before each edited picture is put back: its name, and how many
    // of the edited pictures came before it and are there in all.
    std::function<void(const std::string&, std::size_t, std::size_t)> progress;
    const RebuildFault* fault = nullptr;
};

// Where the edited pictures come from: a folder of the host, or the files
// a user gave the page. Entries go by their names in it.
class EditedPictures {
  public:
    EditedPictures() = default;
    virtual ~EditedPictures() = default;
    EditedPictures(const EditedPictures&) = delete;
    EditedPictures& operator=(const EditedPictures&) = delete;
    // The names of every entry; false when they cannot be listed.
    [[nodiscard]] virtual bool list(std::vector<std::string>& names) = 0;
    // Whether the entry `name` is a folder.
    [[nodiscard]] virtual bool is_folder(const std::string& name) = 0;
    // The picture of the entry `name`; false with a line in `error` that
    // starts with its path.
    [[nodiscard]] virtual bool read(const std::string& name, PictureIn& out,
                                    std::string& error) = 0;
    // How messages name the entry `name` ("edited/STAFFA_D1.BMP"), or the
    // whole for "".
    [[nodiscard]] virtual std::string path(const std::string& name) const = 0;
};

// The edited pictures in a folder of the host.
class PictureFolder final : public EditedPictures {
  public:
    explicit PictureFolder(std::string folder);
    bool list(std::vector<std::string>& names) override;
    bool is_folder(const std::string& name) override;
    bool read(const std::string& name, PictureIn& out, std::string& error) override;
    std::string path(const std::string& name) const override;

  private:
    std::string folder_;
};

class FileSet;

// The edited pictures among a set of files (file_set.h), named by their
// names alone.
class PictureSet final : public EditedPictures {
  public:
    explicit PictureSet(FileSet& files) : files_(files) {}
    bool list(std::vector<std::string>& names) override;
    bool is_folder(const std::string& /*name*/) override { return false; }
    bool read(const std::string& name, PictureIn& out, std::string& error) override;
    std::string path(const std::string& name) const override;

  private:
    FileSet& files_;
};

struct RebuildPlan {
    std::vector<StreamChange> streams;
    std::vector<TitleChange> titles; // the title, when its picture changes it
    std::vector<FileChange> files;   // only those that differ
    // Files of the pictures folder that are no picture of the disc, with why.
    std::vector<std::string> passed_over;
    // Pixels of the title that took the nearest palette colour (--nearest),
    // and the picture they are in.
    std::size_t nearest = 0;
    std::string nearest_in;
    // What the runs must give for the rebuilt files: the disc's own pictures
    // with the edited ones as the rebuild took them (when fitting).
    RunPictures expected;
};

// Reads every edited picture in `pictures` for the screens and the title of
// `disc` and works out the rebuilt files. Every problem found becomes a line
// in `errors`; the plan holds only when there are none. Returns 0, or -1
// when a run failure was reported through `messages` or `errors` is not
// empty.
[[nodiscard]] std::int32_t plan_rebuild(DiscSource& disc, MessageSink& messages,
                                        const std::string& pictures, const RebuildOptions& options,
                                        RebuildPlan& plan, std::vector<std::string>& errors);
[[nodiscard]] std::int32_t plan_rebuild(DiscSource& disc, MessageSink& messages,
                                        EditedPictures& pictures, const RebuildOptions& options,
                                        RebuildPlan& plan, std::vector<std::string>& errors);

// The lines --list prints for a plan, in English as the extraction's
// report is: each stream and title that would change.
[[nodiscard]] std::vector<std::string> plan_lines(const RebuildPlan& plan);

// Reads the part of the disc file `name` the runs read (the whole file when
// it is shorter); false with a line in `error`.
[[nodiscard]] bool read_disc_file(DiscSource& disc, const std::string& name,
                                  std::vector<std::uint8_t>& bytes, std::string& error);

// The bytes of the disc file `name` from `offset` to its end, a piece at a
// time to `take` (which returns false to stop); false with a line in `error`.
[[nodiscard]] bool read_rest(DiscSource& disc, const std::string& name, std::uint64_t offset,
                             const std::function<bool(std::span<const std::uint8_t>)>& take,
                             std::string& error);

// "#RRGGBB" of blue, green, red bytes, as the rebuild's lines name colours.
[[nodiscard]] std::string hex_colour(const std::uint8_t* bgr);
// "(x, y)", as the rebuild's lines name pixels and places.
[[nodiscard]] std::string pair_text(std::size_t x, std::size_t y);

} // namespace veltharion
