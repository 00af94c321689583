// Sector layouts of disc images and reads of their logical blocks.
#include "iso_sectors.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>

namespace veltharion {
namespace {

// How one image format places user data: sector n's data starts at n * sector_bytes + data_offset.
// For sector 16 that is 37,648 in raw Mode 1 (16 * 2,352 + 16) and 32,768 in a plain 2,048-byte
// image.
struct Geometry {
    SectorKind kind;
    std::uint32_t sector_bytes;
    std::uint32_t data_offset;
};

// In the order they are tried. A raw 2,352-byte layout needs its sector
// header to agree, since Mode 1 and Mode 2 Form 1 differ only there.
constexpr std::array<Geometry, 4> geometries{{
    {SectorKind::raw_mode1, 2352, 16},
    {SectorKind::raw_mode2_form1, 2352, 24},
    {SectorKind::iso_2048, 2048, 0},
    {SectorKind::mode2_2336, 2336, 8},
}};

// How far from its usual place the volume descriptor is searched for.
constexpr std::int32_t search_sectors = 19;

std::uint64_t sector_offset(const Geometry& g, std::uint32_t image_sector) {
    // Widened before multiplying: with 2,352-byte sectors a 32-bit product would wrap from sector
    // 1,826,092 on.
    return std::uint64_t{image_sector} * g.sector_bytes;
}

// A primary volume descriptor's opening: type 1, then the standard identifier.
bool descriptor_at(ByteSource& image, const Geometry& g, std::uint32_t image_sector) {
    std::array<std::uint8_t, 6> head{};
    constexpr std::array<std::uint8_t, 6> primary{1, 'C', 'D', '0', '0', '1'};
    // A failed read, as in an image too short for this geometry, counts as no match, so the caller
    // simply tries the next one.
    return image.read_at(sector_offset(g, image_sector) + g.data_offset, head) && head == primary;
}

// Layouts without a sync pattern and header have nothing to compare and pass. For raw ones, the 12
// sync bytes must match before the mode byte at 15 means anything.
bool header_agrees(ByteSource& image, const Geometry& g, std::uint32_t image_sector) {
    if (g.kind == SectorKind::iso_2048 || g.kind == SectorKind::mode2_2336) {
        return true;
    }
    constexpr std::array<std::uint8_t, 12> sync{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::array<std::uint8_t, 24> head{};
    if (!image.read_at(sector_offset(g, image_sector), head) ||
        !std::equal(sync.begin(), sync.end(), head.begin())) {
        return false;
    }
    if (g.kind == SectorKind::raw_mode1) {
        return head[15] == 1;
    }
    // Submode bit 5 marks Form 2, which a volume descriptor never uses.
    return head[15] == 2 && (head[18] & 0x20) == 0;
}

} // namespace

bool ShiftedBytes::read_at(std::uint64_t offset, std::span<std::uint8_t> dst) {
    // The range test comes first so that base_ + offset cannot wrap round to a low position and
    // read the wrong bytes.
    return offset <= UINT64_MAX - base_ && inner_->read_at(base_ + offset, dst);
}

bool SpanImageBytes::read_at(std::uint64_t offset, std::span<std::uint8_t> dst) {
    const std::uint64_t total = zero_prefix_ + bytes_.size();
    // All or nothing: a range running past the end fails before dst is touched. Testing offset
    // first keeps total - offset from going below zero; an empty read exactly at the end succeeds.
    if (offset > total || dst.size() > total - offset) {
        return false;
    }
    std::size_t done = 0;
    if (offset < zero_prefix_) {
        done = static_cast<std::size_t>(std::min<std::uint64_t>(zero_prefix_ - offset, dst.size()));
        std::fill_n(dst.begin(), done, std::uint8_t{0});
    }
    // Reached with bytes left only once the prefix is used up, so the subtraction cannot go
    // negative. With a prefix of 32,768, a 16-byte read at 32,760 gets 8 zeros, then 8 bytes from
    // index 0 of bytes_.
    if (done < dst.size()) {
        const std::uint64_t from = offset + done - zero_prefix_;
        std::memcpy(dst.data() + done, bytes_.data() + from, dst.size() - done);
    }
    return true;
}

// Unlike read_at, this clamps to what the image holds, so a short image gives a smaller count and
// an empty one gives 0.
std::int64_t SpanImageBytes::read_head(std::span<std::uint8_t> dst) {
    const std::uint64_t total = zero_prefix_ + bytes_.size();
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(total, dst.size()));
    return read_at(0, dst.first(count)) ? static_cast<std::int64_t>(count) : -1;
}

// Tries the strict test at block 16 first, then a looser search that asks only for the descriptor.
// `layout` is written only on success, so after false the caller must not rely on it.
bool find_sector_layout(ByteSource& image, SectorLayout& layout) {
    for (const Geometry& g : geometries) {
        if (descriptor_at(image, g, iso_descriptor_block) &&
            header_agrees(image, g, iso_descriptor_block)) {
            layout = {g.kind, g.sector_bytes, g.data_offset, 0};
            return true;
        }
    }
    // Nearest first; at the usual place only a raw sector whose header
    // disagrees is left to find.
    for (std::int32_t distance = 0; distance <= search_sectors; ++distance) {
        for (const std::int32_t shift : {distance, -distance}) {
            if (distance == 0 && shift < 0) {
                continue;
            }
            // Signed, because the search can step before the image's start: distance 17 gives
            // sector -1, which is skipped. Backward steps thus end at sector 0, while forward ones
            // reach 35.
            const std::int64_t at = std::int64_t{iso_descriptor_block} + shift;
            if (at < 0) {
                continue;
            }
            const auto sector = static_cast<std::uint32_t>(at);
            for (const Geometry& g : geometries) {
                if (descriptor_at(image, g, sector)) {
                    // The kind no longer tells the format, but the sizes and shift still let
                    // read_block work. A descriptor found at sector 14 gives shift -2.
                    layout = {SectorKind::off_usual_place, g.sector_bytes, g.data_offset, shift};
                    return true;
                }
            }
        }
    }
    return false;
}

bool read_block(ByteSource& image, const SectorLayout& layout, std::uint32_t block,
                std::span<std::uint8_t, iso_block_bytes> dst) {
    // Signed 64-bit, so a negative shift cannot wrap. With shift -2, block 16 reads sector 14,
    // while blocks 0 and 1 fall before the image and fail.
    const std::int64_t sector = std::int64_t{block} + layout.shift;
    if (sector < 0) {
        return false;
    }
    const std::uint64_t offset =
        static_cast<std::uint64_t>(sector) * layout.sector_bytes + layout.data_offset;
    return image.read_at(offset, dst);
}

// The strings are literals, so callers never free them. An off-place layout leaves the switch for
// the last return, since its kind does not say which sector format was found.
const char* sector_layout_name(const SectorLayout& layout) noexcept {
    switch (layout.kind) {
    case SectorKind::iso_2048:
        return "ISO 9660 image (2,048-byte sectors)";
    case SectorKind::raw_mode1:
        return "raw image (2,352-byte sectors, Mode 1)";
    case SectorKind::raw_mode2_form1:
        return "raw image (2,352-byte sectors, Mode 2 Form 1)";
    case SectorKind::mode2_2336:
        return "raw image (2,336-byte sectors, Mode 2)";
    case SectorKind::off_usual_place:
        break;
    }
    return "disc image (file system found off its usual place)";
}

} // namespace veltharion
