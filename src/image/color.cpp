// Colour words to BMP colour bytes: single words, palettes and whole pictures.
#include "driver.h"
#include "image.h"
#include "scratch.h"
#include "size_math.h"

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

    const std::uint32_t fill = width & 3u;
    std::uint8_t* out = dst;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            put_color(stored_word(in), out);
            in += 2;
            out += 3;
        }
        for (std::uint32_t i = 0; i < fill; ++i) {
            *out++ = 0;
        }
    }
    return 0;
}
