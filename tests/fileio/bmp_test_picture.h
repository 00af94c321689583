// Test pictures for the BMP writer: no two rows alike, pad bytes included,
// so a flipped, shifted or re-padded row shows. check_bmp_samples.py
// computes the same bytes on its own.
#pragma once

#include <cstdint>
#include <vector>

namespace veltharion::test {

inline std::uint32_t bmp_stride(std::uint32_t width, std::uint16_t bpp) {
    return (width * bpp + 31) / 32 * 4;
}

// Byte i of row r (0 = top), stride bytes per row.
inline std::vector<std::uint8_t> test_picture(std::uint32_t width, std::uint32_t height,
                                              std::uint16_t bpp) {
    const std::uint32_t stride = bmp_stride(width, bpp);
    std::vector<std::uint8_t> pixels(std::size_t{stride} * height);
    for (std::uint32_t r = 0; r < height; ++r) {
        for (std::uint32_t i = 0; i < stride; ++i) {
            pixels[std::size_t{r} * stride + i] = static_cast<std::uint8_t>(r * 131 + i * 7 + 3);
        }
    }
    return pixels;
}

// 256 entries of blue, green, red, 0; no two alike.
inline std::vector<std::uint8_t> test_palette() {
    std::vector<std::uint8_t> palette(1024);
    for (std::uint32_t e = 0; e < 256; ++e) {
        palette[e * 4 + 0] = static_cast<std::uint8_t>(e);
        palette[e * 4 + 1] = static_cast<std::uint8_t>(255 - e);
        palette[e * 4 + 2] = static_cast<std::uint8_t>(e * 37 + 11);
        palette[e * 4 + 3] = 0;
    }
    return palette;
}

} // namespace veltharion::test
