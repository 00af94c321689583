/*
 * Checks two table helpers on small hand-made buffers. double_pnb takes two 2,048-byte tables
 * stored one after the other and joins them side by side, while opti_ss_pnb rewrites
 * high-byte-first entries in host order, relative to the smallest, and reports a depth. Both write
 * to the caller's memory, so whole buffers are compared, after refusals too.
 */
#include "image.h"
#include "status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DoublePnb, JoinsTablesSideBySideInPlaceAndNot) {
    // Each 64-byte row holds its own number: rows 0 to 31 are the first table, 32 to 63 the
    // second. Joined row 0 is 64 bytes of 0, then 64 of 32.
    Bytes src(4096);
    for (std::size_t i = 0; i < 64; ++i) {
        std::fill_n(src.data() + 64 * i, 64, static_cast<std::uint8_t>(i));
    }
    Bytes expected;
    for (std::uint8_t r = 0; r < 32; ++r) {
        expected.insert(expected.end(), 64, r);
        expected.insert(expected.end(), 64, static_cast<std::uint8_t>(32 + r));
    }

    Bytes other(4096, 0xEE);
    ASSERT_EQ(double_pnb(src.data(), other.data()), 0);
    EXPECT_EQ(other, expected);

    // In place, joined row 0 covers source row 1 before that row has been moved, so a plain
    // front-to-back copy would lose it.
    Bytes same = src;
    ASSERT_EQ(double_pnb(same.data(), same.data()), 0);
    EXPECT_EQ(same, expected);
}

TEST(DoublePnb, MissingBuffers) {
    Bytes buf(4096, 0xEE);
    EXPECT_EQ(double_pnb(nullptr, buf.data()), ERR_ARG);
    EXPECT_EQ(double_pnb(buf.data(), nullptr), ERR_ARG);
    EXPECT_EQ(buf, Bytes(4096, 0xEE));
}

struct OptiCase {
    Bytes stored;
    std::int32_t status;
    std::uint16_t bpp;
    std::vector<std::uint16_t> entries; // host order afterwards
};

TEST(OptiSsPnb, Examples) {
    // 0x3105, 0x3107 and 0x3109 lose their shared top digit and the smallest low part, 0x105,
    // leaving 0, 2, 4. Where top digits differ they stay and the depth is one higher: 0x3000 and
    // 0x4002 with 5. The refused case keeps bpp, yet its entries are already in host order.
    const OptiCase cases[] = {
        {{0x31, 0x05, 0x31, 0x07, 0x31, 0x09}, 0, 4, {0, 2, 4}},
        {{0x31, 0x06, 0x31, 0x0A}, 0, 8, {0, 4}},
        {{0x21, 0x0C, 0x21, 0x14}, 0, 16, {0, 8}},
        {{0x10, 0x08, 0x10, 0x10}, ERR_ARG, 0xBEEF, {0x1008, 0x1010}},
        {{0x31, 0x05, 0x41, 0x07}, 0, 5, {0x3000, 0x4002}},
        {{0x50, 0x02, 0x60, 0x04, 0x50, 0x08}, 0, 9, {0x5000, 0x6002, 0x5006}},
        {{0x21, 0x0C, 0x31, 0x14}, 0, 17, {0x2000, 0x3008}},
        {{0xF0, 0x01}, 0, 4, {0}},
        {{0x0F, 0xFF, 0x00, 0x01, 0x08, 0x00}, 0, 4, {0xFFE, 0, 0x7FF}},
        {{0x18, 0x04, 0x10, 0x08, 0x10, 0x44}, 0, 16, {0x7FC, 0, 0x3C}},
    };
    for (const auto& c : cases) {
        const std::size_t count = c.stored.size() / 2;
        SCOPED_TRACE(testing::Message() << "first entry " << std::hex << int{c.stored[0]} << " "
                                        << int{c.stored[1]} << ", " << count << " entries");
        std::vector<std::uint16_t> table(count);
        std::memcpy(table.data(), c.stored.data(), c.stored.size());
        std::uint16_t bpp = 0xBEEF;
        EXPECT_EQ(opti_ss_pnb(table.data(), &bpp, static_cast<std::uint32_t>(count)), c.status);
        EXPECT_EQ(bpp, c.bpp);
        EXPECT_EQ(table, c.entries);
    }
}

TEST(OptiSsPnb, RejectsBadArgumentsTouchingNothing) {
    const Bytes stored{0x31, 0x05};
    std::uint16_t table = 0;
    std::memcpy(&table, stored.data(), 2);
    const std::uint16_t before = table;
    std::uint16_t bpp = 0xBEEF;
    EXPECT_EQ(opti_ss_pnb(nullptr, &bpp, 1), ERR_ARG);
    EXPECT_EQ(opti_ss_pnb(&table, nullptr, 1), ERR_ARG);
    EXPECT_EQ(opti_ss_pnb(&table, &bpp, 0), ERR_ARG);
    EXPECT_EQ(table, before);
    EXPECT_EQ(bpp, 0xBEEF);
}

} // namespace
