// The sizes of a BMP file for a picture of rows of the BMP stride.
#pragma once

#include <cstdint>
#include <optional>

namespace veltharion {

inline constexpr std::uint32_t bmp_header_bytes = 54;

struct BmpLayout {
    std::uint32_t stride; // bytes per row: the smallest multiple of 4 that holds it
    std::uint32_t palette_bytes;
    std::uint32_t image_bytes;
    std::uint32_t file_bytes;
};

// nullopt when width x height, the row bits, the image bytes or the file
// size does not fit in 32 bits.
[[nodiscard]] constexpr std::optional<BmpLayout>
bmp_layout(std::uint32_t width, std::uint32_t height, std::uint16_t bpp) {
    constexpr std::uint64_t limit = UINT32_MAX;
    const std::uint64_t row_bits = std::uint64_t{bpp} * width;
    const std::uint64_t stride = (row_bits + 31) / 32 * 4;
    const std::uint64_t palette_bytes = bpp < 16 ? (std::uint64_t{1} << bpp) * 4 : 0;
    const std::uint64_t image_bytes = stride * height;
    const std::uint64_t file_bytes = bmp_header_bytes + palette_bytes + image_bytes;
    if (std::uint64_t{width} * height > limit || row_bits > limit || image_bytes > limit ||
        file_bytes > limit) {
        return std::nullopt;
    }
    return BmpLayout{static_cast<std::uint32_t>(stride), static_cast<std::uint32_t>(palette_bytes),
                     static_cast<std::uint32_t>(image_bytes),
                     static_cast<std::uint32_t>(file_bytes)};
}

// The writer's argument checks, in their order: ERR_ARG for a depth other
// than 1, 4, 8 or 24, a missing palette below 16 bits, missing pixels, an
// empty picture, or sizes past 32 bits; otherwise 0 with the layout.
[[nodiscard]] std::int32_t check_bmp_arguments(const std::uint8_t* palette,
                                               const std::uint8_t* pixels, std::uint32_t width,
                                               std::uint32_t height, std::uint16_t bpp,
                                               BmpLayout* layout);

} // namespace veltharion
