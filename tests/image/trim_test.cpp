/*
 * Checks the trimming of blank outer rows and columns from a table of fixed-size elements.
 * cut_0img finds the smallest rectangle holding all nonzero elements, packs it at the start of the
 * destination and reports its size through two optional outputs. Source and destination may be the
 * same buffer, so most checks run both ways. Sentinel values of 0xEE and 0xAA show what a call
 * left alone.
 */
#include "alloc_fault.h"
#include "image.h"
#include "status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// 16-bit elements in host order, as the title run's table holds them.
Bytes elements(const std::vector<std::uint16_t>& values) {
    Bytes b(values.size() * 2);
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}

// Data lies in columns 1 to 4 of rows 1 and 2, so the trimmed table is 4 by 2, and the zeros
// between 7 and 9 stay.
const std::vector<std::uint16_t> six_by_four{
    0, 0, 0, 0, 0, 0, //
    0, 0, 5, 0, 0, 0, //
    0, 7, 0, 0, 9, 0, //
    0, 0, 0, 0, 0, 0, //
};

TEST(Cut0img, SixByFourInPlaceAndNot) {
    const Bytes src = elements(six_by_four);
    const Bytes expected = elements({0, 5, 0, 0, 7, 0, 0, 9});

    Bytes other(src.size(), 0xEE);
    std::uint32_t width = 0, height = 0;
    ASSERT_EQ(cut_0img(src.data(), other.data(), &width, &height, 6, 4, 16), 0);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 2u);
    // Eight kept elements of 2 bytes fill 16 bytes, packed at the new width. The bytes behind them
    // are not cleared.
    EXPECT_EQ(Bytes(other.begin(), other.begin() + 16), expected);
    EXPECT_TRUE(std::all_of(other.begin() + 16, other.end(), [](auto b) { return b == 0xEE; }));

    Bytes same = src;
    width = height = 0;
    ASSERT_EQ(cut_0img(same.data(), same.data(), &width, &height, 6, 4, 16), 0);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 2u);
    EXPECT_EQ(Bytes(same.begin(), same.begin() + 16), expected);
    EXPECT_TRUE(std::equal(same.begin() + 16, same.end(), src.begin() + 16));
}

struct TrimCase {
    const char* name;
    Bytes src;
    std::uint32_t width, height;
    std::uint16_t bpp;
    std::int32_t status;
    std::uint32_t trimmed_width, trimmed_height;
    Bytes kept;
};

TEST(Cut0img, Cases) {
    // An element is blank only if all its bytes are zero, so 0x00 beside 0x01 counts as data. The
    // element size is the depth divided by 8, rounded down: 15 bits give 1 byte, while 4 bits give
    // 0 and are refused. 0x10000 * 0x8000 elements of 2 bytes make 2 to the power 32 bytes, one
    // more than 32 bits can hold.
    const TrimCase cases[] = {
        {"only the last row holds data", elements({0, 0, 0, 0, 0, 3}), 3, 2, 16, 0, 1, 1,
         elements({3})},
        {"element 0x100 is not blank", {0x00, 0x00, 0x01, 0x00}, 2, 1, 16, 0, 1, 1, {0x01, 0x00}},
        {"interior blank row and column stay", elements({1, 0, 0, 0, 0, 0, 0, 0, 2}), 3, 3, 16, 0,
         3, 3, elements({1, 0, 0, 0, 0, 0, 0, 0, 2})},
        {"3-byte elements",
         {0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         3,
         2,
         24,
         0,
         1,
         1,
         {0, 4, 0}},
        {"bytes per element rounded down", {0, 0, 0, 0, 0, 6, 0, 0}, 4, 2, 15, 0, 1, 1, {6}},
        {"every element zero", elements({0, 0, 0, 0}), 2, 2, 16, ERR_ARG, 0xAA, 0xAA, {}},
        {"4 bits per pixel", elements({1, 2}), 2, 1, 4, ERR_ARG, 0xAA, 0xAA, {}},
        {"2048 bits per pixel", Bytes(256, 1), 1, 1, 2048, ERR_ARG, 0xAA, 0xAA, {}},
        {"width 0", elements({1}), 0, 1, 16, ERR_ARG, 0xAA, 0xAA, {}},
        {"height 0", elements({1}), 1, 0, 16, ERR_ARG, 0xAA, 0xAA, {}},
        {"total past 32 bits", elements({1}), 0x10000, 0x8000, 16, ERR_ARG, 0xAA, 0xAA, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool in_place : {false, true}) {
            Bytes src = c.src;
            Bytes other(src.size(), 0xEE);
            std::uint8_t* dst = in_place ? src.data() : other.data();
            // Taken before the call, since in place the destination is the source and its old
            // contents would be gone.
            const Bytes dst_before(dst, dst + src.size());
            std::uint32_t width = 0xAA, height = 0xAA;
            EXPECT_EQ(cut_0img(src.data(), dst, &width, &height, c.width, c.height, c.bpp),
                      c.status);
            EXPECT_EQ(width, c.trimmed_width);
            EXPECT_EQ(height, c.trimmed_height);
            EXPECT_EQ(Bytes(dst, dst + c.kept.size()), c.kept);
            // Refused cases have an empty kept list, so this compares the whole destination with
            // its earlier state.
            EXPECT_TRUE(std::equal(dst + c.kept.size(), dst + src.size(),
                                   dst_before.data() + c.kept.size()));
        }
    }
}

TEST(Cut0img, MissingBuffersAndOutputs) {
    Bytes src = elements(six_by_four);
    Bytes other(src.size(), 0xEE);
    std::uint32_t width = 0xAA, height = 0xAA;
    // Missing buffers must be noticed before any scratch is requested, and the sizes must keep
    // their old values.
    const std::uint64_t requests = veltharion::test::allocation_count();
    EXPECT_EQ(cut_0img(nullptr, other.data(), &width, &height, 6, 4, 16), ERR_ARG);
    EXPECT_EQ(cut_0img(src.data(), nullptr, &width, &height, 6, 4, 16), ERR_ARG);
    EXPECT_EQ(veltharion::test::allocation_count(), requests);
    EXPECT_EQ(width, 0xAAu);
    EXPECT_EQ(height, 0xAAu);

    // Either output may be null; the other one and the destination are still written.
    ASSERT_EQ(cut_0img(src.data(), other.data(), nullptr, &height, 6, 4, 16), 0);
    EXPECT_EQ(height, 2u);
    ASSERT_EQ(cut_0img(src.data(), other.data(), &width, nullptr, 6, 4, 16), 0);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(Bytes(other.begin(), other.begin() + 16), elements({0, 5, 0, 0, 7, 0, 0, 9}));
}

TEST(Cut0img, NoScratchIsErrMemoryWritingNothing) {
    for (const bool in_place : {false, true}) {
        Bytes src = elements(six_by_four);
        Bytes other(src.size(), 0xEE);
        std::uint8_t* dst = in_place ? src.data() : other.data();
        const Bytes dst_before(dst, dst + src.size());
        std::uint32_t width = 0xAA, height = 0xAA;
        // The first request fails, in place or not, so scratch is needed even with separate
        // buffers. Neither the destination nor the sizes may change by then.
        veltharion::test::AllocationFault fault(1);
        EXPECT_EQ(cut_0img(src.data(), dst, &width, &height, 6, 4, 16), ERR_MEMORY);
        EXPECT_TRUE(fault.fired());
        EXPECT_EQ(Bytes(dst, dst + src.size()), dst_before);
        EXPECT_EQ(width, 0xAAu);
        EXPECT_EQ(height, 0xAAu);
    }
}

} // namespace
