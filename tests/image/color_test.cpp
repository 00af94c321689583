/*
 * Checks the conversion of 15-bit colour words to 8-bit blue, green and red at three scales: one
 * word, a palette table and a whole picture. The one-word results are set against fixed numbers,
 * and the full-screen picture test then takes that same conversion as its reference, so if the
 * one-word test fails, the full-screen result proves little. Output buffers mostly start as 0xAA,
 * with bytes to spare, so that a write past the expected end shows. Pictures are converted in
 * place as well as between two buffers, because the in-place call asks for a scratch block and so
 * can run out of memory.
 */
#include "alloc_fault.h"
#include "image.h"
#include "status.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct ColourCase {
    std::uint16_t word;
    // Blue comes first, then green, then red, as the bytes lie in the output.
    std::array<std::uint8_t, 3> bgr;
};

// Each 5-bit field is multiplied by 8, so full strength is 248 and not 255. In 0x1234, bits 10 to
// 14 hold 4 (blue 32), bits 5 to 9 hold 17 (green 136) and bits 0 to 4 hold 20 (red 160).
constexpr ColourCase colour_cases[] = {
    {0x0000, {0, 0, 0}},       {0x8000, {0, 0, 0}},   {0x7FFF, {248, 248, 248}},
    {0xFFFF, {248, 248, 248}}, {0x7C00, {248, 0, 0}}, {0x03E0, {0, 248, 0}},
    {0x001F, {0, 0, 248}},     {0x0421, {8, 8, 8}},   {0x1234, {32, 136, 160}},
};

TEST(DecSsColor, ConvertsEachWordAndIgnoresBit15) {
    for (const auto& c : colour_cases) {
        // Flipping bit 15 tries each row with the bit clear and set against the same bytes: 0x1234
        // and 0x9234 must give one result.
        for (const std::uint16_t word : {c.word, static_cast<std::uint16_t>(c.word ^ 0x8000)}) {
            std::array<std::uint8_t, 4> out{0xAA, 0xAA, 0xAA, 0xAA};
            ASSERT_EQ(dec_ss_color(word, out.data()), 0);
            EXPECT_EQ(out[0], c.bgr[0]) << std::hex << word;
            EXPECT_EQ(out[1], c.bgr[1]) << std::hex << word;
            EXPECT_EQ(out[2], c.bgr[2]) << std::hex << word;
            EXPECT_EQ(out[3], 0xAA) << "wrote past 3 bytes";
        }
    }
    EXPECT_EQ(dec_ss_color(0x1234, nullptr), ERR_ARG);
}

TEST(DecSsPalette, ConvertsStoredWordsToEntries) {
    const Bytes table{0x7C, 0x00, 0x00, 0x1F};
    Bytes out(9, 0xAA);
    ASSERT_EQ(dec_ss_palette(table.data(), out.data(), 2), 0);
    // Stored words have their high byte first, and an entry is 4 bytes with a zero as the fourth:
    // 7C 00 becomes full blue, 00 1F full red. Two entries fill 8 bytes, so the ninth keeps its
    // 0xAA.
    EXPECT_EQ(out, (Bytes{0xF8, 0, 0, 0, 0, 0, 0xF8, 0, 0xAA}));
}

// A count of 0 is an error here, not a success that writes nothing.
TEST(DecSsPalette, RejectsBadArgumentsWritingNothing) {
    const Bytes table{0x7C, 0x00};
    Bytes out(4, 0xAA);
    EXPECT_EQ(dec_ss_palette(table.data(), out.data(), 0), ERR_ARG);
    EXPECT_EQ(dec_ss_palette(nullptr, out.data(), 1), ERR_ARG);
    EXPECT_EQ(dec_ss_palette(table.data(), nullptr, 1), ERR_ARG);
    EXPECT_EQ(out, Bytes(4, 0xAA));
}

// Stored words: word i is full blue, green or red by i mod 3, with bit 15 set for odd i.
Bytes stored_picture(std::uint32_t width, std::uint32_t height) {
    Bytes p;
    for (std::uint32_t i = 0; i < width * height; ++i) {
        // For i = 1 the shift is 5, giving 0x03E0 (green), and bit 15 makes it 0x83E0, stored as
        // 83 E0.
        const auto word = static_cast<std::uint16_t>((0x7C00u >> (i % 3 * 5)) + (i & 1) * 0x8000u);
        p.push_back(static_cast<std::uint8_t>(word >> 8));
        p.push_back(static_cast<std::uint8_t>(word));
    }
    return p;
}

TEST(DecSsHc, RowsCarryWidthAnd3ZeroBytes) {
    // width -> row length, for a picture of two rows; in place and into another buffer alike.
    const std::pair<std::uint32_t, std::size_t> widths[] = {{1, 4},  {2, 8},  {3, 12}, {4, 12},
                                                            {5, 16}, {6, 20}, {7, 24}};
    for (const auto& [width, row] : widths) {
        const Bytes in = stored_picture(width, 2);
        Bytes expected;
        for (std::uint32_t y = 0; y < 2; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                // pixels cycle through blue, green and red at full strength
                const std::size_t i = y * width + x;
                expected.push_back(i % 3 == 0 ? 248 : 0);
                expected.push_back(i % 3 == 1 ? 248 : 0);
                expected.push_back(i % 3 == 2 ? 248 : 0);
            }
            // The fill brings 3 × width up to a multiple of 4: width 5 has 15 colour bytes and 1
            // zero, width 6 has 18 and 2.
            expected.insert(expected.end(), width & 3, 0);
        }
        ASSERT_EQ(expected.size(), 2 * row);

        Bytes other(2 * row + 1, 0xAA);
        ASSERT_EQ(dec_ss_hc(in.data(), other.data(), width, 2), 0) << width;
        EXPECT_EQ(Bytes(other.begin(), other.end() - 1), expected) << width;
        EXPECT_EQ(other.back(), 0xAA) << width;

        Bytes same = in;
        // The result is longer than the stored words (width 1: 4 bytes in, 8 out), so the buffer
        // must grow before the in-place call. The one byte more matches the guard byte in the
        // other buffer, and the two can be compared whole.
        same.resize(2 * row + 1, 0xAA);
        ASSERT_EQ(dec_ss_hc(same.data(), same.data(), width, 2), 0) << width;
        EXPECT_EQ(same, other) << width;
    }
}

TEST(DecSsHc, OnePixelPicture) {
    const Bytes in{0x7F, 0xFF};
    Bytes out(4, 0xAA);
    ASSERT_EQ(dec_ss_hc(in.data(), out.data(), 1, 1), 0);
    EXPECT_EQ(out, (Bytes{0xF8, 0xF8, 0xF8, 0}));
}

TEST(DecSsHc, StaffRollScreenInPlace) {
    constexpr std::uint32_t width = 352, height = 224;
    Bytes screen(262144, 0xAA);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        // The words count up from 0 to 0x7FFF and start again, so the 78,848 pixels take in all
        // 32,768 colours.
        screen[2 * i] = static_cast<std::uint8_t>(i >> 8 & 0x7F);
        screen[2 * i + 1] = static_cast<std::uint8_t>(i);
    }
    const Bytes before = screen;
    ASSERT_EQ(dec_ss_hc(screen.data(), screen.data(), width, height), 0);
    // 224 rows of 1,056 bytes, no fill bytes; the rest of the buffer keeps its bytes.
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        const std::uint16_t word =
            static_cast<std::uint16_t>(before[2 * i] << 8 | before[2 * i + 1]);
        std::array<std::uint8_t, 3> bgr{};
        ASSERT_EQ(dec_ss_color(word, bgr.data()), 0);
        // Indexing by 3 × i across row ends works because 352 is a multiple of 4 and the rows have
        // no fill.
        ASSERT_EQ(screen[3 * i], bgr[0]) << i;
        ASSERT_EQ(screen[3 * i + 1], bgr[1]) << i;
        ASSERT_EQ(screen[3 * i + 2], bgr[2]) << i;
    }
    EXPECT_TRUE(std::equal(screen.begin() + 236544, screen.end(), before.begin() + 236544));
}

TEST(DecSsHc, RejectsBadArgumentsWritingNothingAndTakingNoScratch) {
    Bytes buf(64, 0xAA);
    // The calls below that pass both pointers do so in place, the case that takes scratch when the
    // arguments are good, so an unchanged count shows that the checks come first.
    const std::uint64_t requests = veltharion::test::allocation_count();
    EXPECT_EQ(dec_ss_hc(buf.data(), buf.data(), 0, 4), ERR_ARG);
    EXPECT_EQ(dec_ss_hc(buf.data(), buf.data(), 4, 0), ERR_ARG);
    EXPECT_EQ(dec_ss_hc(nullptr, buf.data(), 4, 4), ERR_ARG);
    EXPECT_EQ(dec_ss_hc(buf.data(), nullptr, 4, 4), ERR_ARG);
    // width × height × 2 past 32 bits (2^32 exactly, and more)
    EXPECT_EQ(dec_ss_hc(buf.data(), buf.data(), 0x10000, 0x8000), ERR_ARG);
    EXPECT_EQ(dec_ss_hc(buf.data(), buf.data(), 0xFFFFFFFF, 0xFFFFFFFF), ERR_ARG);
    EXPECT_EQ(veltharion::test::allocation_count(), requests);
    EXPECT_EQ(buf, Bytes(64, 0xAA));
}

TEST(DecSsHc, NoScratchInPlaceIsErrMemoryWithBufferUnchanged) {
    Bytes buf = stored_picture(5, 3);
    // The 15 stored words take 30 bytes, but the result needs 3 rows of 16, hence 48.
    buf.resize(48, 0xAA);
    const Bytes before = buf;
    {
        // The first request from here on fails. The inner block ends this fault before another is
        // set up below.
        veltharion::test::AllocationFault fault(1);
        EXPECT_EQ(dec_ss_hc(buf.data(), buf.data(), 5, 3), ERR_MEMORY);
        EXPECT_TRUE(fault.fired());
    }
    EXPECT_EQ(buf, before);

    // Into another buffer no scratch is asked for.
    Bytes other(48);
    veltharion::test::AllocationFault fault(1);
    EXPECT_EQ(dec_ss_hc(before.data(), other.data(), 5, 3), 0);
    EXPECT_FALSE(fault.fired());
}

} // namespace
