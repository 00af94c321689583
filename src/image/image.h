// Image and tile transforms over the game's native graphics formats.
#pragma once

#include <cstdint>

// Colour words: 16 bits, big-endian in files; bits 14-10 blue, 9-5 green, 4-0 red.
std::int32_t dec_ss_color(std::uint16_t word, std::uint8_t* dst);
std::int32_t dec_ss_palette(const std::uint8_t* table, std::uint8_t* dst, std::uint32_t count);
[[nodiscard]] std::int32_t dec_ss_hc(const std::uint8_t* src, std::uint8_t* dst,
                                     std::uint32_t width, std::uint32_t height);

[[nodiscard]] std::int32_t cutimage(const std::uint8_t* src, std::uint8_t* dst,
                                    std::uint32_t src_width, std::uint32_t src_height,
                                    std::uint32_t cut_width, std::uint32_t cut_height,
                                    std::uint32_t left, std::uint32_t top, std::uint16_t bpp);

// Pattern-name tables.
[[nodiscard]] std::int32_t double_pnb(const std::uint8_t* src, std::uint8_t* dst);
[[nodiscard]] std::int32_t opti_ss_pnb(std::uint16_t* table, std::uint16_t* bpp,
                                       std::uint32_t count);
[[nodiscard]] std::int32_t cut_0img(const std::uint8_t* src, std::uint8_t* dst,
                                    std::uint32_t* width_out, std::uint32_t* height_out,
                                    std::uint32_t width, std::uint32_t height, std::uint16_t bpp);

// Character tiles. `src_size` is the size of the character data at `src`:
// no character byte at or beyond it is read.
// flip_cell_row mirrors one cell row into another (not overlapping) at 4 bits
// per pixel or a whole number of bytes per pixel; at any other depth it writes
// nothing and returns ERR_UNSUPPORTED, as dec_ss_tile does for a horizontally
// mirrored entry there.
std::int32_t flip_cell_row(const std::uint8_t* src, std::uint8_t* dst, std::uint16_t bpp);
[[nodiscard]] std::int32_t dec_ss_tile(const std::uint8_t* src, std::uint8_t* dst,
                                       std::uint16_t* table, std::uint32_t limit,
                                       std::uint32_t width, std::uint32_t height, std::uint16_t bpp,
                                       std::uint32_t src_size);
