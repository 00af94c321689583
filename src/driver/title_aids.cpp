/*
 * Derives two palette files and a tinted map from the finished title picture, without changing its
 * pixels or palette. put_title_aids puts both palettes first, then has share_places group the
 * character places, builds a 24-bit copy of the picture in memory and puts that as a PNG. It stops
 * at the first failure, so palettes put before a failed map are not taken back. Palette bytes lie
 * blue, green, red, unused throughout; the palette files need red first, while the map keeps blue
 * first.
 */
#include "title_aids.h"

#include "place_sharing.h"

#include <cstdio>

namespace veltharion {
namespace {

constexpr std::uint32_t table_entries = 256;
constexpr std::uint16_t no_transparency = 0xFFFF;

// Puts one file and tells the observer; the failure reported as a
// picture's.
std::int32_t put_palette_file(const RunContext& ctx, const char* name,
                              std::span<const std::uint8_t> bytes) {
    std::string file;
    if (report_put(ctx, ctx.pictures.put_file(name, bytes, file)) != 0) {
        return -1;
    }
    ctx.observer.other_file(name, file.c_str());
    return 0;
}

} // namespace

std::string gimp_palette(std::span<const std::uint8_t> palette, std::uint32_t colours) {
    std::string text = "GIMP Palette\nName: TITLE\nColumns: 16\n# The colours of the title "
                       "picture, in the order of its palette.\n";
    for (std::uint32_t c = 0; c < colours; ++c) {
        const std::uint8_t* bgr = palette.data() + 4 * std::size_t{c};
        char line[48];
        std::snprintf(line, sizeof line, "%3u %3u %3u\tIndex %u\n", unsigned{bgr[2]},
                      unsigned{bgr[1]}, unsigned{bgr[0]}, static_cast<unsigned>(c));
        text += line;
    }
    return text;
}

std::vector<std::uint8_t> adobe_colour_table(std::span<const std::uint8_t> palette,
                                             std::uint32_t colours) {
    // 3 x 256 + 4 = 772 bytes, zeroed first so that entries from `colours` on stay black.
    std::vector<std::uint8_t> table(3 * table_entries + 4, 0);
    for (std::uint32_t c = 0; c < colours && c < table_entries; ++c) {
        const std::uint8_t* bgr = palette.data() + 4 * std::size_t{c};
        table[3 * c] = bgr[2];
        table[3 * c + 1] = bgr[1];
        table[3 * c + 2] = bgr[0];
    }
    std::uint8_t* trailer = table.data() + 3 * table_entries;
    // Big-endian, high byte first: 16 colours give 0x00 0x10, 256 give 0x01 0x00.
    trailer[0] = static_cast<std::uint8_t>(colours >> 8);
    trailer[1] = static_cast<std::uint8_t>(colours);
    trailer[2] = static_cast<std::uint8_t>(no_transparency >> 8);
    trailer[3] = static_cast<std::uint8_t>(no_transparency);
    return table;
}

std::int32_t put_title_aids(const RunContext& ctx, const TitleDrawing& title) {
    const TitleLayout& layout = title.layout;
    // 4 bits per pixel give 16 colours, 8 give 256, which is all the palette holds.
    const std::uint32_t colours = 1u << layout.bpp;
    // Each temporary vector lives until the whole condition is evaluated, so the span passed on
    // stays valid during the put. A failed first put skips the second.
    if (put_palette_file(ctx, "TITLE.gpl",
                         [&] {
                             const std::string text = gimp_palette(title.palette, colours);
                             return std::vector<std::uint8_t>(text.begin(), text.end());
                         }()) != 0 ||
        put_palette_file(ctx, "TITLE.act", adobe_colour_table(title.palette, colours)) != 0) {
        return -1;
    }

    PlaceSharing sharing;
    if (errormes(ctx.messages,
                 share_places(title.entries, layout.width, layout.height, layout.bpp,
                              title_tile_limit, title.character_bytes, sharing),
                 "share_places") != 0) {
        return -1;
    }
    const std::uint32_t width = layout.width * 16;
    const std::uint32_t height = layout.height * 16;
    // The width is a multiple of 16, so the division is exact and rows have no padding: 320 pixels
    // at 4 bits take 160 bytes.
    const std::size_t row = std::size_t{width} * layout.bpp / 8;
    std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* line = title.pixels + y * row;
            // At 4 bits the left pixel of a pair is the high half: 0xA3 gives index 10 at even x,
            // 3 at odd x.
            const unsigned index =
                layout.bpp == 8 ? line[x] : (line[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15u;
            const std::uint8_t* bgr = title.palette.data() + 4 * std::size_t{index};
            std::uint8_t* out = rgb.data() + (std::size_t{y} * width + x) * 3;
            // Groups are stored per 16 x 16 place, row by row: with 20 places a row, pixel (35,
            // 20) falls in place 1 x 20 + 2 = 22.
            const std::uint32_t group = sharing.group[(y / 16) * layout.width + x / 16];
            if (group == 0) {
                out[0] = bgr[0];
                out[1] = bgr[1];
                out[2] = bgr[2];
                continue;
            }
            const Tint tint = group_tint(group);
            // The sum is formed wider than a byte, so it cannot wrap before halving: 200 and 100
            // give 150.
            out[0] = static_cast<std::uint8_t>((bgr[0] + tint.blue) / 2);
            out[1] = static_cast<std::uint8_t>((bgr[1] + tint.green) / 2);
            out[2] = static_cast<std::uint8_t>((bgr[2] + tint.red) / 2);
        }
    }
    static constexpr const char* name = "TITLE_places.png";
    // No palette is passed, since 24-bit pixels carry their own colours.
    const Picture places{name, nullptr, rgb.data(), width, height, 24};
    std::string file;
    if (report_put(ctx, ctx.pictures.put_png(places, file)) != 0) {
        return -1;
    }
    ctx.observer.picture(name, file.c_str(), width, height, 24);
    return 0;
}

} // namespace veltharion
