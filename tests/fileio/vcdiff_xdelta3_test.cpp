// apply_vcdiff against xdelta3: its patches (`-e -S none`, with and without
// -n, one window or many, with and without a source) give the target byte
// for byte; its secondary compression is refused by name; a wrong source is
// caught by the windows' checksum; and crafted windows using every address
// mode give what xdelta3 -d gives for them (a COPY crossing from the source
// segment into the target is refused by both).
#include "child_process.h"
#include "temp_dir.h"
#include "vcdiff_apply.h"
#include "vcdiff_craft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using veltharion::PatchResult;
using veltharion::PatchStatus;
using veltharion::test::Bytes;
using veltharion::test::read_file;
using veltharion::test::TempDir;

std::string text_of(const Bytes& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

Bytes bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

bool have_xdelta3() {
    return std::filesystem::exists(XDELTA3);
}

veltharion::test::ChildResult xdelta3(const std::vector<std::string>& args) {
    veltharion::test::ChildSpec job;
    job.program = XDELTA3;
    job.args = args;
    return veltharion::test::run_child(job);
}

Bytes random_bytes(std::mt19937& random, std::size_t size) {
    Bytes b(size);
    for (auto& x : b) {
        x = static_cast<std::uint8_t>(random());
    }
    return b;
}

// A source and the target an editor made of it: bytes replaced, put in and
// taken out (so that copies move), a repeated pattern, a run.
struct Pair {
    Bytes source;
    Bytes target;
};

Pair edited(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Pair p;
    p.source = random_bytes(random, size);
    p.target = p.source;
    if (size < 1000) {
        return p;
    }
    Bytes& t = p.target;
    std::fill_n(t.begin() + static_cast<std::ptrdiff_t>(size / 10), 300, std::uint8_t{0});
    const Bytes fresh = random_bytes(random, 700);
    t.insert(t.begin() + static_cast<std::ptrdiff_t>(size / 3), fresh.begin(), fresh.end());
    t.erase(t.begin() + static_cast<std::ptrdiff_t>(size / 2),
            t.begin() + static_cast<std::ptrdiff_t>(size / 2 + 500));
    Bytes pattern;
    for (int i = 0; i < 2000; ++i) {
        pattern.push_back(static_cast<std::uint8_t>("xyz"[i % 3]));
    }
    t.insert(t.begin() + static_cast<std::ptrdiff_t>(2 * size / 3), pattern.begin(), pattern.end());
    // A block of the source again, later: a copy from far back.
    t.insert(t.end(), p.source.begin() + 100, p.source.begin() + 5100);
    return p;
}

struct Made {
    const char* name;
    std::size_t size;
    std::vector<std::string> options; // beside -e -S none
    bool with_source = true;
};

class Xdelta3Patches : public testing::TestWithParam<std::tuple<Made, bool>> {};

TEST_P(Xdelta3Patches, GiveTheTarget) {
    if (!have_xdelta3()) {
        GTEST_SKIP() << "xdelta3 not installed (Debian: xdelta3)";
    }
    const auto& [made, no_checksum] = GetParam();
    const Pair pair = edited(made.size, static_cast<unsigned>(made.size));
    TempDir dir;
    const std::string source = dir.write("source", text_of(pair.source));
    const std::string target = dir.write("target", text_of(pair.target));
    std::vector<std::string> args{"-e", "-S", "none", "-f"};
    args.insert(args.end(), made.options.begin(), made.options.end());
    if (no_checksum) {
        args.push_back("-n");
    }
    if (made.with_source) {
        args.insert(args.end(), {"-s", source});
    }
    args.insert(args.end(), {target, dir / "patch"});
    const auto made_patch = xdelta3(args);
    ASSERT_EQ(made_patch.exit_code, 0) << made_patch.err;

    const Bytes patch = bytes_of(read_file(dir / "patch"));
    Bytes got;
    const PatchResult r = veltharion::apply_vcdiff(pair.source, patch, got);
    ASSERT_EQ(r.status, PatchStatus::ok) << r.message;
    EXPECT_TRUE(got == pair.target);
    EXPECT_EQ(r.checksums, !no_checksum);
    EXPECT_GE(r.windows, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Made, Xdelta3Patches,
    testing::Combine(testing::Values(Made{"one_window", 200'000, {}},
                                     Made{"windows_of_16k", 300'000, {"-W", "16384"}},
                                     Made{"without_source", 100'000, {}, false},
                                     Made{"unchanged", 50'000, {}}, Made{"empty_target", 0, {}}),
                     testing::Bool()),
    [](const auto& test) {
        return std::string(std::get<0>(test.param).name) +
               (std::get<1>(test.param) ? "_no_checksum" : "_checksum");
    });

TEST(Xdelta3Interop, WrongSourceIsCaughtByTheChecksum) {
    if (!have_xdelta3()) {
        GTEST_SKIP() << "xdelta3 not installed (Debian: xdelta3)";
    }
    Pair pair = edited(100'000, 3);
    TempDir dir;
    const std::string source = dir.write("source", text_of(pair.source));
    const std::string target = dir.write("target", text_of(pair.target));
    ASSERT_EQ(xdelta3({"-e", "-S", "none", "-f", "-s", source, target, dir / "patch"}).exit_code,
              0);
    const Bytes patch = bytes_of(read_file(dir / "patch"));
    pair.source[20'000] ^= 1; // a byte the target copies
    Bytes got;
    const PatchResult r = veltharion::apply_vcdiff(pair.source, patch, got);
    EXPECT_EQ(r.status, PatchStatus::wrong_source) << r.message;
    EXPECT_NE(r.message.find("Adler-32"), std::string::npos) << r.message;
    EXPECT_TRUE(got.empty());
    // A source too short for the patch's segment.
    pair.source.resize(50'000);
    EXPECT_EQ(veltharion::apply_vcdiff(pair.source, patch, got).status, PatchStatus::wrong_source);
}

TEST(Xdelta3Interop, SecondaryCompressionIsRefusedByName) {
    if (!have_xdelta3()) {
        GTEST_SKIP() << "xdelta3 not installed (Debian: xdelta3)";
    }
    // Text compresses, so each compressor is used on some section.
    std::string text;
    for (int i = 0; text.size() < 200'000; ++i) {
        text += "line " + std::to_string(i * 7919 % 10007) + " of the staff roll\n";
    }
    std::string changed = text;
    for (std::size_t i = 0; i < changed.size(); i += 1000) {
        changed[i] = '#';
    }
    TempDir dir;
    const std::string source = dir.write("source", text);
    const std::string target = dir.write("target", changed);
    for (const std::string compressor : {"lzma", "djw", "fgk"}) {
        ASSERT_EQ(xdelta3({"-e", "-S", compressor, "-f", "-s", source, target, dir / compressor})
                      .exit_code,
                  0)
            << compressor;
        Bytes got;
        const PatchResult r =
            veltharion::apply_vcdiff(bytes_of(text), bytes_of(read_file(dir / compressor)), got);
        EXPECT_EQ(r.status, PatchStatus::unsupported) << compressor << ": " << r.message;
        EXPECT_NE(r.message.find("secondary compression (" + compressor), std::string::npos)
            << r.message;
    }
}

// ---- Crafted windows, decoded by both

using veltharion::test::CraftedWindow;
using veltharion::test::Instructions;

CraftedWindow from_source(std::uint64_t target_size, Instructions parts) {
    CraftedWindow w;
    w.indicator = 1;
    w.segment_size = 16;
    w.target_size = target_size;
    w.parts = std::move(parts);
    return w;
}

TEST(Xdelta3Interop, CraftedAddressModesDecodeAsXdelta3DecodesThem) {
    if (!have_xdelta3()) {
        GTEST_SKIP() << "xdelta3 not installed (Debian: xdelta3)";
    }
    const Bytes source = bytes_of("0123456789ABCDEF");
    Instructions every_mode;
    every_mode
        .copy(4, 0, 2) // SELF
        .copy(5, 2, 3) // near slot 0 + 3
        .add(bytes_of("ab"))
        .copy(4, 1, 9) // HERE, 9 back
        .copy(4, 3, 1) // near slot 1 + 1
        .copy(4, 6, 2) // same: the address 2 of the first COPY
        .copy(6, 1, 2) // overlapping its own output
        .run(3, '!')
        .copy(4, 0, 0)
        .copy(4, 0, 1)
        .copy(4, 0, 4)
        .copy(4, 4, 1); // near slots wrapped
    Instructions mixed;
    mixed.inst = {163, 255}; // ADD 1 + COPY 4 mode 0; COPY 4 mode 8 + ADD 1
    mixed.data = {'x', 'y'};
    mixed.addr = {0, 0};
    // Mode 8 reads slot 512 of the same cache, which nothing set: address 0.
    // Both caches empty again in a second window.
    Instructions first;
    first.copy(4, 0, 10);
    Instructions second;
    second.copy(4, 6, 10).copy(4, 2, 1);
    const std::vector<std::pair<const char*, std::vector<CraftedWindow>>> patches{
        {"every_mode", {from_source(4 + 5 + 2 + 4 + 4 + 4 + 6 + 3 + 16, every_mode)}},
        {"mixed", {from_source(10, mixed)}},
        {"two_windows", {from_source(4, first), from_source(8, second)}},
    };
    TempDir dir;
    const std::string source_file = dir.write("source", text_of(source));
    for (const auto& [name, windows] : patches) {
        const Bytes patch = veltharion::test::crafted_patch(windows);
        const std::string patch_file = dir.write(name, text_of(patch));
        const auto theirs = xdelta3({"-d", "-f", "-s", source_file, patch_file, dir / "out"});
        Bytes ours;
        const PatchResult r = veltharion::apply_vcdiff(source, patch, ours);
        ASSERT_EQ(theirs.exit_code, 0) << name << ": " << theirs.err;
        ASSERT_EQ(r.status, PatchStatus::ok) << name << ": " << r.message;
        EXPECT_EQ(text_of(ours), read_file(dir / "out")) << name;
    }
    // A COPY from the segment's end on into the target: refused by both.
    Instructions crossing;
    crossing.copy(8, 0, 12);
    const Bytes patch = veltharion::test::crafted_patch({from_source(8, crossing)});
    const std::string patch_file = dir.write("crossing", text_of(patch));
    EXPECT_NE(xdelta3({"-d", "-f", "-s", source_file, patch_file, dir / "out"}).exit_code, 0);
    Bytes ours;
    EXPECT_EQ(veltharion::apply_vcdiff(source, patch, ours).status, PatchStatus::malformed);
}

} // namespace
