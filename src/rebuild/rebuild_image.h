// A rebuilt disc image: the changed files' sectors rewritten in place in a
// copy of the image (raw sectors with their EDC and ECC made again), a cue
// sheet beside it, or a VCDIFF delta holding only those sectors.
#pragma once

#include "disc_image_cue.h"
#include "iso_root.h"
#include "iso_sectors.h"
#include "rebuild.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veltharion {

struct RebuildImage {
    std::filesystem::path sectors_file; // the image file, or the one the cue sheet names
    std::optional<std::filesystem::path> cue_path;
    std::string cue_text;
    std::uint64_t base = 0; // where the data track's INDEX 01 lies in the file
    std::unique_ptr<ImageBytes> bytes;
    SectorLayout layout{};
    RootListing root;
};

// Opens the ISO, raw image or cue sheet at `path` for rewriting; false with
// a line in `error`.
[[nodiscard]] bool open_rebuild_image(const std::string& path, RebuildImage& image,
                                      std::string& error);

// A whole sector at `offset` of the image file, as it is to be written.
struct SectorWrite {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

// Test-only: the sector step deliberately broken (see RebuildFault).
using SectorFault = std::function<void(SectorWrite&)>;

// The sectors whose user data the rebuilt files change, in order of offset.
// Each rewritten raw sector gets its EDC and ECC again. False with a line
// in `error` (a file not in the root, or of another size than its entry).
[[nodiscard]] bool rewritten_sectors(RebuildImage& image, std::span<const FileChange> files,
                                     std::vector<SectorWrite>& writes, std::string& error,
                                     const SectorFault& fault = {});

// The self-check on the image as `writes` would make it: read through the
// image reader from its sectors, the runs must give plan.expected. False
// with a line in `error`.
[[nodiscard]] bool check_rebuilt_image(const RebuildImage& image,
                                       std::span<const SectorWrite> writes, const RebuildPlan& plan,
                                       std::string& error);

// Whether `out` names the image file or the cue sheet of `image` (refused
// as output).
[[nodiscard]] bool is_input_of(const RebuildImage& image, const std::filesystem::path& out);

// Copies the image file to `out` with the sectors written over; false with a
// line in `error`, and no file under `out`.
[[nodiscard]] bool write_rebuilt_image(const RebuildImage& image,
                                       std::span<const SectorWrite> writes,
                                       const std::filesystem::path& out, std::string& error);

// The cue sheet of the rebuilt image `bin` written at `cue`: the old one with
// its first FILE line naming `bin`, the other FILE lines naming their files
// where they are as seen from `cue`'s folder.
[[nodiscard]] std::string rebuilt_cue_sheet(const RebuildImage& image,
                                            const std::filesystem::path& cue,
                                            const std::filesystem::path& bin);

// The self-check of the new sheet `text` at `cue`: read as the reader reads
// it, it must name `bin` and its track where the old one does. False with a
// line in `error`.
[[nodiscard]] bool check_rebuilt_cue_sheet(const RebuildImage& image, const std::string& text,
                                           const std::filesystem::path& cue,
                                           const std::filesystem::path& bin, std::string& error);

// The VCDIFF delta from the image file to the rebuilt one, at `patch`.
[[nodiscard]] bool write_rebuild_patch(const RebuildImage& image,
                                       std::span<const SectorWrite> writes,
                                       const std::filesystem::path& patch, std::string& error);

} // namespace veltharion
