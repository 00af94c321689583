// Trimming the all-zero border of an array of fixed-size elements.
#include "image.h"
#include "scratch.h"
#include "size_math.h"
#include "status.h"

#include <cstring>

std::int32_t cut_0img(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t* width_out,
                      std::uint32_t* height_out, std::uint32_t width, std::uint32_t height,
                      std::uint16_t bpp) {
    const std::uint32_t element = veltharion::detail::whole_bytes(bpp);
    const auto row_size = veltharion::detail::mul32(element, width);
    const auto total = row_size ? veltharion::detail::mul32(*row_size, height) : std::nullopt;
    // A total past 32 bits counts as invalid like 0: in place it sizes the scratch.
    if (!total || *total == 0 || src == nullptr || dst == nullptr) {
        return ERR_ARG;
    }
    const std::size_t row = *row_size;

    // One block: the blank reference row, which in place later holds the copy
    // of the whole array.
    const bool in_place = src == dst;
    veltharion::Scratch scratch(in_place ? *total : row);
    if (!scratch.ok()) {
        return ERR_MEMORY;
    }
    std::uint8_t* const blank = scratch.data();
    std::memset(blank, 0, row);

    const auto row_at = [&](std::uint32_t r) { return src + r * row; };
    const auto blank_element = [&](std::uint32_t r, std::uint32_t c) {
        return std::memcmp(row_at(r) + std::size_t{c} * element, blank, element) == 0;
    };

    std::uint32_t top = 0;
    while (top < height && std::memcmp(row_at(top), blank, row) == 0) {
        ++top;
    }
    if (top == height) {
        return ERR_ARG;
    }
    // Row `top` is not blank, so both scans below stop before meeting each other.
    std::uint32_t bottom = 0;
    while (std::memcmp(row_at(height - 1 - bottom), blank, row) == 0) {
        ++bottom;
    }
    const std::uint32_t kept_height = height - top - bottom;

    const auto blank_column = [&](std::uint32_t c) {
        for (std::uint32_t r = top; r < top + kept_height; ++r) {
            if (!blank_element(r, c)) {
                return false;
            }
        }
        return true;
    };
    std::uint32_t left = 0;
    while (blank_column(left)) {
        ++left;
    }
    std::uint32_t right = 0;
    while (blank_column(width - 1 - right)) {
        ++right;
    }
    const std::uint32_t kept_width = width - left - right;

    if (width_out != nullptr) {
        *width_out = kept_width;
    }
    if (height_out != nullptr) {
        *height_out = kept_height;
    }

    const std::uint8_t* in = src;
    if (in_place) {
        std::memcpy(scratch.data(), src, *total);
        in = scratch.data();
    }
    const std::size_t kept_row = std::size_t{kept_width} * element;
    const std::uint8_t* from = in + std::size_t{top} * row + std::size_t{left} * element;
    for (std::uint32_t r = 0; r < kept_height; ++r) {
        std::memcpy(dst + r * kept_row, from + r * row, kept_row);
    }
    return 0;
}
