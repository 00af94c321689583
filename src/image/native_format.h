// The facts of the game's native graphics formats that both directions need:
// the extraction decodes by them (color.cpp, tile.cpp, the staff-roll run),
// the rebuild encodes by them.
#pragma once

#include <cstdint>

namespace veltharion {

// A staff-roll screen: 512 x 256 big-endian colour words, of which the
// top-left 352 x 224 are shown.
inline constexpr std::uint32_t screen_width = 512;
inline constexpr std::uint32_t screen_height = 256;
inline constexpr std::uint32_t screen_bytes = screen_width * screen_height * 2;
inline constexpr std::uint32_t visible_width = 352;
inline constexpr std::uint32_t visible_height = 224;

// Colour words: bits 14-10 blue, 9-5 green, 4-0 red, each level extracted as
// level x 8; bit 15 is not colour.
inline constexpr std::uint16_t colour_word_spare_bit = 0x8000;

// The 5-bit level whose extracted component (level x 8) is nearest to
// `component`; ties go up. Every extracted component gives its level back.
[[nodiscard]] constexpr std::uint16_t nearest_level(std::uint8_t component) {
    const unsigned level = (component + 4u) >> 3;
    return static_cast<std::uint16_t>(level > 31u ? 31u : level);
}

// The colour word nearest to blue, green, red bytes, with bit 15 as `spare`
// has it: dec_ss_color's inverse on every colour it gives.
[[nodiscard]] constexpr std::uint16_t encode_colour_word(const std::uint8_t* bgr,
                                                         std::uint16_t spare) {
    return static_cast<std::uint16_t>((spare & colour_word_spare_bit) |
                                      (nearest_level(bgr[0]) << 10) | (nearest_level(bgr[1]) << 5) |
                                      nearest_level(bgr[2]));
}

// Pattern-name entries: an entry E names the character at byte E x 128 of
// the character data; above the data's limit, bit 11 mirrors the character
// vertically and bit 10 horizontally.
inline constexpr std::uint32_t character_unit = 128;
inline constexpr std::uint16_t entry_vertical_mirror = 0x800;
inline constexpr std::uint16_t entry_horizontal_mirror = 0x400;

} // namespace veltharion
