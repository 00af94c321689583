// File input and output: the disc-file reader and the BMP writer.
#pragma once

#include <cstdint>

// Loads up to `size` bytes of the file at `path` from `offset` into `dst`.
// With `partial` set returns the count delivered; otherwise 0 or ERR_READ.
// A file that cannot be opened is reported (ERR_NOFILE) and gives -1.
[[nodiscard]] std::int32_t file_in(const char* path, std::uint8_t* dst, std::uint8_t partial,
                                   std::uint32_t size, std::int32_t offset);

// Writes a bottom-up uncompressed BMP of 1, 4, 8 or 24 bits per pixel from
// top-first rows of the BMP stride, then prints "done > name".
[[nodiscard]] std::int32_t bmp_out(const char* name, const std::uint8_t* palette,
                                   const std::uint8_t* pixels, std::uint32_t width,
                                   std::uint32_t height, std::uint16_t bpp);
