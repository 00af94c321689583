// The pieces of --rebuild: components back to colour words, the screen an
// edited picture makes, and streams fitted to any length from the shortest up.
#include "image.h"
#include "prs.h"
#include "rebuild.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using veltharion::PictureIn;

TEST(RebuildColours, EveryExtractedWordComesBack) {
    std::vector<std::uint8_t> words(2 * 32768);
    for (std::uint32_t w = 0; w < 32768; ++w) {
        words[2 * w] = static_cast<std::uint8_t>(w >> 8);
        words[2 * w + 1] = static_cast<std::uint8_t>(w);
    }
    std::vector<std::uint8_t> bgr(3 * 32768);
    ASSERT_EQ(dec_ss_hc(words.data(), bgr.data(), 32768, 1), 0);
    for (std::uint32_t w = 0; w < 32768; ++w) {
        const std::uint8_t* c = bgr.data() + 3 * w;
        const auto back = static_cast<std::uint32_t>(veltharion::nearest_level(c[0]) << 10 |
                                                     veltharion::nearest_level(c[1]) << 5 |
                                                     veltharion::nearest_level(c[2]));
        ASSERT_EQ(back, w);
    }
    // Between the levels: the nearest, ties up, the top clamped.
    EXPECT_EQ(veltharion::nearest_level(3), 0);
    EXPECT_EQ(veltharion::nearest_level(4), 1);
    EXPECT_EQ(veltharion::nearest_level(251), 31);
    EXPECT_EQ(veltharion::nearest_level(255), 31);
}

TEST(RebuildScreen, KeepsBit15AndTheHiddenPart) {
    std::vector<std::uint8_t> original(veltharion::screen_bytes);
    std::mt19937 random(3);
    for (auto& b : original) {
        b = static_cast<std::uint8_t>(random());
    }
    PictureIn picture;
    picture.width = 352;
    picture.height = 224;
    picture.bpp = 24;
    picture.pixels.assign(352 * 224 * 3, 0);
    picture.pixels[0] = 255; // pixel (0, 0): blue 31
    std::vector<std::uint8_t> screen(veltharion::screen_bytes);
    std::string error;
    ASSERT_EQ(veltharion::screen_from_picture(picture, original, screen, error), 0) << error;
    for (std::uint32_t y = 0; y < 256; ++y) {
        for (std::uint32_t x = 0; x < 512; ++x) {
            const std::size_t i = 2 * (y * 512 + x);
            if (x < 352 && y < 224) {
                const unsigned want =
                    (original[i] & 0x80u) << 8 | (x == 0 && y == 0 ? 31u << 10 : 0);
                ASSERT_EQ(unsigned(screen[i] << 8 | screen[i + 1]), want) << x << "," << y;
            } else {
                ASSERT_EQ(screen[i], original[i]);
                ASSERT_EQ(screen[i + 1], original[i + 1]);
            }
        }
    }
    picture.width = 351;
    EXPECT_EQ(veltharion::screen_from_picture(picture, original, screen, error), ERR_ARG);
    EXPECT_NE(error.find("351 x 224"), std::string::npos) << error;
}

// Streams of every kind of target decode to the data at exactly that length,
// far above the shortest too (a literal prefix and the rest fitted).
TEST(RebuildFit, AnyTargetFromTheShortestUp) {
    std::vector<std::uint8_t> data(24'000);
    std::mt19937 random(11);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i / 700 % 5 == 0 ? random() : (i / 40) & 0xFF);
    }
    std::vector<std::uint8_t> stream;
    std::size_t shortest = 0;
    ASSERT_NE(veltharion::fit_stream(data, 10, stream, &shortest), 0);
    for (const std::size_t extra :
         std::initializer_list<std::size_t>{0, 1, 2, 63, 64, 65, 900, 4'000, 12'345}) {
        const std::size_t target = shortest + extra;
        ASSERT_EQ(veltharion::fit_stream(data, target, stream, nullptr), 0) << extra;
        ASSERT_EQ(stream.size(), target);
        std::uint32_t length = 0;
        std::uint32_t size = 0;
        ASSERT_EQ(check_prs(stream.data(), stream.data() + stream.size(), &length, &size), 0);
        EXPECT_EQ(length, target);
        ASSERT_EQ(size, data.size());
        std::vector<std::uint8_t> back(size);
        static_cast<void>(dec_prs(stream.data(), back.data()));
        EXPECT_EQ(back, data) << extra;
    }
    // Shorter than the shortest: refused, the shortest said.
    EXPECT_EQ(veltharion::fit_stream(data, shortest - 1, stream, &shortest), ERR_ARG);
    EXPECT_TRUE(stream.empty());
}

} // namespace
