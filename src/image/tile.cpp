// Drawing 16 × 16 character tiles, plain or mirrored, into a linear picture.
#include "image.h"
#include "native_format.h"
#include "scratch.h"
#include "size_math.h"
#include "status.h"

#include <cstring>

namespace {

using veltharion::character_unit;
using veltharion::entry_horizontal_mirror;
using veltharion::entry_vertical_mirror;

// Depths at which a cell row can be reversed pixel by pixel: two pixels per
// byte, or whole bytes per pixel. At other even depths (2, 6, 10, 12, ...) the
// packing of a pixel is not defined, so there is no exact mirror.
constexpr bool mirrorable(std::uint16_t bpp) {
    return bpp == 4 || (bpp != 0 && bpp % 8 == 0);
}

} // namespace

std::int32_t flip_cell_row(const std::uint8_t* src, std::uint8_t* dst, std::uint16_t bpp) {
    if (!mirrorable(bpp)) {
        return ERR_UNSUPPORTED; // nothing written
    }
    if (bpp == 4) {
        for (int i = 0; i < 4; ++i) {
            const unsigned x = src[3 - i];
            dst[i] = static_cast<std::uint8_t>((x << 4) | (x >> 4));
        }
        return 0;
    }
    const std::size_t pixel = bpp / 8u;
    for (std::size_t i = 0; i < 8; ++i) {
        std::memcpy(dst + pixel * i, src + pixel * (7 - i), pixel);
    }
    return 0;
}

std::int32_t dec_ss_tile(const std::uint8_t* src, std::uint8_t* dst, std::uint16_t* table,
                         std::uint32_t limit, std::uint32_t width, std::uint32_t height,
                         std::uint16_t bpp, std::uint32_t src_size) {
    if (src == nullptr || dst == nullptr || table == nullptr || bpp == 0) {
        return ERR_ARG;
    }
    if (bpp % 2 != 0) {
        return ERR_UNSUPPORTED;
    }
    const std::uint32_t cell_row = bpp;            // 8 pixels of bpp bits
    const std::uint32_t character = 32 * cell_row; // 32 cell rows
    // An empty table is refused; a picture past 32 bits would size the scratch wrongly.
    const auto count = veltharion::detail::mul32(width, height);
    const auto picture = count ? veltharion::detail::mul32(*count, character) : std::nullopt;
    if (!picture || *picture == 0) {
        return ERR_ARG;
    }

    veltharion::Scratch scratch(*picture);
    if (!scratch.ok()) {
        return ERR_MEMORY;
    }

    // Gather pass: every character, in table order, from the source into the
    // scratch. Nothing is written to the destination yet, which makes decoding
    // in place safe and leaves the destination untouched on every failure.
    std::uint8_t* out = scratch.data();
    for (std::uint32_t k = 0; k < *count; ++k, out += character) {
        const std::uint16_t entry = table[k];
        // No character may reach past the end of the character data.
        const auto inside = [&](std::uint32_t e) {
            return std::uint64_t{e} * character_unit + character <= src_size;
        };
        if (std::uint64_t{entry} * character_unit <= limit) {
            if (!inside(entry)) {
                return ERR_ARG;
            }
            std::memcpy(out, src + std::size_t{entry} * character_unit, character);
        } else if (entry >= entry_vertical_mirror) {
            const auto reduced = static_cast<std::uint16_t>(entry - entry_vertical_mirror);
            if (!inside(reduced)) {
                return ERR_ARG;
            }
            table[k] = reduced;
            // Cell rows in reverse order, top and bottom halves exchanged.
            const std::uint8_t* base = src + std::size_t{reduced} * character_unit;
            for (std::uint32_t j = 0; j < 32; ++j) {
                const std::uint32_t from = (~j & 0x17u) | (j & 8u);
                std::memcpy(out + j * cell_row, base + from * cell_row, cell_row);
            }
        } else if (entry >= entry_horizontal_mirror) {
            if (!mirrorable(bpp)) {
                return ERR_UNSUPPORTED;
            }
            const auto reduced = static_cast<std::uint16_t>(entry - entry_horizontal_mirror);
            if (!inside(reduced)) {
                return ERR_ARG;
            }
            table[k] = reduced;
            // Left and right cells exchanged, each cell row reversed.
            const std::uint8_t* base = src + std::size_t{reduced} * character_unit;
            for (std::uint32_t j = 0; j < 32; ++j) {
                const std::uint32_t from = (~j & 8u) | (j & 0x17u);
                (void)flip_cell_row(base + from * cell_row, out + j * cell_row, bpp);
            }
        } else {
            return ERR_ARG; // a plain character beyond the limit
        }
    }

    // Layout pass: cell row j of a character holds its pixel row
    // (j AND 7) + 8 × bit 4 of j, left or right half by bit 3 of j.
    const std::size_t picture_row = std::size_t{2} * width * cell_row;
    const std::uint8_t* in = scratch.data();
    for (std::uint32_t r = 0; r < height; ++r) {
        std::uint8_t* band = dst + std::size_t{r} * 16 * picture_row;
        for (std::uint32_t c = 0; c < width; ++c) {
            for (std::uint32_t j = 0; j < 32; ++j, in += cell_row) {
                const std::size_t y = (j & 7u) + 8 * ((j >> 4) & 1u);
                const std::size_t column = 2 * std::size_t{c} + ((j >> 3) & 1u);
                std::memcpy(band + y * picture_row + column * cell_row, in, cell_row);
            }
        }
    }
    return 0;
}
