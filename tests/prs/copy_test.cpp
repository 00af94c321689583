// The decoder's byte moves on their own, each against a byte-at-a-time loop.
// Every case runs twice: in heap blocks of exactly the bytes it may touch, so
// that ASan sees a read or write past either end, and between guard bytes,
// so that a stray write shows in every build.
#include "copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t guard = 32;
constexpr std::uint8_t guard_byte = 0xA5;

// Bytes that differ from their neighbours and from the guard byte.
Bytes history(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 37 + 11 + i / 251);
        b[i] = v != guard_byte ? v : 0x5A;
    }
    return b;
}

// History then n bytes, each the byte d before it, taken in increasing order.
Bytes expected_copy(const Bytes& before, std::uint32_t d, std::uint32_t n) {
    Bytes out = before;
    for (std::uint32_t i = 0; i < n; ++i) {
        out.push_back(out[out.size() - d]);
    }
    return out;
}

// copy_back of n bytes from d back, with exactly d bytes of history: the
// source starts at the first byte of the block and the copy ends at its last.
Bytes copy_in_exact_block(const Bytes& before, std::uint32_t d, std::uint32_t n) {
    const std::size_t size = before.size() + n;
    const auto block = std::make_unique<std::uint8_t[]>(size);
    std::copy(before.begin(), before.end(), block.get());
    veltharion::prs::copy_back(block.get() + before.size(), d, n);
    return Bytes(block.get(), block.get() + size);
}

// The same between guard bytes; returns history, copy and both guards.
// Blocks are made at their full size: growing them by insert gives MinGW's
// g++ 12 at -O3 a false -Warray-bounds.
Bytes copy_between_guards(const Bytes& before, std::uint32_t d, std::uint32_t n) {
    Bytes block(guard + before.size() + n + guard, guard_byte);
    std::copy(before.begin(), before.end(), block.begin() + guard);
    veltharion::prs::copy_back(block.data() + guard + before.size(), d, n);
    return block;
}

Bytes guarded(const Bytes& inner) {
    Bytes b(guard + inner.size() + guard, guard_byte);
    std::copy(inner.begin(), inner.end(), b.begin() + guard);
    return b;
}

// Distances 1 and 2, every distance below 16 (the periodic stores, with d
// dividing 16 or not), around 16, 32 and 64 (the widths of the plain moves)
// and up to the largest; with every count a copy can have, each meets
// distances below, equal to and above its count.
TEST(CopyBack, MatchesByteAtATimeCopy) {
    std::vector<std::uint32_t> distances;
    for (std::uint32_t d = 1; d <= 34; ++d) {
        distances.push_back(d);
    }
    for (const std::uint32_t d :
         {47u, 48u, 63u, 64u, 65u, 127u, 128u, 129u, 255u, 256u, 257u, 8191u, 8192u}) {
        distances.push_back(d);
    }
    for (const std::uint32_t d : distances) {
        const Bytes before = history(d);
        for (std::uint32_t n = 1; n <= 256; ++n) {
            const Bytes want = expected_copy(before, d, n);
            ASSERT_EQ(copy_in_exact_block(before, d, n), want) << "d " << d << " n " << n;
            ASSERT_EQ(copy_between_guards(before, d, n), guarded(want)) << "d " << d << " n " << n;
        }
    }
}

// A copy after a longer history reads only the d bytes before it, and its
// result repeats them, not the bytes further back.
TEST(CopyBack, ReadsOnlyTheLastDistanceBytes) {
    const Bytes before = history(300);
    for (const std::uint32_t d : {1u, 2u, 3u, 7u, 16u, 17u, 100u}) {
        for (const std::uint32_t n : {1u, 5u, 16u, 40u, 200u}) {
            ASSERT_EQ(copy_in_exact_block(before, d, n), expected_copy(before, d, n))
                << "d " << d << " n " << n;
        }
    }
}

using Move = void (*)(std::uint8_t*, const std::uint8_t*, std::uint32_t);

// The fixed-shape moves between separate blocks, at every length they take.
TEST(ShortMoves, MoveExactlyTheirLength) {
    struct Case {
        const char* name;
        Move move;
        std::uint32_t lo, hi;
    };
    const Case cases[] = {
        {"move_upto16", veltharion::prs::move_upto16, 1, 16},
        {"move_2to10", veltharion::prs::move_2to10, 2, 10},
        {"move_1to8", veltharion::prs::move_1to8, 1, 8},
        {"move16",
         [](std::uint8_t* d, const std::uint8_t* s, std::uint32_t) {
             veltharion::prs::move16(d, s);
         },
         16, 16},
    };
    for (const Case& c : cases) {
        for (std::uint32_t n = c.lo; n <= c.hi; ++n) {
            SCOPED_TRACE(testing::Message() << c.name << " n " << n);
            const Bytes src = history(n);
            const auto exact_src = std::make_unique<std::uint8_t[]>(n);
            const auto exact_dst = std::make_unique<std::uint8_t[]>(n);
            std::copy(src.begin(), src.end(), exact_src.get());
            c.move(exact_dst.get(), exact_src.get(), n);
            EXPECT_EQ(Bytes(exact_dst.get(), exact_dst.get() + n), src);

            Bytes dst(n + 2 * guard, guard_byte);
            c.move(dst.data() + guard, src.data(), n);
            EXPECT_EQ(dst, guarded(src));
        }
    }
}

} // namespace
