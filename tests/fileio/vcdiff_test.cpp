// write_vcdiff: deltas applied by xdelta3 give the target byte for byte, for
// changes anywhere against the windows' edges; bad change lists refused
// with no file left.
#include "child_process.h"
#include "size_limit.h"
#include "status.h"
#include "temp_dir.h"
#include "vcdiff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using veltharion::DeltaChange;
using veltharion::test::read_file;
using veltharion::test::TempDir;

struct Range {
    std::uint64_t offset;
    std::uint64_t size;
};

struct Case {
    // Ends up as the generated test's name, so it must be unique and hold letters, digits and
    // underscores only.
    const char* name;
    std::uint64_t source_size;
    std::uint32_t window; // 0: the default
    std::vector<Range> changes;
};

std::vector<std::uint8_t> random_bytes(std::mt19937& random, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// The length is passed along, so zero bytes within the data don't end the string.
std::string as_string(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

class VcdiffXdelta3Test : public testing::TestWithParam<Case> {};

// The delta is applied by a separate program, so a mistake that writer and decoder might share
// cannot hide here. Source, delta and output all live in a temporary directory.
TEST_P(VcdiffXdelta3Test, Xdelta3GivesTheTarget) {
    if (!std::filesystem::exists(XDELTA3)) {
        GTEST_SKIP() << "xdelta3 not installed (Debian: xdelta3)";
    }
    const Case& c = GetParam();
    // Seeded with the source's size, so a failing case fails with the same bytes on the next run.
    std::mt19937 random(static_cast<unsigned>(c.source_size));
    const std::vector<std::uint8_t> source = random_bytes(random, c.source_size);
    std::vector<std::uint8_t> target = source;
    std::vector<std::vector<std::uint8_t>> news;
    std::vector<DeltaChange> changes;
    for (const Range& r : c.changes) {
        news.push_back(random_bytes(random, r.size));
        // The expected target is edited directly and owes nothing to the writer. Each range has to
        // lie inside the source, as the copy has no check of its own.
        std::copy(news.back().begin(), news.back().end(), target.data() + r.offset);
    }
    for (std::size_t i = 0; i < c.changes.size(); ++i) {
        changes.push_back({c.changes[i].offset, news[i]});
    }
    TempDir dir;
    const std::string source_file = dir.write("source", as_string(source));
    const std::string delta = dir / "delta";
    // The 0 in the table has to be replaced here, since the writer refuses a window of 0 bytes.
    const std::uint32_t window = c.window != 0 ? c.window : veltharion::vcdiff_window_bytes;
    ASSERT_EQ(veltharion::write_vcdiff_file(delta, c.source_size, changes, window), 0);

    veltharion::test::ChildSpec job;
    job.program = XDELTA3;
    // Decodes the delta against the source file given after -s; -f allows an existing output to be
    // overwritten.
    job.args = {"-d", "-f", "-s", source_file, delta, dir / "out"};
    const auto result = veltharion::test::run_child(job);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(read_file(dir / "out") == as_string(target));
}

constexpr std::uint32_t w = 4096; // a small window, so that edges are many

// "touching" has changes that meet without a gap, the first ending at 104 where the next begins,
// with one of no bytes between them. The writer must accept these, while an overlap of a single
// byte is refused in a test further down.
INSTANTIATE_TEST_SUITE_P(
    Changes, VcdiffXdelta3Test,
    testing::Values(Case{"none", 3 * w + 100, w, {}}, Case{"start", 3 * w + 100, w, {{0, 10}}},
                    Case{"middle", 3 * w + 100, w, {{w + 1000, 300}}},
                    Case{"end", 3 * w + 100, w, {{3 * w + 90, 10}}},
                    Case{
                        "around_window_edges", 4 * w, w, {{w - 5, 5}, {2 * w, 3}, {3 * w - 7, 20}}},
                    Case{"across_windows", 4 * w, w, {{w - 100, 2 * w + 200}}},
                    // ADDs of 1 and 17 to 18 bytes, COPYs of 1 to 4 and 18 to 19 bytes:
                    // the code table's edges.
                    Case{"instruction_sizes",
                         2 * w,
                         w,
                         {{0, 1},
                          {2, 17},
                          {21, 18},
                          {43, 1},
                          {62, 2},
                          {68, 1},
                          {87, 3},
                          {90, 1},
                          {94, 1},
                          {114, 1}}},
                    Case{"touching", 2 * w, w, {{100, 4}, {104, 0}, {104, 50}, {154, 1}}},
                    Case{"everything", 3 * w + 1, w, {{0, 3 * w + 1}}},
                    Case{"one_byte_source", 1, w, {{0, 1}}}, Case{"empty_source", 0, w, {}},
                    // The window of the program: two of them and a bit.
                    Case{"default_window",
                         2 * veltharion::vcdiff_window_bytes + 5000,
                         0,
                         {{5, 2352},
                          {veltharion::vcdiff_window_bytes - 1000, 2352},
                          {2 * veltharion::vcdiff_window_bytes + 4000, 1000}}}),
    [](const testing::TestParamInfo<Case>& test) { return std::string(test.param.name); });

class CountingOut final : public veltharion::DeltaOut {
  public:
    explicit CountingOut(std::uint64_t fail_after = UINT64_MAX) : fail_after_(fail_after) {}
    bool write(std::span<const std::uint8_t> bytes) noexcept override {
        // Bytes are counted before the verdict, so a refused write is included in the total.
        bytes_ += bytes.size();
        return bytes_ <= fail_after_;
    }
    std::uint64_t bytes_ = 0;

  private:
    std::uint64_t fail_after_;
};

TEST(VcdiffTest, DeltaOfAnImageHoldsOnlyTheChanges) {
    // A 700 MB image with one sector changed: 84 windows of a few bytes
    // each (a single COPY but for one), and the sector.
    const std::vector<std::uint8_t> sector(2352, 7);
    const DeltaChange change{400'000'000, sector};
    CountingOut out;
    ASSERT_EQ(veltharion::write_vcdiff(700'000'000, {&change, 1}, out), 0);
    // Allows 32 bytes for each of the 84 windows on top of the sector, 5040 bytes in all.
    // Unchanged data written into the delta would soon exceed that.
    EXPECT_LT(out.bytes_, 2352u + 84u * 32u);
}

TEST(VcdiffTest, RefusesBadChangeListsAndLeavesNoFile) {
    const std::vector<std::uint8_t> bytes(10, 1);
    const std::span<const std::uint8_t> ten(bytes);
    struct Bad {
        const char* why;
        std::vector<DeltaChange> changes;
    };
    // All for a source of 100 bytes. The first pair shares byte 9; 95 and 10 more make 105.
    // UINT64_MAX - 2 and 10 more wrap to 7, which a plain sum would take for a position inside the
    // source. The change at 101 has no bytes, so its offset alone must be enough to refuse it.
    const std::vector<Bad> bad{
        {"overlapping", {{0, ten}, {9, ten}}},
        {"out of order", {{50, ten}, {0, ten}}},
        {"past the end", {{95, ten}}},
        {"offset past the end", {{101, ten.first(0)}}},
        {"offset wrapping", {{UINT64_MAX - 2, ten}}},
    };
    TempDir dir;
    for (const Bad& b : bad) {
        CountingOut out;
        EXPECT_EQ(veltharion::write_vcdiff(100, b.changes, out), ERR_ARG) << b.why;
        // The list is judged as a whole before the first byte goes out, even where the first
        // change is good and only the second is bad.
        EXPECT_EQ(out.bytes_, 0u) << b.why;
        EXPECT_EQ(veltharion::write_vcdiff_file(dir / "delta", 100, b.changes), ERR_ARG) << b.why;
    }
    CountingOut out;
    EXPECT_EQ(veltharion::write_vcdiff(100, {}, out, 0), ERR_ARG) << "window of 0 bytes";
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A window of 0 bytes would never get through the target: refused before
// the file is made. Run where the file cannot grow past 64 KiB, so that a
// writer that loops ends on a failed write instead of filling the disc.
TEST(VcdiffTest, FileWriterRefusesAWindowOf0Bytes) {
    TempDir dir;
    const std::string delta = dir / "delta";
    const veltharion::test::SizeLimitedRun run = veltharion::test::run_with_file_size_limit(
        64 * 1024, [&] { return veltharion::write_vcdiff_file(delta, 100, {}, 0); });
    EXPECT_EQ(run.status, ERR_ARG);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(VcdiffTest, FailedWriteIsReported) {
    const std::vector<std::uint8_t> bytes(100, 1);
    const DeltaChange change{0, bytes};
    // With 0 the very first bytes are refused; 5 and 50 fail further on. The change alone brings
    // 100 new bytes, so no limit here is high enough for the delta to fit.
    for (const std::uint64_t fail_after : {0u, 5u, 50u}) {
        CountingOut out(fail_after);
        EXPECT_EQ(veltharion::write_vcdiff(1000, {&change, 1}, out, 64), ERR_WRITE) << fail_after;
    }
}

} // namespace
