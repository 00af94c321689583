// The disc source over an image file: the project's own bounded reader finds
// the file system and its root directory (iso_sectors, iso_root); reads go
// one 2,048-byte block at a time, because in a raw image the next block's
// user data sits behind another sector header.
#include "disc_image_iso.h"

#include "disc_image_names.h"
#include "disc_path.h"
#include "iso_root.h"
#include "iso_sectors.h"
#include "output_place.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion {
namespace {

constexpr std::uint32_t block_bytes = iso_block_bytes;

// Serves the entries of one root directory; deeper paths are not looked up. The object shares
// ownership of the image bytes, so they live as long as it does. Partial blocks pass through the
// one scratch_ buffer, so two reads on the same object must not overlap in time.
class ImageDisc final : public DiscSource {
  public:
    // `root` is taken by value so that its names and entries can be moved out separately; both
    // must have the same length and order. `inputs` is copied, so it need not outlive the call,
    // and null leaves the set empty.
    ImageDisc(std::shared_ptr<ByteSource> image, const SectorLayout& layout, RootListing root,
              std::string display, const InputSet* inputs)
        : image_(std::move(image)), layout_(layout), names_(std::move(root.names)),
          root_(std::move(root.entries)), display_(std::move(display)) {
        if (inputs != nullptr) {
            inputs_ = *inputs;
        }
    }

    void add_inputs(InputSet& inputs) const override { inputs.add_all(inputs_); }

    // Clamps the request to the entry's size, then walks it block by block, asking place_of anew
    // each turn where the next byte lies. A request running past the end gives ok with a smaller
    // count, while a failure midway gives read_error with the bytes already delivered.
    DiscRead read(std::string_view name, std::uint8_t* dst, std::uint32_t size,
                  std::uint64_t offset) override {
        const RootEntry* entry = is_disc_name(name) ? find(name) : nullptr;
        if (entry == nullptr) {
            return {DiscStatus::not_found, 0};
        }
        // As on a mounted disc: a directory opens, but reading it fails.
        if (entry->directory || (dst == nullptr && size != 0)) {
            return {DiscStatus::read_error, 0, entry->directory ? EISDIR : 0};
        }
        // Reading at or past the end is an empty success. This check also keeps the subtraction
        // below from wrapping.
        if (offset >= entry->size) {
            return {DiscStatus::ok, 0};
        }
        const auto want =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(size, entry->size - offset));
        std::uint32_t done = 0;
        while (done < want) {
            // A block beyond what a block number can say is damage, as is
            // one past the end of the image (the read comes up short).
            const std::optional<FilePlace> at = place_of(*entry, offset + done);
            if (!at || at->block > UINT32_MAX) {
                return {DiscStatus::read_error, done};
            }
            // Stops at the end of the block, of the request or of the stretch place_of reported,
            // whichever comes first. With skip 952, 3,000 bytes wanted and a long enough stretch,
            // the first turn takes 1,096; from the start of the next block the remaining 1,904
            // follow.
            const auto take = static_cast<std::uint32_t>(
                std::min<std::uint64_t>({block_bytes - at->skip, want - done, at->left}));
            // read_block fills a whole block, so it may write straight into `dst` only when all
            // 2,048 bytes are wanted; then skip is 0 and the caller's buffer has room. A smaller
            // piece goes to scratch_ first, or it would overrun or misplace the data.
            std::uint8_t* into = take == block_bytes ? dst + done : scratch_.data();
            if (!read_block(*image_, layout_, static_cast<std::uint32_t>(at->block),
                            std::span<std::uint8_t, block_bytes>(into, block_bytes))) {
                return {DiscStatus::read_error, done};
            }
            if (into != dst + done) {
                std::memcpy(dst + done, scratch_.data() + at->skip, take);
            }
            done += take;
        }
        return {DiscStatus::ok, want};
    }

    // Shows the disc's own spelling without its version: asking for "staffa.dat" where the disc
    // holds "STAFFA.DAT;1" gives "DISPLAY (STAFFA.DAT)". A name not found appears as asked.
    std::string describe(std::string_view name) const override {
        const RootEntry* entry = is_disc_name(name) ? find(name) : nullptr;
        // find returns a pointer into root_, so its distance from the start is also the index into
        // names_.
        const std::string_view shown =
            entry ? without_version(names_[static_cast<std::size_t>(entry - root_.data())]) : name;
        return display_ + " (" + std::string(shown) + ")";
    }

  private:
    // The entry named exactly so, else the one pick_image_entry chooses.
    const RootEntry* find(std::string_view name) const {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == name) {
                return &root_[i];
            }
        }
        // The pick comes back as a string, so a second pass turns it into an index; among
        // duplicate names the first entry answers.
        const std::optional<std::string> picked = pick_image_entry(name, names_);
        for (std::size_t i = 0; picked && i < names_.size(); ++i) {
            if (names_[i] == *picked) {
                return &root_[i];
            }
        }
        return nullptr;
    }

    std::shared_ptr<ByteSource> image_;
    SectorLayout layout_;
    std::vector<std::string> names_; // names_[i] names root_[i]
    std::vector<RootEntry> root_;
    std::string display_;
    InputSet inputs_;
    std::array<std::uint8_t, block_bytes> scratch_{};
};

} // namespace

bool read_file_system(ByteSource& image, SectorLayout& layout, RootListing& root,
                      std::string& error) {
    // The layout has to be known first, since read_iso_root uses it to locate the directory's
    // blocks.
    if (!find_sector_layout(image, layout)) {
        error = "neither a disc image nor a cue sheet: no ISO 9660 file system in 2,048-, "
                "2,352- or 2,336-byte sectors";
        return false;
    }
    switch (read_iso_root(image, layout, root)) {
    case RootStatus::ok:
        return true;
    case RootStatus::too_large:
        error = "the image's root directory is larger than 4 MiB";
        return false;
    case RootStatus::unreadable:
        error = "the image's root directory cannot be read (damaged or cut short)";
        return false;
    }
    return false;
}

std::unique_ptr<DiscSource> image_disc_source(std::shared_ptr<ByteSource> image,
                                              const SectorLayout& layout, RootListing root,
                                              std::string display, const InputSet* inputs) {
    return std::make_unique<ImageDisc>(std::move(image), layout, std::move(root),
                                       std::move(display), inputs);
}

// Takes over the image: on failure it is released on return and null comes back with `error` set.
// `kind` and `layout_out` are written only on success.
std::unique_ptr<DiscSource> open_iso_image(std::unique_ptr<ByteSource> image,
                                           const std::string& display, std::string& error,
                                           std::string* kind, SectorLayout* layout_out) {
    SectorLayout layout{};
    RootListing root;
    if (!read_file_system(*image, layout, root, error)) {
        return nullptr;
    }
    if (kind != nullptr) {
        *kind = sector_layout_name(layout);
    }
    if (layout_out != nullptr) {
        *layout_out = layout;
    }
    // The unique pointer becomes a shared one here. Null inputs mean that add_inputs has no host
    // files to tell.
    return image_disc_source(std::move(image), layout, std::move(root), display, nullptr);
}

} // namespace veltharion
