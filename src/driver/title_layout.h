// Where the title picture lies in TITLE.PRG: the title run reads it this
// way, and the rebuild writes an edited title back the same way.
#pragma once

#include "run_context.h"

#include <cstdint>

namespace veltharion {

// The run reads this much of TITLE.PRG at most.
inline constexpr std::uint32_t title_file_limit = 400'000;
// Characters are read at entry x 128 up to this offset without a mirror.
inline constexpr std::uint32_t title_tile_limit = 500'000;
// The characters come first; the tables follow them this far from their start.
inline constexpr std::uint32_t title_character_area = 315'648;
// The characters begin at the first multiple of 4 where this many zero
// bytes do.
inline constexpr std::uint32_t title_zero_run = 256;
inline constexpr std::uint32_t title_entries = 64 * 32;
inline constexpr std::uint32_t title_colours = 256;

struct TitleLayout {
    std::uint32_t characters = 0; // offset of the character data
    std::uint32_t colours = 0;    // offset of the colour table, 256 words
    std::uint32_t width = 0;      // of the trimmed table, in characters
    std::uint32_t height = 0;
    std::uint16_t bpp = 0;
};

// Finds the characters, the two tables and the colour table in the first
// `n` bytes of TITLE.PRG at `data`, reporting each stream to ctx.observer.
// `table` (title_entries) receives the trimmed table, width x height entries
// in host order, as the tile decoder takes it (which changes it). 0, or -1
// with the failure reported through ctx.messages or ctx.observer.
[[nodiscard]] std::int32_t locate_title(const RunContext& ctx, const std::uint8_t* data,
                                        std::uint32_t n, std::uint16_t* table, TitleLayout& layout);

} // namespace veltharion
