// The sector layer of disc images: where a 2,048-byte logical block's user
// data lies in an image file of 2,048-byte sectors, of raw 2,352-byte sectors
// (Mode 1 or Mode 2 Form 1) or of 2,336-byte Mode 2 sectors, and reading it.
//
// The layout is told from the content: the primary volume descriptor belongs
// at logical block 16. When it is not where any layout puts it, the sectors
// up to 19 before and after are searched, as for an image that lost or gained
// a few sectors at its start.
#pragma once

#include "host_file.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace veltharion {

inline constexpr std::uint32_t iso_block_bytes = 2048;
inline constexpr std::uint32_t iso_descriptor_block = 16;

// The bytes of an image are a ByteSource (host_file.h): a host file, or
// memory that tests, fuzz targets and other front ends hand over.

// The bytes of `inner` from `base` on: the image a cue sheet's INDEX 01
// puts `base` bytes into its file.
class ShiftedBytes final : public ByteSource {
  public:
    ShiftedBytes(std::shared_ptr<ByteSource> inner, std::uint64_t base)
        : inner_(std::move(inner)), base_(base) {}
    [[nodiscard]] bool read_at(std::uint64_t offset, std::span<std::uint8_t> dst) override;

  private:
    std::shared_ptr<ByteSource> inner_;
    std::uint64_t base_;
};

// Bytes the caller keeps alive, after `zero_prefix` bytes of zeros that are
// not stored (the system area a fuzz input need not carry).
class SpanImageBytes final : public ByteSource {
  public:
    explicit SpanImageBytes(std::span<const std::uint8_t> bytes, std::uint64_t zero_prefix = 0)
        : bytes_(bytes), zero_prefix_(zero_prefix) {}
    [[nodiscard]] bool read_at(std::uint64_t offset, std::span<std::uint8_t> dst) override;
    [[nodiscard]] std::int64_t read_head(std::span<std::uint8_t> dst) override;

  private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t zero_prefix_;
};

enum class SectorKind : std::uint8_t {
    iso_2048,        // user data only
    raw_mode1,       // 2,352 bytes: sync, header, 2,048 data, EDC/ECC
    raw_mode2_form1, // 2,352 bytes: sync, header, subheader, 2,048 data, EDC/ECC
    mode2_2336,      // 2,336 bytes: subheader, 2,048 data, EDC/ECC
    off_usual_place, // any of these, found by the search of nearby sectors
};

struct SectorLayout {
    SectorKind kind;
    std::uint32_t sector_bytes; // 2,048, 2,352 or 2,336
    std::uint32_t data_offset;  // where the user data begins in a sector
    std::int32_t shift;         // image sector of logical block b: b + shift
};

// The layout whose block 16 holds a primary volume descriptor, or none.
[[nodiscard]] bool find_sector_layout(ByteSource& image, SectorLayout& layout);

// Reads logical block `block`; false when it lies outside the image.
[[nodiscard]] bool read_block(ByteSource& image, const SectorLayout& layout, std::uint32_t block,
                              std::span<std::uint8_t, iso_block_bytes> dst);

// How the layout is named to the user, e.g. "raw image (2,352-byte sectors, Mode 1)".
[[nodiscard]] const char* sector_layout_name(const SectorLayout& layout) noexcept;

} // namespace veltharion
