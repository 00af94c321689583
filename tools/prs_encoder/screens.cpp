/*
 * Paints a sample picture as 15-bit colour words, row by row. The random kind skips the painting
 * and fills the buffer with generator bytes; the others choose a word per pixel, add grain if
 * asked, and store it high byte first. One generator, seeded from the kind alone, supplies the
 * randomness, so a repeated call returns the same bytes.
 */
#include "screens.h"

#include <random>

namespace veltharion::prs_tools {

namespace {

unsigned word(unsigned r, unsigned g, unsigned b) {
    return (b & 31) << 10 | (g & 31) << 5 | (r & 31);
}

// Background gradients, then two discs and two boxes of flat colour.
unsigned smooth_pixel(int x, int y) {
    const auto inside_disc = [x, y](int cx, int cy, int r) {
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    };
    if (inside_disc(150, 100, 60)) {
        return word(28, 6, 4);
    }
    if (inside_disc(380, 170, 45)) {
        return word(3, 20, 27);
    }
    if (x >= 40 && x < 120 && y >= 170 && y < 240) {
        return word(31, 31, 8);
    }
    if (x >= 260 && x < 470 && y >= 30 && y < 70) {
        return word(10, 10, 10 + static_cast<unsigned>(x - 260) / 7);
    }
    // All three stay within 5 bits: at x = 511, y = 255 they are 31, 31 and 766 / 24 = 31.
    return word(static_cast<unsigned>(x) / 16, static_cast<unsigned>(y) / 8,
                static_cast<unsigned>(x + y) / 24);
}

} // namespace

std::vector<std::uint8_t> make_screen(ScreenKind kind) {
    std::vector<std::uint8_t> out(screen_bytes);
    std::mt19937 rng(20240601u + static_cast<unsigned>(kind));
    if (kind == ScreenKind::random) {
        for (auto& b : out) {
            b = static_cast<std::uint8_t>(rng());
        }
        return out;
    }
    std::size_t i = 0;
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            unsigned w = word(12, 18, 25);
            if (kind != ScreenKind::flat) {
                w = smooth_pixel(x, y);
            }
            if (kind == ScreenKind::noisy) {
                // Grain of -1..+1 level per channel, clamped.
                unsigned c[3] = {w & 31, (w >> 5) & 31, (w >> 10) & 31};
                for (auto& v : c) {
                    // Signed so that 0 - 1 is seen as negative. Unclamped, 31 + 1 would be masked
                    // to 0 by word(), turning a channel's brightest level into its darkest.
                    const int n = static_cast<int>(v) + static_cast<int>(rng() % 3) - 1;
                    v = static_cast<unsigned>(n < 0 ? 0 : (n > 31 ? 31 : n));
                }
                w = word(c[0], c[1], c[2]);
            }
            out[i++] = static_cast<std::uint8_t>(w >> 8);
            out[i++] = static_cast<std::uint8_t>(w);
        }
    }
    return out;
}

} // namespace veltharion::prs_tools
