// prs_compress and prs_compress_fit against a plain exhaustive search over
// every parse, written here from the command table alone: the shortest
// length, the set of lengths that can be made, and every stream they write
// read back by check_prs and dec_prs.
#include "compress.h"
#include "prs.h"
#include "prs_encode.h"
#include "screens.h"
#include "status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The stream is accepted with its own length and the input's size, and
// decodes into a buffer of exactly that size to the input.
void expect_decodes(const Bytes& stream, const Bytes& input, const std::string& what) {
    SCOPED_TRACE(what);
    const auto src = std::make_unique<std::uint8_t[]>(stream.size());
    std::copy(stream.begin(), stream.end(), src.get());
    std::uint32_t length = 0;
    std::uint32_t size = 0;
    ASSERT_EQ(check_prs(src.get(), src.get() + stream.size(), &length, &size), 0);
    ASSERT_EQ(length, stream.size());
    ASSERT_EQ(size, input.size());
    const auto dst = std::make_unique<std::uint8_t[]>(input.size());
    ASSERT_EQ(dec_prs(src.get(), dst.get()), 0);
    EXPECT_TRUE(std::equal(input.begin(), input.end(), dst.get()));
}

// ---- The exhaustive search --------------------------------------------------

// Control bytes that `bits` control bits open from `phase` bits used in the
// current control byte, walked bit by bit: a bit with none left opens one.
int bits_cost(int phase, int bits, int* phase_after) {
    int opened = 0;
    for (int i = 0; i < bits; ++i) {
        if (phase == 0) {
            ++opened;
        }
        phase = (phase + 1) % 8;
    }
    *phase_after = phase;
    return opened;
}

// One command shape: control bits and data bytes.
struct Cmd {
    int bits;
    int bytes;
};
constexpr Cmd literal = {1, 1};
constexpr Cmd short_cmd = {4, 1};
constexpr Cmd compact_cmd = {2, 2};
constexpr Cmd extended_cmd = {2, 3};

// Which commands can encode input[pos, pos + count), found by trying every
// distance and every count.
struct Options {
    std::array<bool, 257> short_copy{}, compact{}, extended{};
};

Options commands_at(const Bytes& in, std::size_t pos) {
    Options o;
    const std::size_t left = in.size() - pos;
    for (std::size_t d = 1; d <= pos && d <= 8192; ++d) {
        for (std::size_t count = 1; count <= 256 && count <= left; ++count) {
            if (in[pos + count - 1] != in[pos + count - 1 - d]) {
                break;
            }
            o.short_copy[count] = o.short_copy[count] || (d <= 256 && count >= 2 && count <= 5);
            o.compact[count] = o.compact[count] || (count >= 3 && count <= 9);
            o.extended[count] = o.extended[count] || d <= 8191;
        }
    }
    return o;
}

// Calls f(count, shape) for every command at pos.
template <class F> void each_command(const Options& o, F&& f) {
    f(std::size_t{1}, literal);
    for (std::size_t count = 1; count <= 256; ++count) {
        if (o.short_copy[count]) {
            f(count, short_cmd);
        }
        if (o.compact[count]) {
            f(count, compact_cmd);
        }
        if (o.extended[count]) {
            f(count, extended_cmd);
        }
    }
}

// A control-bit phase (0 to 7) as an index.
constexpr std::size_t phase(int p) {
    return static_cast<std::size_t>(p);
}

// Fewest bytes of a stream for `in`, end marker included, memoised on
// position and phase.
int exhaustive_min(const Bytes& in) {
    const std::size_t n = in.size();
    std::vector<std::array<int, 8>> best(n + 1);
    for (int p = 0; p < 8; ++p) {
        int p2 = 0;
        best[n][phase(p)] = 2 + bits_cost(p, 2, &p2); // end marker
    }
    for (std::size_t pos = n; pos-- > 0;) {
        const Options o = commands_at(in, pos);
        for (int p = 0; p < 8; ++p) {
            int b = 1 << 30;
            each_command(o, [&](std::size_t count, Cmd c) {
                int p2 = 0;
                const int here = c.bytes + bits_cost(p, c.bits, &p2);
                b = std::min(b, here + best[pos + count][phase(p2)]);
            });
            best[pos][phase(p)] = b;
        }
    }
    return best[0][0];
}

// Every stream length below `max_length` that can be made for `in`.
std::vector<bool> exhaustive_lengths(const Bytes& in, std::size_t max_length = 64) {
    const std::size_t n = in.size();
    std::vector<std::array<std::vector<bool>, 8>> sets(n + 1);
    for (int p = 0; p < 8; ++p) {
        int p2 = 0;
        sets[n][phase(p)].assign(max_length, false);
        sets[n][phase(p)][static_cast<std::size_t>(2 + bits_cost(p, 2, &p2))] = true;
    }
    for (std::size_t pos = n; pos-- > 0;) {
        const Options o = commands_at(in, pos);
        for (int p = 0; p < 8; ++p) {
            std::vector<bool> s(max_length, false);
            each_command(o, [&](std::size_t count, Cmd c) {
                int p2 = 0;
                const auto here = static_cast<std::size_t>(c.bytes + bits_cost(p, c.bits, &p2));
                for (std::size_t v = 0; v + here < max_length; ++v) {
                    if (sets[pos + count][phase(p2)][v]) {
                        s[v + here] = true;
                    }
                }
            });
            sets[pos][phase(p)] = s;
        }
    }
    return sets[0][0];
}

// ---- Inputs -------------------------------------------------------------------

// Random bytes with repeats: runs, copies from near and far, over a small or
// a full alphabet, so that every kind and count of copy is worth taking.
Bytes repetitive(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const auto alphabet = static_cast<unsigned>(2 + rng() % 255);
    Bytes out;
    while (out.size() < n) {
        const unsigned what = rng() % 4; // literals, a run, a short or a long repeat
        if (what == 0 || out.empty()) {
            const std::size_t k = 1 + rng() % 6;
            for (std::size_t i = 0; i < k; ++i) {
                out.push_back(static_cast<std::uint8_t>(rng() % alphabet));
            }
        } else if (what == 1) {
            out.insert(out.end(), 1 + rng() % 40, out.back());
        } else {
            const std::size_t dist = 1 + rng() % out.size();
            // Counts at the edges of the commands' ranges come often.
            constexpr std::size_t edges[] = {9, 10, 11, 255, 256, 257};
            const std::size_t count = what == 2   ? 1 + rng() % 6
                                      : rng() % 2 ? edges[rng() % 6]
                                                  : 1 + rng() % 300;
            for (std::size_t i = 0; i < count; ++i) {
                out.push_back(out[out.size() - dist]);
            }
        }
    }
    out.resize(n);
    return out;
}

Bytes compress(const Bytes& in) {
    Bytes out;
    EXPECT_EQ(prs_compress(in.data(), in.size(), out), 0);
    return out;
}

// ---- Shortest streams ----------------------------------------------------------

// The next input over {0, 1, 2} in counting order; false after the last.
bool next_input(Bytes& in) {
    for (std::uint8_t& digit : in) {
        if (++digit < 3) {
            return true;
        }
        digit = 0;
    }
    return false;
}

// Every input of up to 7 bytes over {0, 1, 2}.
TEST(PrsCompress, MatchesExhaustiveSearchOnAllShortInputs) {
    for (std::size_t n = 0; n <= 7; ++n) {
        Bytes in(n, 0);
        while (true) {
            const Bytes s = compress(in);
            const std::string what = "length " + std::to_string(n);
            ASSERT_EQ(s.size(), static_cast<std::size_t>(exhaustive_min(in))) << what;
            expect_decodes(s, in, what);
            if (!next_input(in)) {
                break;
            }
        }
    }
}

TEST(PrsCompress, MatchesExhaustiveSearchOnRandomInputs) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        const Bytes in = repetitive(20 + seed * 7, seed);
        const Bytes s = compress(in);
        ASSERT_EQ(s.size(), static_cast<std::size_t>(exhaustive_min(in))) << "seed " << seed;
        expect_decodes(s, in, "seed " + std::to_string(seed));
    }
}

// Repeats at the edges of the windows: 256 back (short copies), 8,191 back
// (extended counts) and 8,192 back (compact counts only), after enough bytes
// for the compressor's full-size match tables, and after exactly 8,192, so
// that the first repeat starts where a copy from 8,192 back first can.
TEST(PrsCompress, MatchesExhaustiveSearchAtWindowEdges) {
    for (const std::size_t lead : {std::size_t{40000}, std::size_t{8192}}) {
        std::mt19937 rng(7);
        Bytes in(lead);
        for (auto& b : in) {
            b = static_cast<std::uint8_t>(rng());
        }
        for (std::size_t back : {8192u, 8191u, 256u, 257u, 8192u}) {
            const std::size_t count = 3 + rng() % 20;
            for (std::size_t i = 0; i < count; ++i) {
                in.push_back(in[in.size() - back]);
            }
            in.push_back(static_cast<std::uint8_t>(rng()));
        }
        const std::string what = "window edges after " + std::to_string(lead);
        const Bytes s = compress(in);
        EXPECT_EQ(s.size(), static_cast<std::size_t>(exhaustive_min(in))) << what;
        expect_decodes(s, in, what);
    }
}

// One repeat after noise, for every count where the cheapest command
// changes, from near and from far, with the noise's literals leaving every
// phase in turn: a command one control bit shorter saves a byte only at the
// right phase.
TEST(PrsCompress, MatchesExhaustiveSearchAtCountEdgesInEveryPhase) {
    std::mt19937 rng(11);
    for (std::size_t lead = 290; lead < 298; ++lead) {
        for (std::size_t back : {200u, 290u}) {
            for (std::size_t count : {2u, 3u, 5u, 6u, 9u, 10u, 11u, 256u, 257u}) {
                Bytes in(lead);
                for (auto& b : in) {
                    b = static_cast<std::uint8_t>(rng());
                }
                for (std::size_t i = 0; i < count; ++i) {
                    in.push_back(in[in.size() - back]);
                }
                const std::string what = "lead " + std::to_string(lead) + " back " +
                                         std::to_string(back) + " count " + std::to_string(count);
                const Bytes s = compress(in);
                ASSERT_EQ(s.size(), static_cast<std::size_t>(exhaustive_min(in))) << what;
                expect_decodes(s, in, what);
            }
        }
    }
}

// The bench screens: never longer than the test encoder's streams.
TEST(PrsCompress, ScreensNoLongerThanTestEncoder) {
    using veltharion::prs_tools::ScreenKind;
    for (ScreenKind kind :
         {ScreenKind::smooth, ScreenKind::noisy, ScreenKind::random, ScreenKind::flat}) {
        const Bytes screen = veltharion::prs_tools::make_screen(kind);
        const Bytes ours = compress(screen);
        const Bytes theirs = veltharion::prs_tools::prs_compress(screen);
        EXPECT_LE(ours.size(), theirs.size()) << static_cast<int>(kind);
        expect_decodes(ours, screen, "screen " + std::to_string(static_cast<int>(kind)));
    }
}

TEST(PrsCompress, RejectsBadArguments) {
    Bytes out{1, 2, 3};
    EXPECT_EQ(prs_compress(nullptr, 1, out), ERR_ARG);
    EXPECT_TRUE(out.empty());
    const std::uint8_t byte = 0;
    EXPECT_EQ(prs_compress(&byte, std::size_t{0x40000001}, out), ERR_ARG);
    EXPECT_EQ(prs_compress(nullptr, 0, out), 0);
    EXPECT_EQ(out, (Bytes{0x02, 0x00, 0x00}));
}

// ---- Streams of a chosen length -------------------------------------------------

// Every input of up to 6 bytes over {0, 1, 2}: fitting succeeds exactly for
// the lengths the exhaustive search can make.
TEST(PrsCompressFit, MakesExactlyTheReachableLengths) {
    for (std::size_t n = 0; n <= 6; ++n) {
        Bytes in(n, 0);
        while (true) {
            const std::vector<bool> can = exhaustive_lengths(in);
            const auto first =
                static_cast<std::size_t>(std::find(can.begin(), can.end(), true) - can.begin());
            const auto last = static_cast<std::size_t>(
                can.rend() - std::find(can.rbegin(), can.rend(), true) - 1);
            for (std::size_t target = 0; target <= last + 2; ++target) {
                const std::string what =
                    "length " + std::to_string(n) + " target " + std::to_string(target);
                Bytes out{9};
                std::size_t lo = 0;
                std::size_t hi = 0;
                const std::int32_t status =
                    prs_compress_fit(in.data(), in.size(), target, out, &lo, &hi);
                ASSERT_EQ(lo, first) << what;
                ASSERT_EQ(hi, last) << what;
                if (target < can.size() && can[target]) {
                    ASSERT_EQ(status, 0) << what;
                    ASSERT_EQ(out.size(), target) << what;
                    expect_decodes(out, in, what);
                } else {
                    ASSERT_EQ(status, ERR_ARG) << what;
                    ASSERT_TRUE(out.empty()) << what;
                }
            }
            if (!next_input(in)) {
                break;
            }
        }
    }
}

TEST(PrsCompressFit, EveryTargetUpToMinimumPlus64) {
    for (std::uint32_t seed = 100; seed < 112; ++seed) {
        const Bytes in = repetitive(100 + (seed % 4) * 60, seed);
        std::size_t lo = 0;
        std::size_t hi = 0;
        Bytes out;
        ASSERT_EQ(prs_compress_fit(in.data(), in.size(), 0, out, &lo, &hi), ERR_ARG);
        EXPECT_EQ(lo, compress(in).size());
        for (std::size_t target = lo; target <= lo + 64; ++target) {
            const std::string what =
                "seed " + std::to_string(seed) + " target +" + std::to_string(target - lo);
            ASSERT_EQ(prs_compress_fit(in.data(), in.size(), target, out, nullptr, nullptr), 0)
                << what;
            ASSERT_EQ(out.size(), target) << what;
            expect_decodes(out, in, what);
        }
    }
}

TEST(PrsCompressFit, LimitCases) {
    struct Case {
        const char* name;
        Bytes in;
        std::size_t target;
        std::int32_t status;
        std::size_t lo, hi;
    };
    const Case cases[] = {
        {"empty", {}, 3, 0, 3, 3},
        {"empty, one more", {}, 4, ERR_ARG, 3, 3},
        {"one byte", {0x41}, 4, 0, 4, 4},
        {"one byte, one less", {0x41}, 3, ERR_ARG, 4, 4},
        {"two equal bytes, minimum", {0x41, 0x41}, 5, 0, 5, 7},
        {"two equal bytes, the gap", {0x41, 0x41}, 6, ERR_ARG, 5, 7},
        {"two equal bytes, maximum", {0x41, 0x41}, 7, 0, 5, 7},
        {"two equal bytes, past the maximum", {0x41, 0x41}, 8, ERR_ARG, 5, 7},
    };
    for (const Case& c : cases) {
        Bytes out{1};
        std::size_t lo = 0;
        std::size_t hi = 0;
        EXPECT_EQ(prs_compress_fit(c.in.data(), c.in.size(), c.target, out, &lo, &hi), c.status)
            << c.name;
        EXPECT_EQ(lo, c.lo) << c.name;
        EXPECT_EQ(hi, c.hi) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(out.size(), c.target) << c.name;
            expect_decodes(out, c.in, c.name);
        } else {
            EXPECT_TRUE(out.empty()) << c.name;
        }
    }
}

// Every length from the shortest to the longest on random inputs of some
// dozens of bytes, against the exhaustive search: fitting succeeds exactly
// for the lengths it can make, up to the longest and its gaps.
TEST(PrsCompressFit, EveryReachableLengthOnRandomInputs) {
    for (std::uint32_t seed = 200; seed < 224; ++seed) {
        const Bytes in = repetitive(10 + (seed * 13) % 50, seed);
        const std::vector<bool> can = exhaustive_lengths(in, 4 * in.size() + 16);
        std::size_t lo = 0;
        std::size_t hi = 0;
        Bytes out;
        ASSERT_EQ(prs_compress_fit(in.data(), in.size(), 0, out, &lo, &hi), ERR_ARG);
        for (std::size_t target = lo; target <= hi + 1; ++target) {
            const std::string what =
                "seed " + std::to_string(seed) + " target " + std::to_string(target);
            const std::int32_t status =
                prs_compress_fit(in.data(), in.size(), target, out, nullptr, nullptr);
            if (target < can.size() && can[target]) {
                ASSERT_EQ(status, 0) << what;
                ASSERT_EQ(out.size(), target) << what;
                expect_decodes(out, in, what);
            } else {
                ASSERT_EQ(status, ERR_ARG) << what;
            }
        }
    }
}

// A byte whose only earlier occurrence is 8,191 back is an extended copy of
// count 1 in the longest stream, and that stream can be made; 8,192 back
// it is a literal.
TEST(PrsCompressFit, LongestStreamCountsAByteRecurring8191Back) {
    constexpr std::uint8_t once_byte = 0xA5;
    for (const std::size_t back : {std::size_t{8191}, std::size_t{8192}}) {
        const std::string what = "back " + std::to_string(back);
        std::mt19937 rng(3);
        // once_byte at both ends, other bytes between.
        Bytes in(back + 1, once_byte);
        for (std::size_t i = 1; i < back; ++i) {
            do {
                in[i] = static_cast<std::uint8_t>(rng());
            } while (in[i] == once_byte);
        }
        // The longest stream by its definition: each byte alone, an extended
        // copy (2 bits, 3 bytes) when it occurred within 8,191 bytes back.
        std::size_t bits = 2;
        std::size_t bytes = 2;
        for (std::size_t pos = 0; pos < in.size(); ++pos) {
            bool recurs = false;
            for (std::size_t d = 1; d <= 8191 && d <= pos && !recurs; ++d) {
                recurs = in[pos - d] == in[pos];
            }
            bits += recurs ? 2 : 1;
            bytes += recurs ? 3 : 1;
        }
        const std::size_t longest = (bits + 7) / 8 + bytes;
        std::size_t lo = 0;
        std::size_t hi = 0;
        Bytes out;
        ASSERT_EQ(prs_compress_fit(in.data(), in.size(), longest, out, &lo, &hi), 0) << what;
        EXPECT_EQ(hi, longest) << what;
        EXPECT_EQ(out.size(), longest) << what;
        expect_decodes(out, in, what);
    }
}

// A screen far above its shortest stream, up to its longest: made in the
// memory of any other fit, never refused for want of it.
TEST(PrsCompressFit, FarAboveTheShortest) {
    const Bytes screen =
        veltharion::prs_tools::make_screen(veltharion::prs_tools::ScreenKind::noisy);
    std::size_t lo = 0;
    std::size_t hi = 0;
    Bytes out{1};
    EXPECT_EQ(prs_compress_fit(screen.data(), screen.size(), 0, out, &lo, &hi), ERR_ARG);
    ASSERT_LT(lo + 4096, hi);
    for (const std::size_t target : {lo + 960, lo + 4096, (lo + hi) / 2, hi - 5, hi}) {
        ASSERT_EQ(prs_compress_fit(screen.data(), screen.size(), target, out, nullptr, nullptr), 0)
            << target - lo;
        ASSERT_EQ(out.size(), target);
        expect_decodes(out, screen, "screen +" + std::to_string(target - lo));
    }
    EXPECT_EQ(prs_compress_fit(screen.data(), screen.size(), hi + 1, out, nullptr, nullptr),
              ERR_ARG);
    EXPECT_TRUE(out.empty());

    // A null input is refused before anything.
    lo = hi = 77;
    EXPECT_EQ(prs_compress_fit(nullptr, 5, 10, out, &lo, &hi), ERR_ARG);
    EXPECT_EQ(lo, 77u);
    EXPECT_EQ(hi, 77u);
}

} // namespace
