// The BMP writer as the console program calls it.
#pragma once

#include <cstdint>

// Writes a bottom-up uncompressed BMP of 1, 4, 8 or 24 bits per pixel from
// top-first rows of the BMP stride into the current folder, then prints
// "done > name".
[[nodiscard]] std::int32_t bmp_out(const char* name, const std::uint8_t* palette,
                                   const std::uint8_t* pixels, std::uint32_t width,
                                   std::uint32_t height, std::uint16_t bpp);
