// apply_vcdiff: the semantics of each instruction and address mode on
// crafted windows, hostile patches refused with their reason, the writer's
// patches applied back, and a 700 MB source read piece by piece.
#include "iso_sectors.h"
#include "vcdiff.h"
#include "vcdiff_apply.h"
#include "vcdiff_craft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using veltharion::PatchLimits;
using veltharion::PatchResult;
using veltharion::PatchStatus;
using namespace veltharion::test;

Bytes bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

// The value of each digit is its own index in hex, so expected targets can be read off the
// addresses: a COPY of 4 from address 10 gives "ABCD". With the whole source as segment, the
// target's first byte has address 16.
const Bytes source16 = bytes_of("0123456789ABCDEF");

std::uint32_t adler_of(const std::string& s) {
    const Bytes b = bytes_of(s);
    return veltharion::adler32(b);
}

// Indicator 1 gives the window a source segment, by default the whole of source16. COPY addresses
// count from the segment's start, not the source's: with size 6 at 8, address 1 is source byte 9.
// The target size is taken as given and not worked out from the parts, so a test can make the two
// disagree.
CraftedWindow from_source(std::uint64_t target_size, Instructions parts,
                          std::uint64_t segment_size = 16, std::uint64_t segment_at = 0) {
    CraftedWindow w;
    w.indicator = 1;
    w.segment_size = segment_size;
    w.segment_at = segment_at;
    w.target_size = target_size;
    w.parts = std::move(parts);
    return w;
}

// With the indicator left at 0 there is no source segment, so address 0 is the first byte of the
// window's own target and a COPY can only repeat what the window has already made.
CraftedWindow alone(std::uint64_t target_size, Instructions parts) {
    CraftedWindow w;
    w.target_size = target_size;
    w.parts = std::move(parts);
    return w;
}

// The bit is ORed in, so a window with a source segment keeps it. The sum is stored as given and
// not computed, which lets a test pass a wrong one.
CraftedWindow with_adler(CraftedWindow w, std::uint32_t adler) {
    w.indicator |= 4;
    w.adler = adler;
    return w;
}

// Runs the in-memory form of apply_vcdiff and returns whatever ended up in the target, also after
// a refusal. The full result is handed back only to callers that pass a pointer for it.
std::string patched(const Bytes& patch, PatchResult* result = nullptr,
                    const Bytes& source = source16, const PatchLimits& limits = {}) {
    Bytes target;
    const PatchResult r = veltharion::apply_vcdiff(source, patch, target, limits);
    if (result != nullptr) {
        *result = r;
    }
    // Holds for each patch that goes through this helper: success comes with an empty message and
    // a refusal always has one.
    EXPECT_EQ(r.status == PatchStatus::ok, r.message.empty()) << r.message;
    return {target.begin(), target.end()};
}

// ---- What each instruction and address mode makes

struct Good {
    // Becomes the name of the generated test, so it has to be unique in its table and made of
    // letters, digits and underscores only, as GoogleTest demands.
    const char* name;
    std::vector<CraftedWindow> windows;
    std::string target;
};

class DecodeTest : public testing::TestWithParam<Good> {};

TEST_P(DecodeTest, GivesTheTarget) {
    const Good& g = GetParam();
    PatchResult r;
    EXPECT_EQ(patched(crafted_patch(g.windows), &r), g.target);
    EXPECT_EQ(r.status, PatchStatus::ok) << r.message;
    // Windows of no bytes count as well: "empty_window" expects one window and zero target bytes,
    // "no_window" expects none of either.
    EXPECT_EQ(r.windows, g.windows.size());
    EXPECT_EQ(r.target_bytes, g.target.size());
}

// The Instructions builder emits one instruction per code, so a code that holds a pair has to be
// set by hand. Both halves draw on their own section: the ADD takes 'x' from data, the COPY takes
// address 0, and the result is "x0123".
Instructions two_halves() {
    Instructions i;
    i.inst = {163}; // ADD 1, then COPY 4 in mode 0
    i.data = {'x'};
    i.addr = {0};
    return i;
}

// Addresses are worked out from the position, which starts at the segment's size. In "copy_here"
// the ADD moves it from 16 to 18, and 17 back from there is address 1, so "1234" follows "xy". In
// "near_slots" address 2 goes into slot 0; mode 2 adds 4 to it, giving 6, which goes into slot 1;
// mode 3 adds 0 to that and copies "6789" again. In "caches_empty_again_in_each_window" the second
// window's same slot 10 yields 0 and not the 10 left by the first, hence "0123".
INSTANTIATE_TEST_SUITE_P(
    Instructions, DecodeTest,
    testing::Values(
        Good{"add", {alone(3, Instructions().add(bytes_of("abc")))}, "abc"},
        Good{"add_of_18_with_its_size_following",
             {alone(18, Instructions().add(Bytes(18, 'q')))},
             std::string(18, 'q')},
        Good{"run", {alone(5, Instructions().run(5, 'z'))}, "zzzzz"},
        Good{"copy_self", {from_source(4, Instructions().copy(4, 0, 3))}, "3456"},
        Good{"copy_of_3_with_its_size_following",
             {from_source(3, Instructions().copy(3, 0, 13))},
             "DEF"},
        Good{"copy_overlapping_its_output",
             {alone(8, Instructions().add(bytes_of("ab")).copy(6, 1, 2))},
             "abababab"},
        Good{"copy_here",
             {from_source(6, Instructions().add(bytes_of("xy")).copy(4, 1, 17))},
             "xy1234"},
        Good{"near_slots",
             {from_source(12, Instructions().copy(4, 0, 2).copy(4, 2, 4).copy(4, 3, 0))},
             "234567896789"},
        Good{"near_slot_wrapping_after_four",
             {from_source(24, Instructions()
                                  .copy(4, 0, 0)
                                  .copy(4, 0, 1)
                                  .copy(4, 0, 2)
                                  .copy(4, 0, 3)
                                  .copy(4, 0, 8)    // into slot 0 again
                                  .copy(4, 2, 1))}, // slot 0 + 1
             "012312342345345689AB9ABC"},
        Good{"same_slot",
             {from_source(8, Instructions().copy(4, 0, 10).copy(4, 6, 10))},
             "ABCDABCD"},
        Good{"caches_empty_again_in_each_window",
             {from_source(4, Instructions().copy(4, 0, 10)),
              from_source(8, Instructions().copy(4, 6, 10).copy(4, 2, 1))},
             "ABCD01231234"},
        Good{"two_halves_of_one_code", {from_source(5, two_halves())}, "x0123"},
        Good{"segment_inside_the_source",
             {from_source(4, Instructions().copy(4, 0, 1), 6, 8)},
             "9ABC"},
        Good{"windows_in_turn",
             {from_source(4, Instructions().copy(4, 0, 0), 4, 12),
              alone(2, Instructions().add(bytes_of("--"))),
              from_source(4, Instructions().copy(4, 0, 0), 4, 0)},
             "CDEF--0123"},
        Good{"empty_window", {alone(0, Instructions())}, ""},
        // Instructions of no bytes, in a window of none and in one of some;
        // a COPY's address is read all the same.
        Good{"instructions_of_no_bytes",
             {alone(0, Instructions().add({}).run(0, 'r')),
              from_source(0, Instructions().copy(0, 0, 3)),
              from_source(4, Instructions().copy(0, 0, 3).copy(4, 2, 1).run(0, 'r'))},
             "4567"},
        Good{"no_window", {}, ""},
        Good{"checksum",
             {with_adler(alone(3, Instructions().add(bytes_of("abc"))), adler_of("abc"))},
             "abc"}),
    [](const testing::TestParamInfo<Good>& test) { return std::string(test.param.name); });

// The flag covers the patch as a whole: two windows with a sum set it, and one window without a
// sum is enough to clear it, even when the other was checked.
TEST(ApplyVcdiffTest, ChecksumsAreReportedWhenEveryWindowHasOne) {
    PatchResult r;
    const CraftedWindow a = alone(3, Instructions().add(bytes_of("abc")));
    patched(crafted_patch({with_adler(a, adler_of("abc")), with_adler(a, adler_of("abc"))}), &r);
    EXPECT_TRUE(r.checksums);
    patched(crafted_patch({with_adler(a, adler_of("abc")), a}), &r);
    EXPECT_FALSE(r.checksums);
}

TEST(ApplyVcdiffTest, Adler32OfKnownStrings) {
    // No bytes leave the two sums at their starting values, 1 in the low half and 0 in the high
    // half.
    EXPECT_EQ(adler_of(""), 1u);
    EXPECT_EQ(adler_of("Wikipedia"), 0x11E60398u);
    // Long enough for the sums' reduction, all 0xFF.
    const Bytes ff(100000, 0xFF);
    // A plain reference to compare with: both sums are reduced after each byte, so neither can
    // come near 32 bits. An implementation that puts the reduction off must still agree after
    // 100000 bytes of the largest value, where its sums grow fastest.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t x : ff) {
        a = (a + x) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(veltharion::adler32(ff), b << 16 | a);
}

// ---- Hostile and foreign patches

struct Bad {
    // Used as the test's name, under the same rule as the names of the good cases: unique, with
    // letters, digits and underscores only.
    const char* name;
    Bytes patch;
    PatchStatus status;
    const char* says; // a part of the message
    // Cases that name no limits run with the defaults of PatchLimits, so only the "too large" ones
    // need to set any.
    PatchLimits limits{};
};

// The first argument is taken by value and extended, so a shared window or header passed in stays
// as it was.
Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The drop must not exceed the size: the subtraction is unsigned and would wrap to a huge length.
Bytes cut(Bytes b, std::size_t drop) {
    b.resize(b.size() - drop);
    return b;
}

// Changes only the number written in front of the encoding. The sections and their own lengths
// stay right, so the decoder has to notice that the two disagree.
CraftedWindow encoding_length(CraftedWindow w, std::uint64_t length) {
    w.encoding_length = length;
    return w;
}

// Replaces the whole byte, unlike with_adler. The fields written still follow its bits: 1 or 2
// brings a segment size and position, both 0 here, and 4 brings a checksum.
CraftedWindow indicator(CraftedWindow w, std::uint8_t value) {
    w.indicator = value;
    return w;
}

// Sets only the flag byte and leaves the sections as they are, which is enough for patches that
// must be refused before any section is decoded.
CraftedWindow compressed(CraftedWindow w, std::uint8_t delta_indicator) {
    w.delta_indicator = delta_indicator;
    return w;
}

// Takes 11 bytes in a patch: the indicator, the encoding's length, five one-byte fields, three
// bytes of data and one instruction. After the 5-byte plain header a second window therefore
// starts at byte 16, the position "second_window_bad" expects in its message. Changing this window
// changes that number.
const CraftedWindow abc = alone(3, Instructions().add(bytes_of("abc")));

std::vector<Bad> bad_patches() {
    PatchLimits small;
    // Each of these two limits is crossed on its own. A RUN of 101 bytes passes the target limit
    // with only 3 bytes of sections, while an ADD of 11 bytes passes the section limit well inside
    // a target of 100.
    small.target_window = 100;
    small.delta_window = 10;
    PatchLimits total;
    // Lies between one and two windows of 3 bytes: the first fits, the second would bring the
    // target to 6.
    total.target_total = 5;
    // Several cases aim at arithmetic that could wrap. A segment of 8 bytes at UINT64_MAX - 2 ends
    // at 5 when added in 64 bits, which would look inside the source. In "varint_of_65_bits" the
    // leading digit 2 stands 63 bits up, making 2^64. In "varint_of_11_digits" the value is just
    // 1, but the number of digits is already too many. In "copy_near_past_its_position" slot 0
    // holds 10, and 10 more gives address 20, exactly the position after the first COPY of 4.
    return {
        {"empty", {}, PatchStatus::malformed, "not a VCDIFF delta"},
        {"other_bytes", bytes_of("hello world"), PatchStatus::malformed, "not a VCDIFF delta"},
        {"ips", bytes_of("PATCH\x00\x00\x10"), PatchStatus::malformed, "an IPS patch"},
        {"bps", bytes_of("BPS1...."), PatchStatus::malformed, "a BPS patch"},
        {"header_cut", {0xD6, 0xC3, 0xC4, 0x00}, PatchStatus::malformed, "cut short in its header"},
        {"version", {0xD6, 0xC3, 0xC4, 0x53, 0x00}, PatchStatus::unsupported, "version 0x53"},
        {"header_unknown_bits", vcdiff_header(0x08), PatchStatus::malformed,
         "0x08 has unknown bits"},
        {"code_table", joined(vcdiff_header(0x02), {3, 1, 2, 3}), PatchStatus::unsupported,
         "application-defined code table"},
        {"compressor_id_missing", vcdiff_header(0x01), PatchStatus::malformed,
         "cut short in the header's compressor id"},
        {"secondary_compression",
         crafted_patch({compressed(abc, 1)}, joined(vcdiff_header(0x01), {2})),
         PatchStatus::unsupported, "secondary compression (lzma, id 2) is not supported"},
        {"compressed_without_compressor", crafted_patch({compressed(abc, 4)}),
         PatchStatus::malformed, "the header names no compressor"},
        {"delta_indicator_unknown_bits", crafted_patch({compressed(abc, 0x10)}),
         PatchStatus::malformed, "delta indicator 0x10"},
        {"application_header_past_the_end", joined(vcdiff_header(0x04), {0x10, 'a'}),
         PatchStatus::malformed, "application header"},
        {"window_unknown_bits", crafted_patch({indicator(abc, 0x08)}), PatchStatus::malformed,
         "indicator 0x08 has unknown bits"},
        {"source_and_target", crafted_patch({indicator(abc, 0x03)}), PatchStatus::malformed,
         "both the source and the target"},
        {"target_segment", crafted_patch({indicator(abc, 0x02)}), PatchStatus::unsupported,
         "VCD_TARGET"},
        {"segment_past_the_source",
         crafted_patch({from_source(4, Instructions().copy(4, 0, 0), 8, 9)}),
         PatchStatus::wrong_source, "reaches past the end of the source (16 bytes)"},
        {"segment_at_a_wrapping_position",
         crafted_patch({from_source(4, Instructions().copy(4, 0, 0), 8, UINT64_MAX - 2)}),
         PatchStatus::wrong_source, "past the end of the source"},
        {"varint_of_65_bits",
         joined(vcdiff_header(),
                {0x01, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}),
         PatchStatus::malformed, "more than 64 bits"},
        {"varint_of_11_digits",
         joined(vcdiff_header(),
                {0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
         PatchStatus::malformed, "more than 64 bits"},
        {"window_cut_in_its_fields", joined(vcdiff_header(), {0x01, 0x10}), PatchStatus::malformed,
         "cut short in the source segment's position"},
        {"window_cut_in_its_sections", cut(crafted_patch({abc}), 1), PatchStatus::malformed,
         "cut short"},
        {"encoding_longer_than_its_parts", joined(crafted_patch({encoding_length(abc, 10)}), {0}),
         PatchStatus::malformed, "disagrees with its parts"},
        {"encoding_shorter_than_its_fields",
         joined(crafted_patch({encoding_length(abc, 2)}), Bytes(20, 0)), PatchStatus::malformed,
         "disagrees with its parts"},
        {"target_window_beyond_the_limit", crafted_patch({alone(101, Instructions().run(101, 1))}),
         PatchStatus::too_large, "a target window of 101 bytes", small},
        {"sections_beyond_the_limit", crafted_patch({alone(11, Instructions().add(Bytes(11, 1)))}),
         PatchStatus::too_large, "sections of more than the 10 bytes", small},
        {"target_beyond_the_total", crafted_patch({abc, abc}), PatchStatus::too_large,
         "the target grows past the 5 bytes", total},
        {"add_past_the_data",
         [] {
             CraftedWindow w = alone(4, Instructions().add(bytes_of("abcd")));
             // crafted_window takes the section's length from what is left, so the framing stays
             // consistent and only the instruction asks for a byte too many.
             w.parts.data.pop_back();
             return crafted_patch({w});
         }(),
         PatchStatus::malformed, "ADD of 4 bytes runs past the data section"},
        {"run_without_its_byte",
         [] {
             CraftedWindow w = alone(4, Instructions().run(4, 'r'));
             // A RUN keeps its size among the instructions and its one byte in the data section,
             // so the size is still readable here and only the byte to repeat is gone.
             w.parts.data.clear();
             return crafted_patch({w});
         }(),
         PatchStatus::malformed, "RUN's byte"},
        {"instruction_past_the_window",
         crafted_patch({alone(2, Instructions().add(bytes_of("abc")))}), PatchStatus::malformed,
         "runs past the target window's 2 bytes"},
        {"huge_size_past_the_window", crafted_patch({alone(2, Instructions().run(UINT64_MAX, 0))}),
         PatchStatus::malformed, "runs past the target window"},
        {"instructions_short_of_the_window",
         crafted_patch({alone(4, Instructions().add(bytes_of("abc")))}), PatchStatus::malformed,
         "make 3 bytes of the 4"},
        {"data_left_over",
         [] {
             CraftedWindow w = abc;
             // The ADD uses 3 of the now 4 data bytes. The target comes out complete, so only a
             // check that each section was used up can catch this.
             w.parts.data.push_back('!');
             return crafted_patch({w});
         }(),
         PatchStatus::malformed, "1 of data"},
        {"address_left_over",
         [] {
             CraftedWindow w = abc;
             // The window has no COPY, so nothing ever reads this address byte.
             w.parts.addr.push_back(0);
             return crafted_patch({w});
         }(),
         PatchStatus::malformed, "1 of addresses"},
        {"size_cut_in_the_instructions",
         [] {
             CraftedWindow w = alone(20, Instructions());
             // Code 1 is an ADD whose size follows, and 0x81 has its high bit set, promising
             // another digit that the section does not have.
             w.parts.inst = {1, 0x81};
             return crafted_patch({w});
         }(),
         PatchStatus::malformed, "ends inside a size"},
        {"copy_from_the_future", crafted_patch({from_source(4, Instructions().copy(4, 0, 16))}),
         PatchStatus::malformed, "COPY from address 16, not before its position 16"},
        {"copy_without_a_segment", crafted_patch({alone(4, Instructions().copy(4, 0, 0))}),
         PatchStatus::malformed, "COPY from address 0, not before its position 0"},
        {"copy_from_the_segment_into_the_target",
         crafted_patch({from_source(8, Instructions().copy(8, 0, 12))}), PatchStatus::malformed,
         "runs past the source segment's 16 bytes into the target"},
        {"copy_here_before_the_start",
         crafted_patch({from_source(4, Instructions().copy(4, 1, 17))}), PatchStatus::malformed,
         "reaches 17 bytes back from position 16"},
        {"copy_near_past_its_position",
         crafted_patch({from_source(8, Instructions().copy(4, 0, 10).copy(4, 2, 10))}),
         PatchStatus::malformed, "COPY from address 20"},
        {"copy_same_without_its_byte",
         [] {
             CraftedWindow w = from_source(4, Instructions().copy(4, 6, 0));
             // Modes from 6 up read a single byte and the lower ones a varint, so running out of
             // addresses is tried on both ways of reading, here and in the next case.
             w.parts.addr.clear();
             return crafted_patch({w});
         }(),
         PatchStatus::malformed, "ends inside an address"},
        {"copy_self_without_an_address",
         [] {
             CraftedWindow w = from_source(4, Instructions().copy(4, 0, 0));
             w.parts.addr.clear();
             return crafted_patch({w});
         }(),
         PatchStatus::malformed, "ends inside an address"},
        {"checksum_differs", crafted_patch({with_adler(abc, adler_of("abd"))}),
         PatchStatus::wrong_source, "Adler-32 is 0x024D0127, the patch says 0x024E0128"},
        {"checksum_cut", cut(crafted_patch({with_adler(alone(0, Instructions()), 0)}), 2),
         PatchStatus::malformed, "cut short"},
        {"second_window_bad", crafted_patch({abc, indicator(abc, 0x80)}), PatchStatus::malformed,
         "window 2 (at byte 16)"},
    };
}

class RefusalTest : public testing::TestWithParam<Bad> {};

// Comparing the reason as well as the status keeps a patch from passing because it was refused for
// something else, since many cases share the same status.
TEST_P(RefusalTest, IsRefusedWithItsReason) {
    const Bad& b = GetParam();
    PatchResult r;
    const std::string target = patched(b.patch, &r, source16, b.limits);
    EXPECT_EQ(r.status, b.status) << r.message;
    EXPECT_NE(r.message.find(b.says), std::string::npos) << r.message;
    // Holds even where the first window was good, as in "second_window_bad": the in-memory form
    // gives no partial target. The sink form differs, as its windows go out one by one.
    EXPECT_TRUE(target.empty());
}

INSTANTIATE_TEST_SUITE_P(Patches, RefusalTest, testing::ValuesIn(bad_patches()),
                         [](const testing::TestParamInfo<Bad>& test) {
                             return std::string(test.param.name);
                         });

TEST(ApplyVcdiffTest, HeaderNamingACompressorIsTakenWhenNoWindowUsesIt) {
    // Indicator 0x05 announces two optional fields, which follow in this order: the compressor's
    // id, 16, then the application header with its length, 3, and its bytes. A compressor the
    // decoder may not know matters only once a window's delta indicator says that a section is
    // compressed, and the one in abc is 0.
    Bytes header = joined(vcdiff_header(0x05), {16, 3, 'a', 'p', 'p'});
    EXPECT_EQ(patched(crafted_patch({abc}, header)), "abc");
}

// ---- Through the byte-source and byte-sink interfaces

class ListOut final : public veltharion::DeltaOut {
  public:
    // By default the sink takes any amount. With a limit it stands in for a full disc.
    explicit ListOut(std::uint64_t fail_after = UINT64_MAX) : fail_after_(fail_after) {}
    bool write(std::span<const std::uint8_t> bytes) noexcept override {
        // Checked before anything is stored, so a refused write leaves the totals and the bytes as
        // they were.
        if (total_ + bytes.size() > fail_after_) {
            return false;
        }
        total_ += bytes.size();
        largest_ = std::max<std::uint64_t>(largest_, bytes.size());
        got_.insert(got_.end(), bytes.begin(), bytes.end());
        return true;
    }
    std::uint64_t total_ = 0;
    std::uint64_t largest_ = 0;
    Bytes got_;

  private:
    std::uint64_t fail_after_;
};

// Refuses every read, and serves in the test below once as the source and once as the patch.
class FailingBytes final : public veltharion::ByteSource {
  public:
    bool read_at(std::uint64_t, std::span<std::uint8_t>) override { return false; }
};

TEST(ApplyVcdiffTest, ReadAndWriteFailuresAreReported) {
    // Only the second window reads the source. With a source that cannot be read, the first must
    // still go through and the error must name window 2.
    const Bytes patch = crafted_patch({abc, from_source(4, Instructions().copy(4, 0, 0))});
    veltharion::SpanImageBytes source(source16);
    veltharion::SpanImageBytes patch_bytes(patch);
    FailingBytes failing;
    ListOut out;
    PatchResult r = veltharion::apply_vcdiff(failing, 16, patch_bytes, patch.size(), out);
    EXPECT_EQ(r.status, PatchStatus::read_error) << r.message;
    EXPECT_NE(r.message.find("window 2"), std::string::npos) << r.message;
    EXPECT_EQ(out.total_, 3u) << "the first window went out";
    // The sink still holds the 3 bytes of the run before, so only the status is looked at here.
    r = veltharion::apply_vcdiff(source, 16, failing, patch.size(), out);
    EXPECT_EQ(r.status, PatchStatus::read_error) << r.message;
    // The first window's 3 bytes fit within 5, but the second's 4 would make 7. The result's
    // target_bytes must then count what the sink accepted, which is 3.
    ListOut refusing(5);
    r = veltharion::apply_vcdiff(source, 16, patch_bytes, patch.size(), refusing);
    EXPECT_EQ(r.status, PatchStatus::write_error) << r.message;
    EXPECT_EQ(r.target_bytes, 3u);
}

// ---- The writer's patches

struct Range {
    std::uint64_t offset;
    std::uint64_t size;
};

struct RoundTrip {
    const char* name;
    std::uint64_t source_size;
    std::uint32_t window;
    // In ascending order, without overlaps and inside the source. Changes replace bytes in place,
    // so source and target have the same size.
    std::vector<Range> changes;
};

class WriterRoundTrip : public testing::TestWithParam<RoundTrip> {};

// The generator is passed by reference and moves on, so successive calls give different bytes,
// while a fixed seed makes each run repeat the same ones.
Bytes random_bytes(std::mt19937& random, std::size_t size) {
    Bytes b(size);
    for (auto& x : b) {
        x = static_cast<std::uint8_t>(random());
    }
    return b;
}

class VectorDeltaOut final : public veltharion::DeltaOut {
  public:
    bool write(std::span<const std::uint8_t> bytes) noexcept override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }
    Bytes bytes_;
};

// The expected target is made by overwriting a copy of the source directly. Writer and decoder are
// thus checked against a third result and not just against each other.
TEST_P(WriterRoundTrip, DecoderGivesTheTarget) {
    const RoundTrip& c = GetParam();
    std::mt19937 random(static_cast<unsigned>(c.source_size));
    const Bytes source = random_bytes(random, c.source_size);
    Bytes target = source;
    std::vector<Bytes> news;
    for (const Range& r : c.changes) {
        news.push_back(random_bytes(random, r.size));
        std::copy(news.back().begin(), news.back().end(),
                  target.begin() + static_cast<std::ptrdiff_t>(r.offset));
    }
    std::vector<veltharion::DeltaChange> changes;
    for (std::size_t i = 0; i < c.changes.size(); ++i) {
        changes.push_back({c.changes[i].offset, news[i]});
    }
    VectorDeltaOut patch;
    ASSERT_EQ(veltharion::write_vcdiff(c.source_size, changes, patch, c.window), 0);
    Bytes got;
    const PatchResult r = veltharion::apply_vcdiff(source, patch.bytes_, got);
    ASSERT_EQ(r.status, PatchStatus::ok) << r.message;
    // Compared inside EXPECT_TRUE so that a failure does not print both arrays, which in the
    // largest case run to more than a whole default window.
    EXPECT_TRUE(got == target);
    // The writer's patches are not expected to carry a checksum in every window, so a successful
    // status alone does not vouch for the contents and the comparison above is needed.
    EXPECT_FALSE(r.checksums);
}

constexpr std::uint32_t w = 4096;

// The sizes place changes against the edges at multiples of 4096. In "around_window_edges" the
// first change ends exactly at 4096, the second starts exactly at 8192, and the third covers 12281
// to 12301, 7 bytes before the edge at 12288 and 13 after it. "across_windows" starts 100 bytes
// before one edge and ends 100 bytes after another, replacing the two windows between them
// completely.
INSTANTIATE_TEST_SUITE_P(
    Changes, WriterRoundTrip,
    testing::Values(
        RoundTrip{"none", 3 * w + 100, w, {}}, RoundTrip{"start", 3 * w + 100, w, {{0, 10}}},
        RoundTrip{"end", 3 * w + 100, w, {{3 * w + 90, 10}}},
        RoundTrip{"around_window_edges", 4 * w, w, {{w - 5, 5}, {2 * w, 3}, {3 * w - 7, 20}}},
        RoundTrip{"across_windows", 4 * w, w, {{w - 100, 2 * w + 200}}},
        RoundTrip{"instruction_sizes",
                  2 * w,
                  w,
                  {{0, 1}, {2, 17}, {21, 18}, {43, 1}, {62, 2}, {68, 1}, {87, 3}, {90, 1}}},
        RoundTrip{"everything", 3 * w + 1, w, {{0, 3 * w + 1}}},
        RoundTrip{"one_byte_source", 1, w, {{0, 1}}}, RoundTrip{"empty_source", 0, w, {}},
        RoundTrip{"default_window",
                  veltharion::vcdiff_window_bytes + 5000,
                  veltharion::vcdiff_window_bytes,
                  {{5, 2352}, {veltharion::vcdiff_window_bytes - 1000, 2352}}}),
    [](const testing::TestParamInfo<RoundTrip>& test) { return std::string(test.param.name); });

TEST(ApplyVcdiffTest, EveryCutOfAPatchIsRefusedOrAWholeWindowShorter) {
    std::mt19937 random(7);
    const Bytes source = random_bytes(random, 1000);
    const Bytes fresh = random_bytes(random, 300);
    const veltharion::DeltaChange change{100, fresh};
    VectorDeltaOut patch;
    // 1000 bytes in windows of 128 make 8 windows, the last of only 104 bytes. The change covers
    // bytes 100 to 399, so there are cuts inside windows with new data as well as inside plain
    // copies.
    ASSERT_EQ(veltharion::write_vcdiff(source.size(), {&change, 1}, patch, 128), 0);
    Bytes whole;
    ASSERT_EQ(veltharion::apply_vcdiff(source, patch.bytes_, whole).status, PatchStatus::ok);
    std::size_t shorter = 0;
    // Runs up to the size less one, so the whole patch is left out and the short last window is
    // never complete.
    for (std::size_t n = 0; n < patch.bytes_.size(); ++n) {
        Bytes got;
        const PatchResult r = veltharion::apply_vcdiff(
            source, std::span<const std::uint8_t>(patch.bytes_).first(n), got);
        if (r.status == PatchStatus::ok) {
            // Cut at a window's end: a shorter target, whole windows of it.
            ASSERT_TRUE(std::equal(got.begin(), got.end(), whole.begin())) << n;
            // Exact because only the last window is shorter than 128 bytes, and no cut patch
            // contains all of it.
            ASSERT_EQ(got.size(), r.windows * 128) << n;
            ++shorter;
        } else {
            ASSERT_EQ(r.status, PatchStatus::malformed) << n << ": " << r.message;
        }
    }
    // A patch does not say how many windows it has, so a cut between two of them cannot be told
    // from a proper end. That gives the header alone plus 7 windows, 8 in all.
    EXPECT_EQ(shorter, 8u) << "the header alone and each of the windows but the last";
}

// ---- A disc-sized source

// 700 MB whose byte at `offset` is offset / 4096 (mod 256), made as read.
class PatternImage final : public veltharion::ByteSource {
  public:
    static constexpr std::uint64_t size = 700'000'000;
    // The cast keeps the low 8 bits, so the pattern repeats each 1 MiB. Data taken from a wrong
    // 4096-byte block shows up unless it is off by a multiple of that.
    static std::uint8_t at(std::uint64_t offset) { return static_cast<std::uint8_t>(offset >> 12); }
    bool read_at(std::uint64_t offset, std::span<std::uint8_t> dst) override {
        // The size is compared with what remains after the offset, which cannot wrap because the
        // offset was checked first. Adding the two could.
        if (offset > size || dst.size() > size - offset) {
            return false;
        }
        ++reads_;
        read_ += dst.size();
        largest_ = std::max<std::uint64_t>(largest_, dst.size());
        while (!dst.empty()) {
            // Fills up to the next multiple of 4096, where the byte changes. From offset 5000 that
            // is 3192 bytes; later rounds start on a boundary and take whole blocks.
            const std::size_t n = std::min<std::uint64_t>(dst.size(), 4096 - offset % 4096);
            std::memset(dst.data(), at(offset), n);
            dst = dst.subspan(n);
            offset += n;
        }
        return true;
    }
    std::uint64_t reads_ = 0;
    std::uint64_t read_ = 0;
    std::uint64_t largest_ = 0;
};

// Checks what arrives against the pattern with a changed sector, sampled.
class CheckingOut final : public veltharion::DeltaOut {
  public:
    // The changed bytes are kept by reference, so they have to outlive this object.
    CheckingOut(std::uint64_t change_at, const Bytes& change) : at_(change_at), change_(change) {}
    bool write(std::span<const std::uint8_t> bytes) noexcept override {
        largest_ = std::max<std::uint64_t>(largest_, bytes.size());
        // Steps of 4093 are shorter than the pattern's blocks of 4096, so each full block within a
        // write is sampled at least once without looking at all 700 million bytes.
        for (std::size_t i = 0; i < bytes.size(); i += (i + 1 < bytes.size() ? 4093u : 1u)) {
            check(total_ + i, bytes[i]);
        }
        // Sampling could step over most of the changed sector, so the part of it that falls into
        // this write is compared byte by byte. The loop is empty when they don't meet, and a
        // sector split over two writes is covered in two parts.
        for (std::uint64_t o = std::max(total_, at_);
             o < std::min(total_ + bytes.size(), at_ + change_.size()); ++o) {
            check(o, bytes[o - total_]);
        }
        // Moved on only after the checks, which use it as the offset of this write's first byte.
        total_ += bytes.size();
        return true;
    }
    void check(std::uint64_t offset, std::uint8_t got) {
        const bool changed = offset >= at_ && offset < at_ + change_.size();
        const std::uint8_t want = changed ? change_[offset - at_] : PatternImage::at(offset);
        if (got != want) {
            // Counted instead of reported one by one, so that a shifted target gives a single
            // failure and not a flood of them.
            ++wrong_;
        }
    }
    std::uint64_t total_ = 0;
    std::uint64_t largest_ = 0;
    std::uint64_t wrong_ = 0;

  private:
    std::uint64_t at_;
    const Bytes& change_;
};

TEST(ApplyVcdiffTest, ImageOf700MbIsReadAndWrittenWindowByWindow) {
    const Bytes sector(2352, 0xA5);
    const veltharion::DeltaChange change{400'000'000, sector};
    VectorDeltaOut patch;
    // The writer is given the source's size but none of its bytes, so the image need not exist yet
    // at this point.
    ASSERT_EQ(veltharion::write_vcdiff(PatternImage::size, {&change, 1}, patch), 0);
    PatternImage image;
    veltharion::SpanImageBytes patch_bytes(patch.bytes_);
    CheckingOut out(change.offset, sector);
    const PatchResult r =
        veltharion::apply_vcdiff(image, PatternImage::size, patch_bytes, patch.bytes_.size(), out);
    ASSERT_EQ(r.status, PatchStatus::ok) << r.message;
    EXPECT_EQ(out.total_, PatternImage::size);
    EXPECT_EQ(out.wrong_, 0u);
    EXPECT_EQ(r.windows, 84u);
    // Nothing held beyond a window: each read and each write of one at most.
    EXPECT_LE(image.largest_, veltharion::vcdiff_window_bytes);
    EXPECT_LE(out.largest_, veltharion::vcdiff_window_bytes);
    // Shows that the decoder reads the source just for its COPYs: the bytes read add up to the
    // image less the 2352 that the patch brings itself.
    EXPECT_EQ(image.read_, PatternImage::size - sector.size());
}

} // namespace
