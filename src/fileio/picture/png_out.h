// PNG output: the same pictures bmp_out writes, as PNG files.
#pragma once

#include <cstdint>

// Takes bmp_out's arguments and buffer layout and writes the same picture as
// a PNG file: 24-bit RGB, or indexed colour at the same depth with 2, 16 or
// 256 palette entries. Returns 0, ERR_ARG for the arguments bmp_out rejects
// (checked in its order, before the file system is touched), ERR_MEMORY, or
// ERR_WRITE for any failure after that. The picture takes the name only once
// complete, so a failure leaves no partial file under it (and an existing
// file as it was). Prints nothing.
[[nodiscard]] std::int32_t png_out(const char* name, const std::uint8_t* palette,
                                   const std::uint8_t* pixels, std::uint32_t width,
                                   std::uint32_t height, std::uint16_t bpp);
