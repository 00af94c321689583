// Memory failing at the 1st, 2nd, ... nth allocation of a whole program run,
// in turn, the runs' own buffers included: every time one "memory cannot be
// obtained" line names the step that asked, that run ends with -1 (the
// program with exit status 255), the picture in hand is not written, the
// pictures before it stay, the other run goes on, no temporary file is left
// and every block taken is given back.
#include "alloc_fault.h"
#include "child_process.h"
#include "hostile_support.h"
#include "memory_disc.h"
#include "run_context.h"
#include "sample_disc.h"
#include "stdout_capture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace sd = veltharion::sample_disc;
using namespace veltharion::test;

// Runs code with a folder as the current one, and goes back afterwards.
class InFolder {
  public:
    explicit InFolder(const std::filesystem::path& folder)
        : back_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(back_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

  private:
    std::filesystem::path back_;
};

struct Outcome {
    std::int32_t staff = 0;
    std::int32_t title = 0;
    std::string out;
    std::vector<std::string> files;
    bool fired = false;
    std::uint64_t staff_requests = 0; // requests the staff-roll run made
    std::uint64_t requests = 0;       // requests of both runs
    std::vector<std::size_t> sizes;   // the size of each, in order
    std::int64_t leaked = 0;          // blocks taken and not given back
};

// The two runs as the program makes them, on the standard disc in memory,
// with the nth allocation failing (0: none).
Outcome run_both(std::uint64_t nth) {
    static const sd::BuiltDisc disc = sd::build(sd::standard_disc());
    MemoryDisc memory;
    for (const auto& [name, bytes] : disc.files) {
        memory.add(name, bytes);
    }
    veltharion::FileSink pictures{veltharion::OutputSettings{}};
    const veltharion::RunContext context{memory, pictures, veltharion::console_messages(),
                                         veltharion::no_observer()};
    TempDir work;
    Outcome o;
    {
        const InFolder in(work.path());
        StdoutCapture capture;
        const std::int64_t live = live_allocations();
        std::uint64_t first = 0;
        {
            const AllocationFault fault(nth);
            first = allocation_count() + 1;
            o.staff = veltharion::extract_staff(context);
            o.staff_requests = fault.requests();
            o.title = veltharion::extract_title(context);
            o.fired = fault.fired();
            o.requests = fault.requests();
        }
        o.leaked = live_allocations() - live;
        o.out = capture.finish();
        for (std::uint64_t r = 0; r < o.requests; ++r) {
            o.sizes.push_back(recorded_size(first + r));
        }
    }
    o.files = files_in(work.path());
    return o;
}

std::vector<std::string> staff_outputs() {
    std::vector<std::string> names = sd::standard_outputs();
    names.pop_back(); // TITLE.BMP
    return names;
}

// The names of the done lines in `out`, and the one other line.
struct Lines {
    std::vector<std::string> done;
    std::vector<std::string> other;
};
Lines split_lines(const std::string& out) {
    Lines lines;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at + 1);
        if (line.starts_with("done > ")) {
            lines.done.push_back(line.substr(7, line.size() - 8));
        } else {
            lines.other.push_back(line);
        }
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

// Sizes of the runs' own buffers.
constexpr std::size_t staff_buffer = 500'000;
constexpr std::size_t screen_buffer = 262'144;
constexpr std::size_t title_buffers = 400'000 + 2 * 2'048 + 4 * 256;

TEST(MemoryFaults, CleanRunTakesItsBuffersAndGivesEverythingBack) {
    const Outcome o = run_both(0);
    EXPECT_EQ(o.staff, 0);
    EXPECT_EQ(o.title, 0);
    EXPECT_EQ(o.out, done_lines(sd::standard_outputs()));
    EXPECT_EQ(o.files, sorted(sd::standard_outputs()));
    EXPECT_EQ(o.leaked, 0);
    ASSERT_FALSE(o.sizes.empty());
    EXPECT_EQ(o.sizes.front(), staff_buffer);
    EXPECT_EQ(o.sizes.at(o.staff_requests), title_buffers);
}

TEST(MemoryFaults, EveryAllocationFailingInTurn) {
    const Outcome clean = run_both(0);
    const std::vector<std::string> screens = staff_outputs();
    const std::set<std::string> staff_steps = {"extract_staff", "extract_hc_screen", "cutimage",
                                               "dec_ss_hc",     "bmp_out",           "file_in"};
    const std::set<std::string> title_steps = {"extract_title", "cut_0img", "dec_ss_tile",
                                               "double_pnb",    "bmp_out",  "file_in"};
    for (std::uint64_t nth = 1; nth <= clean.requests; ++nth) {
        const std::size_t size = clean.sizes[nth - 1];
        const std::size_t before = nth >= 2 ? clean.sizes[nth - 2] : 0;
        SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(size) +
                     " bytes fails");
        const Outcome o = run_both(nth);
        EXPECT_TRUE(o.fired);
        EXPECT_EQ(o.leaked, 0);
        const bool in_staff = nth <= clean.staff_requests;
        EXPECT_EQ(o.staff, in_staff ? -1 : 0);
        EXPECT_EQ(o.title, in_staff ? 0 : -1);

        // One memory line, naming the step; the runs' buffers by their run.
        const Lines lines = split_lines(o.out);
        ASSERT_EQ(lines.other.size(), 1u) << o.out;
        std::string step = lines.other[0];
        const std::string prefix = memory_line("");
        ASSERT_TRUE(step.starts_with(prefix.substr(0, prefix.size() - 1))) << step;
        step = step.substr(prefix.size() - 1, step.size() - prefix.size());
        EXPECT_TRUE((in_staff ? staff_steps : title_steps).count(step) == 1) << step;
        if (size == staff_buffer) {
            EXPECT_EQ(step, "extract_staff");
        } else if (size == title_buffers) {
            EXPECT_EQ(step, "extract_title");
        } else if (size == screen_buffer && before != screen_buffer) {
            EXPECT_EQ(step, "extract_hc_screen");
        }

        // The pictures told of are there, finished; the one in hand is not.
        std::vector<std::string> expected;
        if (in_staff) {
            ASSERT_LE(lines.done.size(), screens.size());
            expected.assign(screens.begin(),
                            screens.begin() + static_cast<long>(lines.done.size() - 1));
            EXPECT_EQ(lines.done.back(), "TITLE.BMP");
            expected.push_back("TITLE.BMP");
        } else {
            expected = screens;
        }
        EXPECT_EQ(lines.done, expected);
        EXPECT_EQ(o.files, sorted(expected));
    }
}

// The program itself, with the fault armed by the test wrapper: exit status
// 255 whichever allocation fails, one memory line, no file left unfinished.
// A small disc keeps the number of runs down: one screen in STAFFA.DAT, one
// in STAFFA.PRG, none in B to E, the title.
TEST(MemoryFaults, ProgramExitsWith255WhicheverAllocationFails) {
    sd::Disc d;
    d.files["STAFFA.DAT"] = sd::dat_file(1, {sd::screen(sd::Scene::gradient, "STAFFA_D1")});
    d.files["STAFFA.PRG"] = sd::prg_file(0, {sd::screen(sd::Scene::bars, "STAFFA_R1")});
    for (const char letter : {'B', 'C', 'D', 'E'}) {
        d.files[std::string("STAFF") + letter + ".DAT"] = sd::leading_only(2);
        d.files[std::string("STAFF") + letter + ".PRG"] =
            sd::prg_file(0, {sd::stream(sd::pattern(64, 1))});
    }
    d.files["TITLE.PRG"] = sd::title_file(sd::title_logo());
    TempDir disc;
    sd::write_files(sd::build(d), disc.path());
    const std::vector<std::string> all = {"STAFFA_D1.BMP", "STAFFA_R1.BMP", "TITLE.BMP"};

    const auto run = [&](std::uint64_t nth, const TempDir& work) {
        ChildSpec job;
        job.program = HOSTILE_EXTRACT;
        job.args = {"--alloc-fault=" + std::to_string(nth)};
        job.env = {{"VELTHARION_DRIVE_Q", disc.path().string()}};
        job.cwd = work.path().string();
        job.input = "Q\n";
        return run_child(job);
    };
    std::uint64_t requests = 0;
    {
        TempDir work;
        const ChildResult r = run(0, work);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(after_prompt(r.out), done_lines(all));
        ASSERT_EQ(std::sscanf(r.err.c_str(), "allocations: %" SCNu64, &requests), 1) << r.err;
        ASSERT_GT(requests, 3u);
    }
    for (std::uint64_t nth = 1; nth <= requests; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
        TempDir work;
        const ChildResult r = run(nth, work);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 255);
        const Lines lines = split_lines(after_prompt(r.out));
        ASSERT_EQ(lines.other.size(), 1u) << r.out;
        const std::string prefix = memory_line("");
        EXPECT_TRUE(lines.other[0].starts_with(prefix.substr(0, prefix.size() - 1)))
            << lines.other[0];
        EXPECT_EQ(files_in(work.path()), sorted(lines.done));
    }
}

} // namespace
