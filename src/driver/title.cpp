// The title run: the title picture is rebuilt from the characters, the two
// pattern-name tables and the colour table of TITLE.PRG.
#include "driver.h"
#include "run_context.h"
#include "title_aids.h"
#include "title_layout.h"

#include "fileio.h"
#include "image.h"
#include "prs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace veltharion {
namespace {

constexpr std::uint32_t file_buffer_size = title_file_limit;
constexpr std::uint32_t character_area_offset = title_character_area;
constexpr std::uint32_t zero_run = title_zero_run;
// Every stream up to the second table ends within this window of its start.
constexpr std::uint32_t table_window = 4'096;
// Each table decodes to 32 x 32 entries; joined they are 64 x 32.
constexpr std::uint32_t table_size = 2'048;
constexpr std::uint32_t entry_count = title_entries;
constexpr std::uint32_t colour_table_size = 512;
constexpr std::uint32_t colour_count = title_colours;
// w x h x bits per pixel at most this keeps the picture (32 bytes per bit of
// depth per character) inside the character area: 9,864 x 32 = 315,648.
constexpr std::uint32_t picture_limit = 9'864;
constexpr std::uint32_t tile_limit = title_tile_limit;

// All of the run's memory in one block, for the whole run. The table is held
// as 16-bit entries so that the tile routines get an aligned table.
struct TitleBuffers {
    std::uint8_t file[file_buffer_size];
    std::uint16_t table[entry_count];
    std::uint8_t palette[4 * colour_count];
};
static_assert(sizeof(TitleBuffers::table) == 2 * table_size);

constexpr std::uint32_t round_up_4(std::uint32_t offset) {
    return (offset + 3u) & ~3u;
}

// The first multiple of 4 at which 256 zero bytes, all inside the data, begin.
bool find_characters(const std::uint8_t* data, std::uint32_t n, std::uint32_t* start) {
    std::uint32_t offset = 0;
    while (offset < n && n - offset >= zero_run) {
        const std::uint8_t* window = data + offset;
        const std::uint8_t* other =
            std::find_if(window, window + zero_run, [](std::uint8_t b) { return b != 0; });
        if (other == window + zero_run) {
            *start = offset;
            return true;
        }
        // No window that holds this byte can be all zero: go on after it.
        offset = round_up_4(static_cast<std::uint32_t>(other - data) + 1);
    }
    return false;
}

std::int32_t title_run(const RunContext& ctx) {
    if (ctx.only != nullptr && !ctx.only->wants("TITLE.BMP")) {
        return 0;
    }
    const auto buffers = std::unique_ptr<TitleBuffers>(new (std::nothrow) TitleBuffers);
    if (!buffers) {
        return errormes(ctx.messages, ERR_MEMORY, "extract_title");
    }
    std::uint8_t* const data = buffers->file;
    TitleLayout layout;
    char name[16];

    std::snprintf(name, sizeof name, "%s.PRG", "TITLE");
    const std::int32_t loaded = file_in(ctx.disc, ctx.messages, name, data, 1, file_buffer_size, 0);
    ctx.observer.file_loaded(name, loaded);
    if (loaded < 0) {
        return -1;
    }
    const auto n = static_cast<std::uint32_t>(loaded);
    if (locate_title(ctx, data, n, buffers->table, layout) != 0) {
        return -1;
    }
    // Cannot fail: the table and the palette are there and the count is 256.
    static_cast<void>(dec_ss_palette(data + layout.colours, buffers->palette, colour_count));
    std::snprintf(name, sizeof name, "%s.BMP", "TITLE");

    const std::uint32_t s = layout.characters;
    const std::uint32_t w = layout.width;
    const std::uint32_t h = layout.height;
    const std::uint16_t bpp = layout.bpp;
    // The decoder rewrites the mirrored entries; the aids need them as read.
    std::vector<std::uint16_t> entries;
    if (ctx.title_aids) {
        entries.assign(buffers->table, buffers->table + std::size_t{w} * h);
    }
    // In place: the picture replaces the characters from s on. The decoder
    // reads no character beyond the loaded data, n - s bytes from s.
    if (errormes(ctx.messages,
                 dec_ss_tile(data + s, data + s, buffers->table, tile_limit, w, h, bpp, n - s),
                 "dec_ss_tile") != 0) {
        return -1;
    }
    const Picture picture{name, buffers->palette, data + s, w * 16, h * 16, bpp};
    std::string file;
    if (report_put(ctx, ctx.pictures.put(picture, file)) != 0) {
        return -1;
    }
    ctx.observer.picture(name, file.c_str(), w * 16, h * 16, bpp);
    if (ctx.title_aids) {
        return put_title_aids(
            ctx,
            TitleDrawing{layout, entries, {buffers->palette, 4 * colour_count}, data + s, n - s});
    }
    return 0;
}

} // namespace

std::int32_t locate_title(const RunContext& ctx, const std::uint8_t* data, std::uint32_t n,
                          std::uint16_t* entries, TitleLayout& layout) {
    auto* const table = reinterpret_cast<std::uint8_t*>(entries);
    std::uint32_t s = 0;
    const bool found = find_characters(data, n, &s);
    std::uint32_t q = 0;
    std::uint32_t t = 0;
    if (found) {
        q = s + character_area_offset;
        while (q < n && t < 2) {
            const std::uint32_t end = std::min(q + table_window, n);
            std::uint32_t length = 0;
            std::uint32_t size = 0;
            if (report_stream(ctx, check_prs(data + q, data + end, &length, &size), "TITLE.PRG",
                              q) != 0) {
                return -1;
            }
            ctx.observer.stream(q, length, size,
                                size == table_size ? StreamUse::table : StreamUse::not_table,
                                nullptr);
            if (size == table_size) {
                // Accepted with exactly table_size bytes: it fills its half.
                static_cast<void>(dec_prs(data + q, table + t * table_size));
                ++t;
            }
            q += length;
        }
        q = round_up_4(q);
    }
    if (!found || t < 2 || q > n || n - q < colour_table_size) {
        return errormes(ctx.messages, ERR_UNSUPPORTED, ctx.disc.describe("TITLE.PRG").c_str());
    }

    if (errormes(ctx.messages, double_pnb(table, table), "double_pnb") != 0) {
        return -1;
    }
    std::uint16_t bpp = 0;
    if (errormes(ctx.messages, opti_ss_pnb(entries, &bpp, entry_count), "opti_ss_pnb") != 0) {
        return -1;
    }
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    if (errormes(ctx.messages, cut_0img(table, table, &w, &h, 64, 32, 16), "cut_0img") != 0) {
        return -1;
    }
    if (w * h * bpp > picture_limit) {
        char why[128];
        std::snprintf(why, sizeof why,
                      "the picture, %u x %u characters at %u bits per pixel, is larger than "
                      "the character area (at most %u)",
                      static_cast<unsigned>(w), static_cast<unsigned>(h),
                      static_cast<unsigned>(bpp), static_cast<unsigned>(picture_limit));
        ctx.observer.gave_up(why);
        return -1;
    }
    layout.characters = s;
    layout.colours = q;
    layout.width = w;
    layout.height = h;
    layout.bpp = bpp;
    return 0;
}

std::int32_t extract_title(const RunContext& ctx) {
    try {
        return title_run(ctx);
    } catch (const std::bad_alloc&) {
        return errormes(ctx.messages, ERR_MEMORY, "extract_title");
    }
}

} // namespace veltharion
