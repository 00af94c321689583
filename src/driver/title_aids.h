// The title's aids, for whoever draws on it (--title-aids): beside the
// title picture, its palette for the editors and a map of the character
// places that cannot be drawn apart.
//
//   TITLE.gpl         the palette as a GIMP palette (text)
//   TITLE.act         the palette as an Adobe colour table: 256 RGB
//                     triples (entries past the title's colours are black),
//                     then the count of colours and the transparent index
//                     (0xFFFF: none), each two bytes big-endian; 772 bytes
//   TITLE_places.png  the title in true colour, every place of a group of
//                     places that share character bytes (share_places)
//                     blended half and half with its group's tint
//                     (group_tint), every place that shares nothing as it is
#pragma once

#include "run_context.h"
#include "title_layout.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace veltharion {

// The title as its run draws it.
struct TitleDrawing {
    const TitleLayout& layout;
    std::span<const std::uint16_t> entries; // the trimmed table before drawing
    std::span<const std::uint8_t> palette;  // 256 entries of blue, green, red, 0
    const std::uint8_t* pixels;             // the picture, packed rows top first
    std::uint32_t character_bytes;          // the character data the entries name
};

// The files' contents, for the writer below and the tests.
[[nodiscard]] std::string gimp_palette(std::span<const std::uint8_t> palette,
                                       std::uint32_t colours);
[[nodiscard]] std::vector<std::uint8_t> adobe_colour_table(std::span<const std::uint8_t> palette,
                                                           std::uint32_t colours);

// Puts the three files through ctx.pictures, telling ctx.observer, each
// failure reported as the picture's are. 0, or -1 with the failure reported.
[[nodiscard]] std::int32_t put_title_aids(const RunContext& ctx, const TitleDrawing& title);

} // namespace veltharion
