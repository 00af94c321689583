// check_prs and dec_prs against the stream format: known streams, bounds,
// error order, the size limit, and round trips from the test encoder.
#include "prs.h"
#include "prs_encode.h"
#include "prs_reference.h"
#include "screens.h"
#include "status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using veltharion::prs_test::reference_decode;
using veltharion::prs_tools::PrsBuilder;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t untouched = 0xDEADBEEF;

Bytes hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size() + 1; i += 3) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

Bytes repeat(std::size_t n, std::uint8_t v) {
    return Bytes(n, v);
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Scan {
    std::int32_t status;
    std::uint32_t length;
    std::uint32_t size;
};

// Scans the first `window` bytes of `stream`, copied to a heap block of
// exactly that size so that a read past the scan end is caught by ASan.
Scan scan(const Bytes& stream, std::size_t window) {
    const auto block = std::make_unique<std::uint8_t[]>(window);
    std::copy(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(window), block.get());
    Scan r{0, untouched, untouched};
    r.status = check_prs(block.get(), block.get() + window, &r.length, &r.size);
    return r;
}

// Decodes from a block of exactly `length` bytes into a block of exactly
// `size` bytes; both sizes are what check_prs reported.
Bytes decode(const Bytes& stream, std::uint32_t length, std::uint32_t size) {
    const auto src = std::make_unique<std::uint8_t[]>(length);
    std::copy(stream.begin(), stream.begin() + length, src.get());
    const auto dst = std::make_unique<std::uint8_t[]>(size);
    EXPECT_EQ(dec_prs(src.get(), dst.get()), 0);
    return Bytes(dst.get(), dst.get() + size);
}

// Scanner accepts the whole stream; decoder and reference give `expected`.
void expect_round_trip(const Bytes& stream, const Bytes& expected) {
    const Scan s = scan(stream, stream.size());
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.length, stream.size());
    ASSERT_EQ(s.size, expected.size());
    EXPECT_EQ(decode(stream, s.length, s.size), expected);
    EXPECT_EQ(reference_decode(stream).output, expected);
}

struct KnownStream {
    const char* stream;
    const char* decoded; // hex; with run_count > 0, one byte repeated that often
    std::size_t run_count;
    std::int32_t status;
    std::size_t window; // bytes of the stream inside the scan; 0 for all of them
    std::size_t length; // compressed length when accepted; 0 for all of the stream
};

// Short streams with their bytes worked out by hand: each command kind,
// overlapping copies, the largest count, a control byte of eight literals,
// copies split across two control bytes, then rejections at the edges.
const KnownStream known[] = {
    {"02 00 00", "", 0, 0, 0, 0},
    {"17 41 42 43 00 00", "41 42 43", 0, 0, 0, 0},
    {"15 41 FF FF 00 00", "41", 10, 0, 0, 0},
    {"B3 41 42 FE 00 00", "41 42 41 42 41 42 41", 0, 0, 0, 0},
    {"57 01 02 03 E9 FF 00 00", "01 02 03 01 02 03", 0, 0, 0, 0},
    {"15 5A F8 FF FF 00 00", "5A", 257, 0, 0, 0},
    {"15 5A F8 FF 00 00 00", "5A 5A", 0, 0, 0, 0},
    {"FF 01 02 03 04 05 06 07 08 02 00 00", "01 02 03 04 05 06 07 08", 0, 0, 0, 0},
    {"7F 01 02 03 04 05 06 07 05 CA FF 00 00", "01 02 03 04 05 06 07 01 02 03 04", 0, 0, 0, 0},
    {"3F 01 02 03 04 05 06 0A FE 00 00", "01 02 03 04 05 06 05 06 05", 0, 0, 0, 0},
    {"9F 01 02 03 04 05 0A FD 09 00 00", "01 02 03 04 05 03 04 05 03 09", 0, 0, 0, 0},
    {"7F 01 02 03 04 05 06 07 10 FF 00 00", "01 02 03 04 05 06 07 07 07", 0, 0, 0, 0},
    {"83 01 02 FE 00 00", "01 02 01 02", 0, 0, 0, 0},
    // Untaken bits of the end marker's control byte and bytes after it are ignored.
    {"FA 00 00 FF FF", "", 0, 0, 0, 3},
    {"15 01 F1 FF 00 00", "", 0, ERR_REFERENCE, 0, 0},
    {"15 01 F1 FF 00 00", "", 0, ERR_OVERRUN, 3, 0},
    {"41 01 FE 00 00", "", 0, ERR_REFERENCE, 0, 0},
    {"20 FF 00 00", "", 0, ERR_REFERENCE, 0, 0},
    // A bad distance is reported before the bytes missing after it.
    {"15 01 F1 FF", "", 0, ERR_REFERENCE, 0, 0},
    {"02 00 00", "", 0, ERR_OVERRUN, 2, 0},
};

Bytes expected_bytes(const KnownStream& k) {
    Bytes d = hex(k.decoded);
    if (k.run_count != 0) {
        d = repeat(k.run_count, d.at(0));
    }
    return d;
}

TEST(CheckPrs, KnownStreams) {
    for (const auto& k : known) {
        SCOPED_TRACE(testing::Message() << k.stream << " window " << k.window);
        const Bytes stream = hex(k.stream);
        const std::size_t window = k.window != 0 ? k.window : stream.size();
        const Scan s = scan(stream, window);
        const auto ref = reference_decode(std::span<const std::uint8_t>(stream.data(), window));
        ASSERT_EQ(s.status, k.status);
        EXPECT_EQ(ref.status, k.status);
        if (k.status != 0) {
            EXPECT_EQ(s.length, untouched);
            EXPECT_EQ(s.size, untouched);
            continue;
        }
        const Bytes expected = expected_bytes(k);
        ASSERT_EQ(s.length, k.length != 0 ? k.length : stream.size());
        ASSERT_EQ(s.size, expected.size());
        EXPECT_EQ(decode(stream, s.length, s.size), expected);
        EXPECT_EQ(ref.output, expected);
    }
}

// Every scan end short of the stream's end fails alike, whatever lies at and
// beyond it; every scan end at or past it gives the same success.
TEST(CheckPrs, ScanEndSweep) {
    std::vector<Bytes> streams;
    for (const auto& k : known) {
        if (k.status == 0 && k.window == 0) {
            streams.push_back(hex(k.stream));
        }
    }
    streams.push_back(veltharion::prs_tools::prs_compress(hex("01 02 03 01 02 03 01 02 09 09")));
    const Bytes tails[] = {repeat(40, 0x00), repeat(40, 0xFF), hex("02 00 00 15 01 F1 FF")};
    for (const Bytes& stream : streams) {
        const Scan whole = scan(stream, stream.size());
        ASSERT_EQ(whole.status, 0);
        for (const Bytes& tail : tails) {
            const Bytes padded = concat(stream, tail);
            for (std::size_t end = 0; end <= padded.size(); ++end) {
                SCOPED_TRACE(testing::Message() << "stream " << stream.size() << " end " << end);
                const Scan s = scan(padded, end);
                if (end < whole.length) {
                    EXPECT_EQ(s.status, ERR_OVERRUN);
                    EXPECT_EQ(s.length, untouched);
                    EXPECT_EQ(s.size, untouched);
                } else {
                    EXPECT_EQ(s.status, 0);
                    EXPECT_EQ(s.length, whole.length);
                    EXPECT_EQ(s.size, whole.size);
                }
            }
        }
    }
}

TEST(CheckPrs, NullAndReversedArguments) {
    const Bytes stream = hex("02 00 00");
    const std::uint8_t* p = stream.data();
    std::uint32_t length = untouched;
    std::uint32_t size = untouched;
    EXPECT_EQ(check_prs(nullptr, p + 3, &length, &size), ERR_ARG);
    EXPECT_EQ(check_prs(p, nullptr, &length, &size), ERR_ARG);
    EXPECT_EQ(check_prs(p + 2, p + 1, &length, &size), ERR_ARG);
    EXPECT_EQ(check_prs(p, p, &length, &size), ERR_OVERRUN);
    EXPECT_EQ(length, untouched);
    EXPECT_EQ(size, untouched);
    // Outputs are optional.
    EXPECT_EQ(check_prs(p, p + 3, nullptr, nullptr), 0);
    EXPECT_EQ(check_prs(p, p + 3, &length, nullptr), 0);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(check_prs(p, p + 3, nullptr, &size), 0);
    EXPECT_EQ(size, 0u);
}

TEST(DecPrs, NullArgumentsTouchNothing) {
    const Bytes stream = hex("15 41 FF FF 00 00");
    Bytes dst(16, 0xA5);
    EXPECT_EQ(dec_prs(nullptr, dst.data()), ERR_ARG);
    EXPECT_EQ(dec_prs(stream.data(), nullptr), ERR_ARG);
    EXPECT_EQ(dst, repeat(16, 0xA5));
}

TEST(DecPrs, WritesOnlyTheDecodedBytes) {
    const Bytes stream = hex("9F 01 02 03 04 05 0A FD 09 00 00 77 77");
    Bytes dst(32, 0xA5);
    ASSERT_EQ(dec_prs(stream.data(), dst.data()), 0);
    EXPECT_EQ(dst, concat(hex("01 02 03 04 05 03 04 05 03 09"), repeat(22, 0xA5)));
}

// Streams of exactly 1,073,741,824 bytes and of one byte more, made of long
// copies: about 13 MB of stream and no gigabyte of output.
TEST(CheckPrs, SizeLimit) {
    constexpr std::uint32_t limit = 0x40000000;
    PrsBuilder body(false);
    body.literal(7);
    while (body.produced() + 256 < limit) {
        body.long_copy(1, 256);
    }
    body.long_copy(1, static_cast<std::uint32_t>(limit - 1 - body.produced()));
    ASSERT_EQ(body.produced(), limit - 1);

    // Each ends in a valid end marker, so a scan that went on past the
    // limit would accept it.
    PrsBuilder exact = body;
    exact.long_copy_extended(1, 1);
    exact.end();
    PrsBuilder by_literal = body;
    by_literal.long_copy_extended(1, 1);
    by_literal.literal(8);
    by_literal.end();
    PrsBuilder by_copy = body;
    by_copy.short_copy(1, 2);
    by_copy.end();

    const Bytes stream = exact.finish();
    const Scan s = scan(stream, stream.size());
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.length, stream.size());
    EXPECT_EQ(s.size, limit);

    for (PrsBuilder* over : {&by_literal, &by_copy}) {
        SCOPED_TRACE(over == &by_copy ? "passed by a copy" : "passed by a literal");
        const Bytes bytes = over->finish();
        const Scan r = scan(bytes, bytes.size());
        EXPECT_EQ(r.status, ERR_OVERRUN);
        EXPECT_EQ(r.length, untouched);
        EXPECT_EQ(r.size, untouched);
    }
}

// Each command kind at each of the eight control bit positions, so every
// split of a copy across two control bytes is taken.
TEST(DecPrs, CommandsAtEveryBitPosition) {
    using Add = void (*)(PrsBuilder&);
    const std::pair<const char*, Add> commands[] = {
        {"literal", [](PrsBuilder& b) { b.literal(0xC3); }},
        {"compact 3 back 2", [](PrsBuilder& b) { b.long_copy_compact(2, 3); }},
        {"compact 9 back 8192", [](PrsBuilder& b) { b.long_copy_compact(8192, 9); }},
        {"extended 1 (C = 0)", [](PrsBuilder& b) { b.long_copy_extended(5, 1); }},
        {"extended 256 back 8191", [](PrsBuilder& b) { b.long_copy_extended(8191, 256); }},
        {"short 2 back 1", [](PrsBuilder& b) { b.short_copy(1, 2); }},
        {"short 3 back 256", [](PrsBuilder& b) { b.short_copy(256, 3); }},
        {"short 4 back 3", [](PrsBuilder& b) { b.short_copy(3, 4); }},
        {"short 5 back 2", [](PrsBuilder& b) { b.short_copy(2, 5); }},
    };
    std::mt19937 rng(7);
    for (const auto& [name, add] : commands) {
        for (unsigned pos = 0; pos < 8; ++pos) {
            SCOPED_TRACE(testing::Message() << name << " at bit " << pos);
            PrsBuilder b;
            // 8,192 bytes of history from extended copies over noise, then
            // literals up to the wanted bit position.
            for (int i = 0; i < 256; ++i) {
                b.literal(static_cast<std::uint8_t>(rng()));
            }
            while (b.produced() < 8192) {
                b.long_copy_extended(255, 256);
            }
            while (b.bits_used() % 8 != pos) {
                b.literal(static_cast<std::uint8_t>(rng()));
            }
            add(b);
            b.literal(0x11);
            add(b);
            b.end();
            const Bytes expected = b.expected();
            expect_round_trip(b.finish(), expected);
        }
    }
}

// A stream that has produced exactly `produced` bytes with its next command's
// first control bit at `phase` of its control byte: noise, extended copies
// of it, then literals and one copy to land on both.
PrsBuilder history_at(std::uint32_t produced, unsigned phase) {
    std::mt19937 rng(produced * 8 + phase);
    PrsBuilder b;
    for (int i = 0; i < 256; ++i) {
        b.literal(static_cast<std::uint8_t>(rng()));
    }
    constexpr std::uint32_t tail_bytes = 200; // made by the last literals and copy
    while (b.produced() + tail_bytes < produced) {
        b.long_copy_extended(255, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                      256, produced - tail_bytes - b.produced())));
    }
    // The extended copy takes 2 control bits, each literal 1.
    const unsigned literals = (phase + 16 - b.bits_used() % 8 - 2) % 8;
    for (unsigned i = 0; i < literals; ++i) {
        b.literal(static_cast<std::uint8_t>(rng()));
    }
    b.long_copy_extended(255, static_cast<std::uint32_t>(produced - b.produced()));
    return b;
}

// Until 8,192 bytes are produced the scanner tests each copy's distance
// against them; from there none can fail and the table scan takes over at the
// next control byte. Copies of each distance just inside and just outside
// what is produced on either side of that point, with the copy's first
// control bit at each position of its control byte, and enough stream after
// it that the fast scans are still running.
TEST(CheckPrs, DistanceTestsUntilTheTableScanTakesOver) {
    struct Case {
        std::uint32_t produced;
        std::uint32_t distance;
        std::int32_t status;
    };
    const Case cases[] = {
        {8190, 8191, ERR_REFERENCE},
        {8190, 8190, 0},
        {8191, 8192, ERR_REFERENCE},
        {8191, 8191, 0},
        {8192, 8192, 0},
        {8193, 8192, 0},
    };
    for (const Case& c : cases) {
        for (unsigned phase = 0; phase < 8; ++phase) {
            SCOPED_TRACE(testing::Message() << "produced " << c.produced << " distance "
                                            << c.distance << " at bit " << phase);
            PrsBuilder b = history_at(c.produced, phase);
            ASSERT_EQ(b.produced(), c.produced);
            ASSERT_EQ(b.bits_used() % 8, phase);
            b.long_copy_compact(c.distance, 3);
            for (int i = 0; i < 64; ++i) {
                b.literal(static_cast<std::uint8_t>(i));
            }
            b.end();
            const Bytes expected = b.expected();
            const Bytes stream = b.finish();
            const Scan s = scan(stream, stream.size());
            EXPECT_EQ(s.status, c.status);
            EXPECT_EQ(reference_decode(stream).status, c.status);
            if (s.status != c.status) {
                continue;
            }
            if (c.status != 0) {
                EXPECT_EQ(s.length, untouched);
                EXPECT_EQ(s.size, untouched);
                continue;
            }
            expect_round_trip(stream, expected);
        }
    }
}

// Every count at distances around the widths the decoder moves at once, so
// each copy path meets overlapping and plain moves of every length.
TEST(DecPrs, CopyDistanceCountSweep) {
    std::mt19937 rng(11);
    Bytes history(300);
    for (auto& v : history) {
        v = static_cast<std::uint8_t>(rng());
    }
    std::vector<std::uint32_t> distances;
    for (std::uint32_t d = 1; d <= 70; ++d) {
        distances.push_back(d);
    }
    for (const std::uint32_t d : {127u, 128u, 129u, 255u, 256u, 257u, 299u, 300u}) {
        distances.push_back(d);
    }
    for (const std::uint32_t d : distances) {
        for (std::uint32_t n = 1; n <= 256; ++n) {
            PrsBuilder b;
            for (const auto v : history) {
                b.literal(v);
            }
            if (n >= 2 && n <= 5 && d <= 256) {
                b.short_copy(d, n);
            }
            b.long_copy(d, n);
            b.end();
            const Bytes expected = b.expected();
            const Bytes stream = b.finish();
            const Scan s = scan(stream, stream.size());
            ASSERT_EQ(s.status, 0);
            ASSERT_EQ(s.size, expected.size());
            ASSERT_EQ(decode(stream, s.length, s.size), expected) << "d " << d << " n " << n;
        }
    }
}

// Random mixes of every command kind, long enough that the scanner's fast
// paths carry every command state across control bytes, then scan ends cut
// anywhere: all of it must agree with the builder and the reference.
TEST(CheckPrs, CommandMixesAndCuts) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        const auto pick = [&rng](std::uint32_t lo, std::uint32_t hi) {
            return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng);
        };
        PrsBuilder b;
        const std::uint32_t commands = 2000 + pick(0, 2000);
        for (std::uint32_t i = 0; i < commands; ++i) {
            const auto produced = static_cast<std::uint32_t>(b.produced());
            const std::uint32_t kind = produced == 0 ? 0 : pick(0, seed % 3 == 0 ? 9 : 5);
            const std::uint32_t far = produced < 8191 ? produced : 8191;
            switch (kind) {
            case 0:
            case 6:
            case 7:
            case 8:
            case 9:
                b.literal(static_cast<std::uint8_t>(rng()));
                break;
            case 1:
                b.short_copy(pick(1, produced < 256 ? produced : 256), pick(2, 5));
                break;
            case 2:
                b.long_copy_compact(pick(1, produced < 8192 ? produced : 8192), pick(3, 9));
                break;
            case 3:
                b.long_copy_extended(pick(1, far), pick(1, 256));
                break;
            case 4:
                b.long_copy_extended(pick(1, far), 1);
                break;
            default:
                b.long_copy_extended(pick(1, far), pick(200, 256));
                break;
            }
        }
        b.end();
        const Bytes expected = b.expected();
        Bytes stream = b.finish();
        const auto length = static_cast<std::uint32_t>(stream.size());
        stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0x15, 0x01});

        const Scan whole = scan(stream, stream.size());
        ASSERT_EQ(whole.status, 0);
        ASSERT_EQ(whole.length, length);
        ASSERT_EQ(whole.size, expected.size());
        EXPECT_EQ(decode(stream, whole.length, whole.size), expected);
        EXPECT_EQ(reference_decode(stream).output, expected);

        std::vector<std::size_t> ends;
        for (std::size_t e = length > 80 ? length - 80 : 0; e <= stream.size(); ++e) {
            ends.push_back(e);
        }
        for (int i = 0; i < 60; ++i) {
            ends.push_back(pick(0, length - 1));
        }
        for (const std::size_t e : ends) {
            const Scan s = scan(stream, e);
            if (e < length) {
                ASSERT_EQ(s.status, ERR_OVERRUN) << "end " << e;
                EXPECT_EQ(s.length, untouched);
            } else {
                ASSERT_EQ(s.status, 0) << "end " << e;
                EXPECT_EQ(s.length, length);
                EXPECT_EQ(s.size, expected.size());
            }
        }
    }
}

struct Shape {
    const char* name;
    Bytes data;
};

std::vector<Shape> shapes() {
    using veltharion::prs_tools::make_screen;
    using veltharion::prs_tools::ScreenKind;
    std::mt19937 rng(3);
    Bytes noise(20000);
    for (auto& v : noise) {
        v = static_cast<std::uint8_t>(rng());
    }
    Bytes periodic;
    for (int i = 0; i < 10000; ++i) {
        periodic.push_back(static_cast<std::uint8_t>(i % 13 * 17));
    }
    return {
        {"empty", {}},
        {"single byte", {0x42}},
        {"run", repeat(5000, 0x33)},
        {"noise", noise},
        {"periodic", periodic},
        {"smooth screen", make_screen(ScreenKind::smooth)},
        {"noisy screen", make_screen(ScreenKind::noisy)},
        {"random screen", make_screen(ScreenKind::random)},
        {"flat screen", make_screen(ScreenKind::flat)},
    };
}

TEST(Prs, EncoderRoundTrips) {
    for (const auto& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        expect_round_trip(veltharion::prs_tools::prs_compress(shape.data), shape.data);
    }
}

} // namespace
