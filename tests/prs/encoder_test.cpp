// The test encoder must itself be right before other tests trust its streams.
#include "prs_encode.h"
#include "prs_reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using veltharion::prs_test::reference_decode;
using veltharion::prs_tools::prs_compress;
using veltharion::prs_tools::PrsBuilder;
using Bytes = std::vector<std::uint8_t>;

// The standard fixes the mt19937 sequence for a seed, so the same arguments give the same bytes on
// every platform. The cast keeps the low 8 bits.
Bytes noise(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(rng());
    }
    return out;
}

struct Shape {
    std::string name;
    Bytes data;
};

std::vector<Shape> shapes() {
    std::vector<Shape> s;
    s.push_back({"empty", {}});
    s.push_back({"single", {0x5A}});
    s.push_back({"two_equal", {7, 7}});
    s.push_back({"run_1000", Bytes(1000, 0xAB)});
    s.push_back({"noise_5000", noise(5000, 1)});
    Bytes periodic;
    for (int i = 0; i < 20000; ++i) {
        periodic.push_back(static_cast<std::uint8_t>("abcdefg"[i % 7]));
    }
    s.push_back({"periodic_7", periodic});
    // Repeats 8,192 and 8,193 bytes back: the edge of the window.
    Bytes far = noise(8192, 2);
    far.insert(far.end(), far.begin(), far.begin() + 300);
    // With 8,193 bytes of lead each repeated byte lies one beyond the farthest distance a copy can
    // encode, while 8,192 is still open to the compact form.
    Bytes far2 = noise(8193, 3);
    far2.insert(far2.end(), far2.begin(), far2.begin() + 300);
    s.push_back({"window_8192", far});
    s.push_back({"window_8193", far2});
    // Words of a screen-like picture: rows of slowly changing colour.
    Bytes picture;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 512; ++x) {
            // The sum peaks at 31 + 31 = 62, so the high byte is 0 throughout. Colours hold for 16
            // pixels (32 bytes), and 8 rows running are equal, which offers copies from 1,024
            // bytes back.
            const unsigned c = (x / 16 + y / 8) & 0x7FFF;
            picture.push_back(static_cast<std::uint8_t>(c >> 8));
            picture.push_back(static_cast<std::uint8_t>(c));
        }
    }
    s.push_back({"picture", picture});
    return s;
}

TEST(PrsEncoder, RoundTripsThroughTheReferenceDecoder) {
    for (const auto& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        const Bytes stream = prs_compress(shape.data);
        const auto r = reference_decode(stream);
        ASSERT_EQ(r.status, 0);
        // Equal lengths mean the decoder met the end marker exactly at the stream's end, with no
        // bytes left over.
        EXPECT_EQ(r.length, stream.size());
        EXPECT_EQ(r.size, shape.data.size());
        EXPECT_EQ(r.output, shape.data);
    }
}

TEST(PrsEncoder, CompressesRepetitiveDataWell) {
    EXPECT_EQ(prs_compress({}), (Bytes{0x02, 0x00, 0x00}));
    // One literal and 1,024 extended copies of up to 256 bytes take about 3,330 bytes. Compact
    // copies alone, at 9 bytes each, would need over 58,000, so the bound fails if long counts go
    // unused.
    EXPECT_LT(prs_compress(Bytes(262144, 0)).size(), 4000u);
}

TEST(PrsEncoder, UsesEveryCommandKind) {
    Bytes data = noise(3000, 5);
    for (int i = 0; i < 3000; ++i) {
        // The source is 3,000 back, too far for a short copy (256), so these repeats call for long
        // ones.
        data.push_back(data[static_cast<std::size_t>(i)]); // long repeats, far back
    }
    data.insert(data.end(), {1, 2, 9, 1, 2, 8, 3, 4, 5, 3, 4, 5}); // short repeats
    // Taken into its own vector because insert must not be given iterators into the vector it
    // grows. The source lies 2,912 back and the count is 7, which suits the compact form.
    const Bytes seven(data.begin() + 100, data.begin() + 107);
    data.insert(data.end(), seven.begin(), seven.end()); // a middling repeat
    const auto r = reference_decode(prs_compress(data));
    ASSERT_EQ(r.output, data);
    EXPECT_GT(r.literals, 0u);
    EXPECT_GT(r.short_copies, 0u);
    EXPECT_GT(r.compact_copies, 0u);
    EXPECT_GT(r.extended_copies, 0u);
}

TEST(PrsEncoder, RoundTripsANoisyScreen) {
    const Bytes screen = noise(262144, 4);
    EXPECT_EQ(reference_decode(prs_compress(screen)).output, screen);
}

// Streams with their bytes worked out by hand, written command by command:
// each command kind, a literal at bit 7 and every split of a copy's control
// bits across two control bytes.
TEST(PrsBuilder, ReproducesKnownStreams) {
    struct Case {
        const char* name;
        void (*build)(PrsBuilder&);
        Bytes stream;
    };
    // Control bits fill a byte from bit 0 up: 1 is a literal, 0 then 1 a long copy or the end, 0
    // then 0 a short copy with two count bits after it. Three literals and the end give 1, 1, 1,
    // 0, 1, which is 0x17.
    const Case cases[] = {
        {"end only", [](PrsBuilder& b) { b.end(); }, {0x02, 0x00, 0x00}},
        {"literals",
         [](PrsBuilder& b) {
             b.literal(0x41);
             b.literal(0x42);
             b.literal(0x43);
             b.end();
         },
         {0x17, 0x41, 0x42, 0x43, 0x00, 0x00}},
        {"compact long copy",
         [](PrsBuilder& b) {
             b.literal(0x41);
             // The word holds the negated distance in its upper 13 bits and the count less 2 in
             // the lower 3, low byte first: 0x1FFF << 3 | 7 is 0xFFFF.
             b.long_copy(1, 9);
             b.end();
         },
         {0x15, 0x41, 0xFF, 0xFF, 0x00, 0x00}},
        {"extended long copy",
         [](PrsBuilder& b) {
             b.literal(0x5A);
             // A count above 9 does not fit 3 bits, so they stay zero (0xFFF8) and a third byte
             // holds the count less 1, here 255.
             b.long_copy(1, 256);
             b.end();
         },
         {0x15, 0x5A, 0xF8, 0xFF, 0xFF, 0x00, 0x00}},
        {"extended count 1",
         [](PrsBuilder& b) {
             b.literal(0x5A);
             b.long_copy_extended(1, 1);
             b.end();
         },
         {0x15, 0x5A, 0xF8, 0xFF, 0x00, 0x00, 0x00}},
        {"short copy",
         [](PrsBuilder& b) {
             b.literal(0x41);
             b.literal(0x42);
             // The count less 2 goes out high bit first, here 1, 1, and the distance is one
             // negated byte, 0xFE.
             b.short_copy(2, 5);
             b.end();
         },
         {0xB3, 0x41, 0x42, 0xFE, 0x00, 0x00}},
        {"literal at bit 7",
         [](PrsBuilder& b) {
             for (std::uint8_t i = 1; i <= 8; ++i) {
                 b.literal(i);
             }
             // The second control byte is opened only when the end marker needs a bit, so it
             // follows the eighth literal's data.
             b.end();
         },
         {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x02, 0x00, 0x00}},
        {"long copy split 1+1",
         [](PrsBuilder& b) {
             for (std::uint8_t i = 1; i <= 7; ++i) {
                 b.literal(i);
             }
             // The copy's 0 takes bit 7 and its 1 opens 0x05, which comes before the copy's own
             // data bytes.
             b.long_copy(7, 4);
             b.end();
         },
         {0x7F, 1, 2, 3, 4, 5, 6, 7, 0x05, 0xCA, 0xFF, 0x00, 0x00}},
        {"short copy split 2+2",
         [](PrsBuilder& b) {
             for (std::uint8_t i = 1; i <= 6; ++i) {
                 b.literal(i);
             }
             b.short_copy(2, 3);
             b.end();
         },
         {0x3F, 1, 2, 3, 4, 5, 6, 0x0A, 0xFE, 0x00, 0x00}},
        {"short copy split 3+1",
         [](PrsBuilder& b) {
             for (std::uint8_t i = 1; i <= 5; ++i) {
                 b.literal(i);
             }
             // Count 4 is stored as bits 1, 0, and count 3 in the case above as 0, 1, so swapping
             // the two bits would fail both.
             b.short_copy(3, 4);
             b.literal(9);
             b.end();
         },
         {0x9F, 1, 2, 3, 4, 5, 0x0A, 0xFD, 0x09, 0x00, 0x00}},
        {"short copy split 1+3",
         [](PrsBuilder& b) {
             for (std::uint8_t i = 1; i <= 7; ++i) {
                 b.literal(i);
             }
             b.short_copy(1, 2);
             b.end();
         },
         {0x7F, 1, 2, 3, 4, 5, 6, 7, 0x10, 0xFF, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrsBuilder b;
        c.build(b);
        const Bytes expected = b.expected();
        const Bytes stream = b.finish();
        EXPECT_EQ(stream, c.stream);
        const auto r = reference_decode(stream);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.output, expected);
        EXPECT_EQ(r.length, stream.size());
    }
}

TEST(PrsBuilder, TracksPositionAndReferences) {
    PrsBuilder b;
    // A new builder counts as having a full control byte, so its first command opens one.
    EXPECT_EQ(b.bits_used(), 8u);
    b.literal(1);
    EXPECT_EQ(b.bits_used(), 1u);
    b.short_copy(2, 2); // reaches before the first byte
    EXPECT_FALSE(b.references_valid());
    EXPECT_EQ(b.produced(), 3u);
    EXPECT_EQ(b.bits_used(), 5u);
}

// Each call goes one past a single limit, with its other argument in range.
TEST(PrsBuilder, RejectsUnencodableCommands) {
    PrsBuilder b;
    EXPECT_THROW(b.short_copy(257, 2), std::invalid_argument);
    EXPECT_THROW(b.short_copy(1, 6), std::invalid_argument);
    EXPECT_THROW(b.long_copy_compact(8193, 3), std::invalid_argument);
    EXPECT_THROW(b.long_copy_compact(1, 10), std::invalid_argument);
    // Distance 8,192 is 0 in 13 bits, and with the extended form's zero count bits the word would
    // read as the end marker. Compact count bits are 1 to 7, so that form can reach 8,192.
    EXPECT_THROW(b.long_copy_extended(8192, 10), std::invalid_argument);
    EXPECT_THROW(b.long_copy_extended(1, 257), std::invalid_argument);
    EXPECT_THROW(b.long_copy(1, 0), std::invalid_argument);
}

} // namespace
