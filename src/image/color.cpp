// Colour words to BMP colour bytes: single words, palettes and whole pictures.
#include "image.h"
#include "scratch.h"
#include "size_math.h"
#include "status.h"

#include <bit>
#include <cstring>
#include <optional>

namespace {

// Blue, green, red, each 5-bit component times 8; bit 15 plays no part.
inline void put_color(std::uint16_t word, std::uint8_t* dst) {
    dst[0] = static_cast<std::uint8_t>(((word >> 10) & 31u) << 3);
    dst[1] = static_cast<std::uint8_t>(((word >> 5) & 31u) << 3);
    dst[2] = static_cast<std::uint8_t>((word & 31u) << 3);
}

inline std::uint16_t stored_word(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// A colour word's three bytes packed blue | green << 8 | red << 16, as the
// OR of one entry per stored byte: a lookup per byte beats the shifts and
// masks per pixel several times over.
struct ByteTables {
    std::uint32_t high[256];
    std::uint32_t low[256];
};

constexpr ByteTables make_tables() {
    ByteTables t{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        const std::uint32_t hi = b << 8;
        t.high[b] = ((hi >> 7) & 0xF8u) | (((hi >> 2) & 0xF8u) << 8);
        t.low[b] = (((b >> 2) & 0xF8u) << 8) | (((b << 3) & 0xF8u) << 16);
    }
    return t;
}

constexpr ByteTables tables = make_tables();

inline std::uint32_t packed_color(const std::uint8_t* stored) {
    return tables.high[stored[0]] | tables.low[stored[1]];
}

constexpr bool little_endian = std::endian::native == std::endian::little;

inline void store32(std::uint8_t* dst, std::uint32_t value) {
    std::memcpy(dst, &value, sizeof value);
}

// The rows of a picture; `in` and `out` never overlap here (in place, `in` is
// the scratch copy). Four pixels go out as three little-endian words.
void convert_rows(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                  std::uint32_t width, std::uint32_t height) {
    const std::uint32_t fill = width & 3u;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint32_t x = 0;
        for (; little_endian && x + 4 <= width; x += 4) {
            const std::uint32_t p0 = packed_color(in);
            const std::uint32_t p1 = packed_color(in + 2);
            const std::uint32_t p2 = packed_color(in + 4);
            const std::uint32_t p3 = packed_color(in + 6);
            store32(out, p0 | (p1 << 24));
            store32(out + 4, (p1 >> 8) | (p2 << 16));
            store32(out + 8, (p2 >> 16) | (p3 << 8));
            in += 8;
            out += 12;
        }
        for (; x < width; ++x) {
            const std::uint32_t p = packed_color(in);
            out[0] = static_cast<std::uint8_t>(p);
            out[1] = static_cast<std::uint8_t>(p >> 8);
            out[2] = static_cast<std::uint8_t>(p >> 16);
            in += 2;
            out += 3;
        }
        for (std::uint32_t i = 0; i < fill; ++i) {
            *out++ = 0;
        }
    }
}

} // namespace

std::int32_t dec_ss_color(std::uint16_t word, std::uint8_t* dst) {
    if (dst == nullptr) {
        return ERR_ARG;
    }
    put_color(word, dst);
    return 0;
}

std::int32_t dec_ss_palette(const std::uint8_t* table, std::uint8_t* dst, std::uint32_t count) {
    if (count == 0 || table == nullptr || dst == nullptr) {
        return ERR_ARG;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        put_color(stored_word(table + 2 * std::size_t{i}), dst + 4 * std::size_t{i});
        dst[4 * std::size_t{i} + 3] = 0;
    }
    return 0;
}

std::int32_t dec_ss_hc(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width,
                       std::uint32_t height) {
    // An input size past 32 bits is as invalid as 0: in place it would size the
    // scratch block.
    const auto pixels = veltharion::detail::mul32(width, height);
    const auto input_size = pixels ? veltharion::detail::mul32(*pixels, 2) : std::nullopt;
    if (!input_size || *input_size == 0 || src == nullptr || dst == nullptr) {
        return ERR_ARG;
    }

    // The output rows are longer than the input rows, so converting in place
    // reads from a copy of the input.
    const std::uint8_t* in = src;
    std::optional<veltharion::Scratch> copy;
    if (src == dst) {
        copy.emplace(*input_size);
        if (!copy->ok()) {
            return ERR_MEMORY;
        }
        std::memcpy(copy->data(), src, *input_size);
        in = copy->data();
    }

    convert_rows(in, dst, width, height);
    return 0;
}
