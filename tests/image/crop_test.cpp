/*
 * Checks cutting a rectangle out of a picture, both into a second buffer and in place. The cut
 * rows are packed together at the start of the destination, and the bytes after them must keep
 * their values. A table of limits runs each case both ways and compares the two results, while
 * counting allocations: a cut between two buffers takes no scratch, and an in-place cut takes one
 * block once its arguments have passed. The last test makes that block fail and expects the
 * picture to be unchanged.
 */
#include "alloc_fault.h"
#include "image.h"
#include "status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Neighbouring bytes differ by 7, and the second term adds 1 for each 256 bytes. Without it, rows
// 1,024 bytes apart would be identical and a row taken from the wrong place would go unnoticed;
// with it they differ by 4.
Bytes pattern(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) {
        b[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    }
    return b;
}

TEST(Cutimage, ThreeByTwoInPlaceAndNot) {
    const Bytes src{'a', 'b', 'c', 'd', 'e', 'f'};
    Bytes other(6, '.');
    ASSERT_EQ(cutimage(src.data(), other.data(), 3, 2, 2, 1, 1, 1, 8), 0);
    // The arguments after the buffers are source width and height, cut width and height, left, top
    // and bits per pixel. Row 1 is d e f, and two pixels from column 1 are e f.
    EXPECT_EQ(other, (Bytes{'e', 'f', '.', '.', '.', '.'}));

    Bytes same = src;
    ASSERT_EQ(cutimage(same.data(), same.data(), 3, 2, 2, 1, 1, 1, 8), 0);
    EXPECT_EQ(same, (Bytes{'e', 'f', 'c', 'd', 'e', 'f'}));
}

TEST(Cutimage, StaffRollCropInPlace) {
    Bytes screen = pattern(262144);
    const Bytes before = screen;
    // At 2 bytes per pixel a source row is 1,024 bytes and a cut row 704, so row r moves from r ×
    // 1,024 to r × 704. The 224 packed rows end at byte 157,696.
    ASSERT_EQ(cutimage(screen.data(), screen.data(), 512, 256, 352, 224, 0, 0, 16), 0);
    for (std::size_t r = 0; r < 224; ++r) {
        ASSERT_TRUE(std::equal(screen.data() + r * 704, screen.data() + (r + 1) * 704,
                               before.data() + r * 1024))
            << "row " << r;
    }
    EXPECT_TRUE(std::equal(screen.begin() + 157696, screen.end(), before.begin() + 157696));
}

TEST(Cutimage, WholeSourceIsAnExactCopy) {
    const Bytes src = pattern(5 * 3 * 3);
    Bytes out(src.size());
    ASSERT_EQ(cutimage(src.data(), out.data(), 5, 3, 5, 3, 0, 0, 24), 0);
    EXPECT_EQ(out, src);
}

// One call to cutimage with the status and the extent of the writing expected of it. Rejected
// calls and empty cuts both have 0 bytes written, so the status is what tells them apart.
struct CropCase {
    const char* name;
    std::uint32_t src_width, src_height, cut_width, cut_height, left, top;
    // Whole bytes per pixel are bpp / 8, rounded down: 12 bits count as 1 byte, 4 bits as 0, which
    // is rejected. The largest accepted is 255 bytes, from 2040 bits.
    std::uint16_t bpp;
    std::int32_t status;
    std::size_t written; // leading bytes of the destination that change
};

// Source 4 × 3 (or as given); the destination starts with 0xEE bytes.
constexpr CropCase crop_cases[] = {
    {"right edge", 4, 3, 2, 1, 2, 0, 8, 0, 2},
    {"one past right edge", 4, 3, 2, 1, 3, 0, 8, ERR_ARG, 0},
    {"bottom edge", 4, 3, 1, 2, 0, 1, 8, 0, 2},
    {"one past bottom edge", 4, 3, 1, 2, 0, 2, 8, ERR_ARG, 0},
    {"cut width 0", 4, 3, 0, 2, 1, 1, 8, 0, 0},
    {"cut height 0", 4, 3, 2, 0, 1, 1, 8, 0, 0},
    {"1 bit per pixel", 4, 3, 1, 1, 0, 0, 1, ERR_ARG, 0},
    {"4 bits per pixel", 4, 3, 1, 1, 0, 0, 4, ERR_ARG, 0},
    {"12 bits crop at 1 byte", 4, 3, 2, 2, 1, 1, 12, 0, 4},
    {"source width 0", 0, 3, 0, 1, 0, 0, 8, ERR_ARG, 0},
    {"source height 0", 4, 0, 1, 0, 0, 0, 8, ERR_ARG, 0},
    {"cut width wraps past 32 bits", 4, 3, 0xFFFFFFFF, 1, 1, 0, 8, ERR_ARG, 0},
    {"cut height wraps past 32 bits", 4, 3, 1, 0xFFFFFFFF, 0, 1, 8, ERR_ARG, 0},
    {"2040 bits is 255 bytes", 1, 1, 1, 1, 0, 0, 2040, 0, 255},
    {"2048 bits is out of range", 1, 1, 1, 1, 0, 0, 2048, ERR_ARG, 0},
    {"source size past 32 bits", 0x10000, 0x10000, 1, 1, 0, 0, 8, ERR_ARG, 0},
};

TEST(Cutimage, LimitsInPlaceAndNot) {
    for (const auto& c : crop_cases) {
        SCOPED_TRACE(c.name);
        // Large sources are only described: a rejected call must read nothing.
        const std::size_t src_size =
            std::min<std::size_t>(std::size_t{c.src_width} * c.src_height * (c.bpp / 8), 4096);
        // The extra byte keeps the vector from being empty when a side or bpp / 8 is 0. An empty
        // vector may hand out a null pointer, and the call could then be rejected for that instead
        // of for the limit under test.
        const Bytes src = pattern(src_size + 1);
        // The 256 bytes more leave room for the widest pixel, 255 bytes, and for untouched 0xEE
        // bytes after it.
        Bytes other(src.size() + 256, 0xEE);
        const std::uint64_t requests = veltharion::test::allocation_count();
        EXPECT_EQ(cutimage(src.data(), other.data(), c.src_width, c.src_height, c.cut_width,
                           c.cut_height, c.left, c.top, c.bpp),
                  c.status);
        EXPECT_EQ(veltharion::test::allocation_count(), requests) << "scratch taken not in place";
        EXPECT_TRUE(std::all_of(other.data() + c.written, other.data() + other.size(),
                                [](std::uint8_t b) { return b == 0xEE; }));

        Bytes same = src;
        same.resize(src.size() + 256, 0xEE);
        // Counted again after the copy and the resize, so that requests made for the test's own
        // vectors cannot be taken for the scratch block.
        const std::uint64_t in_place_requests = veltharion::test::allocation_count();
        EXPECT_EQ(cutimage(same.data(), same.data(), c.src_width, c.src_height, c.cut_width,
                           c.cut_height, c.left, c.top, c.bpp),
                  c.status);
        // The head must match the cut made between two buffers, and the rest of the source must be
        // as it was.
        EXPECT_TRUE(std::equal(same.data(), same.data() + c.written, other.data()));
        EXPECT_TRUE(
            std::equal(same.data() + c.written, same.data() + src.size(), src.data() + c.written));
        // In place a scratch block is taken exactly when the arguments pass.
        EXPECT_EQ(veltharion::test::allocation_count(),
                  in_place_requests + (c.status == 0 ? 1 : 0));
    }
}

TEST(Cutimage, RowsOfTheRectangle) {
    // 4 × 3 at 16 bits, cut 2 × 2 from column 1, row 1: pixels (1,1) (2,1) (1,2) (2,2).
    const Bytes src = pattern(24);
    Bytes out(8);
    ASSERT_EQ(cutimage(src.data(), out.data(), 4, 3, 2, 2, 1, 1, 16), 0);
    // Pixel (1,1) starts at byte (1 × 4 + 1) × 2 = 10 and pixel (1,2) at (2 × 4 + 1) × 2 = 18;
    // each row gives 4 bytes.
    const Bytes expected{src[10], src[11], src[12], src[13], src[18], src[19], src[20], src[21]};
    EXPECT_EQ(out, expected);
}

TEST(Cutimage, MissingBuffers) {
    Bytes buf = pattern(12);
    EXPECT_EQ(cutimage(nullptr, buf.data(), 4, 3, 1, 1, 0, 0, 8), ERR_ARG);
    EXPECT_EQ(cutimage(buf.data(), nullptr, 4, 3, 1, 1, 0, 0, 8), ERR_ARG);
    EXPECT_EQ(buf, pattern(12));
}

TEST(Cutimage, NoScratchInPlaceIsErrMemoryWithBufferUnchanged) {
    const Bytes before = pattern(12);
    Bytes buf = before;
    for (const std::uint32_t cut_width : {2u, 0u}) { // an empty cut still takes the scratch
        // A new fault for each pass, so that the first request of each call is the one that fails.
        veltharion::test::AllocationFault fault(1);
        EXPECT_EQ(cutimage(buf.data(), buf.data(), 4, 3, cut_width, 2, 1, 1, 8), ERR_MEMORY);
        EXPECT_TRUE(fault.fired());
        EXPECT_EQ(buf, before);
    }
    // A rejected argument comes before the request.
    veltharion::test::AllocationFault fault(1);
    // Left 3 plus width 2 is 5, past the source width of 4.
    EXPECT_EQ(cutimage(buf.data(), buf.data(), 4, 3, 2, 2, 3, 1, 8), ERR_ARG);
    EXPECT_FALSE(fault.fired());
}

} // namespace
