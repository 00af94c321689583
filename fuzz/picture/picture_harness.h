// What every picture a reader accepts must be: sizes within the limits,
// buffers of exactly the sizes the fields give, indices within the palette.
// A breach aborts, which libFuzzer reports as a finding.
#pragma once

#include "picture_in.h"
#include "status.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace veltharion::fuzz {

inline void check_picture(std::int32_t status, const PictureIn& p, const std::string& error) {
    if (status != 0) {
        if ((status != ERR_UNSUPPORTED && status != ERR_MEMORY) || error.empty()) {
            std::abort();
        }
        return;
    }
    const bool depth_ok = p.bpp == 1 || p.bpp == 2 || p.bpp == 4 || p.bpp == 8 || p.bpp == 24;
    if (!depth_ok || p.width == 0 || p.height == 0 || p.width > picture_in_max_side ||
        p.height > picture_in_max_side) {
        std::abort();
    }
    const std::uint64_t pixel_bytes = std::uint64_t{p.width} * p.height * (p.indexed() ? 1 : 3);
    if (p.pixels.size() != pixel_bytes || pixel_bytes > picture_in_max_pixel_bytes) {
        std::abort();
    }
    if (!p.indexed()) {
        if (p.palette_entries != 0 || !p.palette.empty()) {
            std::abort();
        }
        return;
    }
    if (p.palette_entries == 0 || p.palette_entries > (1u << p.bpp) ||
        p.palette.size() != std::size_t{4} * p.palette_entries) {
        std::abort();
    }
    for (std::uint32_t e = 0; e < p.palette_entries; ++e) {
        if (p.palette[4 * e + 3] != 0) {
            std::abort();
        }
    }
    for (const std::uint8_t index : p.pixels) {
        if (index >= p.palette_entries) {
            std::abort();
        }
    }
}

} // namespace veltharion::fuzz
