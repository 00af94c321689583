// Image and tile transforms over the game's native graphics formats. Each
// checks its arguments first (missing buffers, zero sizes: ERR_ARG), then
// takes the scratch memory it needs (ERR_MEMORY, the destination untouched)
// and gives it back on every path out. A transform that may work in place
// reads everything it needs before it writes. native_format.h holds the
// formats' facts shared with the rebuild.
#pragma once

#include <cstdint>

// Colour words: 16 bits, big-endian in files; bits 14-10 blue, 9-5 green,
// 4-0 red, each component x 8; bit 15 never changes a result.
//
// dec_ss_color: one word to blue, green, red bytes at `dst`.
// dec_ss_palette: `count` stored words at `table` to BMP palette entries
// (blue, green, red, 0) at `dst`.
// dec_ss_hc: a width x height picture of stored words to 24-bit BMP rows
// (blue, green, red per pixel, each row padded with (width AND 3) zero bytes
// to the BMP stride). `dst` may be `src` (scratch taken: ERR_MEMORY leaves
// the buffer as it was).
std::int32_t dec_ss_color(std::uint16_t word, std::uint8_t* dst);
std::int32_t dec_ss_palette(const std::uint8_t* table, std::uint8_t* dst, std::uint32_t count);
[[nodiscard]] std::int32_t dec_ss_hc(const std::uint8_t* src, std::uint8_t* dst,
                                     std::uint32_t width, std::uint32_t height);

// The cut_width x cut_height rectangle at (left, top) of a packed
// src_width x src_height picture of whole-byte pixels (bpp / 8 bytes; below 8
// bits: ERR_ARG), packed into `dst`, which may be `src`. A rectangle past the
// source, or sizes that do not fit in 32 bits: ERR_ARG. A cut of width or
// height 0 writes nothing and gives 0.
[[nodiscard]] std::int32_t cutimage(const std::uint8_t* src, std::uint8_t* dst,
                                    std::uint32_t src_width, std::uint32_t src_height,
                                    std::uint32_t cut_width, std::uint32_t cut_height,
                                    std::uint32_t left, std::uint32_t top, std::uint16_t bpp);

// Pattern-name tables: 16-bit entries, big-endian as stored.
//
// double_pnb: two 32 x 32 tables at `src` (4,096 bytes) joined side by side
// into one 64 x 32 table at `dst`, entries moved as they are; `dst` may be
// `src`.
// opti_ss_pnb: `count` entries to host order, made relative to the smallest
// character field, the top bits all entries share removed; the characters'
// depth (4, 8 or 16 bits per pixel, or 5, 9, 17 for a table the tile decoder
// refuses) from the lowest of bits 0-2 set in any entry. A table with none
// of them set: ERR_ARG, the entries in host order but not reduced.
// cut_0img: the width x height array of bpp / 8-byte elements with its blank
// border rows and columns (all bytes zero) removed, written packed to `dst`
// (which may be `src`) with its size in `width_out`, `height_out` (each
// where non-null). An all-blank array, or elements under a byte: ERR_ARG,
// nothing written.
[[nodiscard]] std::int32_t double_pnb(const std::uint8_t* src, std::uint8_t* dst);
[[nodiscard]] std::int32_t opti_ss_pnb(std::uint16_t* table, std::uint16_t* bpp,
                                       std::uint32_t count);
[[nodiscard]] std::int32_t cut_0img(const std::uint8_t* src, std::uint8_t* dst,
                                    std::uint32_t* width_out, std::uint32_t* height_out,
                                    std::uint32_t width, std::uint32_t height, std::uint16_t bpp);

// Character tiles: 16 x 16 pixels stored as four 8 x 8 cells (top-left,
// top-right, bottom-left, bottom-right), a cell as 8 rows of bpp bytes.
//
// flip_cell_row mirrors one cell row into another (not overlapping) at 4 bits
// per pixel or a whole number of bytes per pixel; at any other depth it writes
// nothing and returns ERR_UNSUPPORTED, as dec_ss_tile does for a horizontally
// mirrored entry there.
// dec_ss_tile draws the width x height table of normalised entries as a
// picture of width x 16 by height x 16 pixels at `dst` (rows top first,
// 2 x width x bpp bytes each): entry E is the character at byte E x 128 of
// `src`; above `limit`, bit 11 mirrors it vertically and bit 10
// horizontally, and the entry is rewritten without the bit it used.
// `src_size` is the size of the character data at `src`: no character byte
// at or beyond it is read (ERR_ARG, `dst` untouched). `dst` may be `src`.
std::int32_t flip_cell_row(const std::uint8_t* src, std::uint8_t* dst, std::uint16_t bpp);
[[nodiscard]] std::int32_t dec_ss_tile(const std::uint8_t* src, std::uint8_t* dst,
                                       std::uint16_t* table, std::uint32_t limit,
                                       std::uint32_t width, std::uint32_t height, std::uint16_t bpp,
                                       std::uint32_t src_size);
