// Standard input that is closed, empty, or one line of many megabytes with no
// line end: the program ends (no hang) without its memory growing with the
// input. The real executable runs with a deadline; its peak resident size is
// compared with the same run on a short answer.
#include "child_process.h"
#include "hostile_support.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace veltharion::test;

constexpr std::size_t long_line = 32u << 20; // 32 MiB
// Growth beyond this over the short answer's peak means the line was kept.
constexpr long growth_ki_b = 8 * 1024;

ChildResult run_with(Stdin mode, std::string input, const TempDir& disc, const TempDir& work,
                     std::size_t filler = 0, std::string tail = {}) {
    ChildSpec job;
    job.program = VELTHARION_EXTRACT;
    job.env = {{"VELTHARION_DRIVE_Q", disc.path().string()}};
    job.cwd = work.path().string();
    job.stdin_mode = mode;
    job.input = std::move(input);
    job.filler = filler;
    job.input_tail = std::move(tail);
    job.deadline = std::chrono::milliseconds(120'000);
    return run_child(job);
}

std::string no_disc() {
    return not_found_line("Q:\\STAFFA.DAT") + not_found_line("Q:\\TITLE.PRG");
}

TEST(HostileInput, ClosedOrEmptyStdinIsNoDriveLetter) {
    const TempDir disc;
    for (const Stdin mode : {Stdin::closed, Stdin::bytes}) {
        SCOPED_TRACE(mode == Stdin::closed ? "closed" : "empty");
        const TempDir work;
        const ChildResult r = run_with(mode, "", disc, work);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 255);
        EXPECT_EQ(after_prompt(r.out), drive_line());
        EXPECT_TRUE(files_in(work.path()).empty());
    }
}

TEST(HostileInput, MegabytesWithoutALineEndAreReadThroughInBoundedMemory) {
    const TempDir disc; // empty: the runs report their first files missing
    const TempDir baseline_work;
    const ChildResult baseline = run_with(Stdin::bytes, "Q\n", disc, baseline_work);
    ASSERT_FALSE(baseline.timed_out);
    ASSERT_EQ(after_prompt(baseline.out), no_disc());

    struct Case {
        const char* name;
        char first;
        bool line_end; // a line end after the long line, then more bytes
        std::string expected;
    };
    const Case cases[] = {
        {"letter, end of input", 'Q', false, no_disc()},
        {"letter, line end, more", 'Q', true, no_disc()},
        {"digit, end of input", '1', false, drive_line()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir work;
        const ChildResult r = run_with(Stdin::bytes, std::string(1, c.first), disc, work, long_line,
                                       c.line_end ? "\nmore lines that are never read\n" : "");
        ASSERT_FALSE(r.timed_out) << "still running after the deadline";
        EXPECT_EQ(r.exit_code, 255);
        EXPECT_EQ(after_prompt(r.out), c.expected);
        EXPECT_LT(r.max_rss_kib - baseline.max_rss_kib, growth_ki_b)
            << "peak " << r.max_rss_kib << " KiB against " << baseline.max_rss_kib << " KiB";
    }
}

} // namespace
