// A rebuilt disc image: the changed files' sectors rewritten in place in a
// copy of the image (raw sectors with their EDC and ECC made again), a cue
// sheet beside it, or a VCDIFF delta holding only those sectors.
#pragma once

#include "disc_image.h"
#include "rebuild.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace veltharion {

class PendingFile;

// The image as the one opener of images and cue sheets gives it
// (open_disc, disc_image.h).
using RebuildImage = DiscImage;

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

// Copies the image file into `out` (named `shown` in messages) with the
// sectors written over; the caller commits it. False with a line in
// `error`.
[[nodiscard]] bool write_rebuilt_image(const RebuildImage& image,
                                       std::span<const SectorWrite> writes, PendingFile& out,
                                       const std::string& shown, std::string& error);

// The cue sheet of the rebuilt image `bin` written at `cue`: the old one with
// its first FILE line naming `bin`, the other FILE lines naming their files
// where they are as seen from `cue`'s folder.
[[nodiscard]] std::string rebuilt_cue_sheet(const RebuildImage& image, const std::string& cue,
                                            const std::string& bin);

// The self-check of the new sheet `text` at `cue`: read as the reader reads
// it, it must name `bin` and its track where the old one does. False with a
// line in `error`.
[[nodiscard]] bool check_rebuilt_cue_sheet(const RebuildImage& image, const std::string& text,
                                           const std::string& cue, const std::string& bin,
                                           std::string& error);

// The VCDIFF delta from the image file to the rebuilt one, into `patch`;
// the caller commits it.
[[nodiscard]] bool write_rebuild_patch(const RebuildImage& image,
                                       std::span<const SectorWrite> writes, PendingFile& patch,
                                       const std::string& shown, std::string& error);

} // namespace veltharion
