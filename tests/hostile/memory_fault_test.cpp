// Scratch memory failing at the 1st, 2nd, ... nth request of a whole program
// run, in turn: every time the right "memory cannot be obtained" line names
// the transform that asked, that run ends with -1 (the program with exit
// status 255), the picture in hand is not written, the pictures before it
// stay, and the other run goes on. Under the asan preset LeakSanitizer checks
// every test process at its exit, so a path that drops a block fails here.
#include "child_process.h"
#include "driver.h"
#include "hostile_support.h"
#include "memory_disc.h"
#include "sample_disc.h"
#include "scratch.h"
#include "stdout_capture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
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
    std::uint64_t requests = 0;
};

// The two runs as the program makes them, on the standard disc in memory,
// with the nth scratch request failing (0: none).
Outcome run_both(std::uint64_t nth) {
    static const sd::BuiltDisc disc = sd::build(sd::standard_disc());
    MemoryDisc memory;
    for (const auto& [name, bytes] : disc.files) {
        memory.add("Q:\\" + name, bytes);
    }
    const veltharion::ScopedDiscSource installed(memory);
    TempDir work;
    Outcome o;
    {
        const InFolder in(work.path());
        const std::uint64_t before = veltharion::scratch_request_count();
        const veltharion::ScopedScratchFault fault(nth);
        StdoutCapture capture;
        o.staff = extract_staff("Q:\\");
        o.title = extract_title("Q:\\");
        o.out = capture.finish();
        o.fired = fault.fired();
        o.requests = veltharion::scratch_request_count() - before;
    }
    o.files = files_in(work.path());
    return o;
}

std::vector<std::string> staff_outputs() {
    std::vector<std::string> names = sd::standard_outputs();
    names.pop_back(); // TITLE.BMP
    return names;
}

TEST(MemoryFaults, CleanRunTakesTwoBlocksPerScreenAndTwoForTheTitle) {
    const Outcome o = run_both(0);
    EXPECT_EQ(o.staff, 0);
    EXPECT_EQ(o.title, 0);
    EXPECT_EQ(o.out, done_lines(sd::standard_outputs()));
    EXPECT_EQ(o.files, sorted(sd::standard_outputs()));
    // cutimage and dec_ss_hc per screen, cut_0img and dec_ss_tile for the title.
    EXPECT_EQ(o.requests, 2 * staff_outputs().size() + 2);
}

TEST(MemoryFaults, EveryRequestFailingInTurn) {
    const std::vector<std::string> screens = staff_outputs();
    const std::uint64_t staff_requests = 2 * screens.size();
    for (std::uint64_t nth = 1; nth <= staff_requests + 2; ++nth) {
        SCOPED_TRACE("scratch request " + std::to_string(nth) + " fails");
        const Outcome o = run_both(nth);
        EXPECT_TRUE(o.fired);
        if (nth <= staff_requests) {
            // Screen p (0-based) fails in its crop or its colour conversion.
            const std::size_t p = (nth - 1) / 2;
            const char* op = nth % 2 == 1 ? "cutimage" : "dec_ss_hc";
            const std::vector<std::string> written(screens.begin(),
                                                   screens.begin() + static_cast<long>(p));
            EXPECT_EQ(o.staff, -1);
            EXPECT_EQ(o.title, 0);
            EXPECT_EQ(o.out, done_lines(written) + memory_line(op) + done_line("TITLE.BMP"));
            std::vector<std::string> files = written;
            files.push_back("TITLE.BMP");
            EXPECT_EQ(o.files, sorted(files));
        } else {
            const char* op = nth == staff_requests + 1 ? "cut_0img" : "dec_ss_tile";
            EXPECT_EQ(o.staff, 0);
            EXPECT_EQ(o.title, -1);
            EXPECT_EQ(o.out, done_lines(screens) + memory_line(op));
            EXPECT_EQ(o.files, sorted(screens));
        }
    }
}

// The program itself, with the fault armed by the test wrapper: exit status
// 255 whichever request fails. A small disc keeps the number of runs down:
// one screen in STAFFA.DAT, one in STAFFA.PRG, none in B to E, the title.
TEST(MemoryFaults, ProgramExitsWith255WhicheverRequestFails) {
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

    struct Case {
        std::uint64_t nth;
        const char* op;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {0, nullptr, {"STAFFA_D1.BMP", "STAFFA_R1.BMP", "TITLE.BMP"}},
        {1, "cutimage", {"TITLE.BMP"}},
        {2, "dec_ss_hc", {"TITLE.BMP"}},
        {3, "cutimage", {"STAFFA_D1.BMP", "TITLE.BMP"}},
        {4, "dec_ss_hc", {"STAFFA_D1.BMP", "TITLE.BMP"}},
        {5, "cut_0img", {"STAFFA_D1.BMP", "STAFFA_R1.BMP"}},
        {6, "dec_ss_tile", {"STAFFA_D1.BMP", "STAFFA_R1.BMP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("scratch request " + std::to_string(c.nth) + " fails");
        TempDir work;
        ChildSpec job;
        job.program = HOSTILE_EXTRACT;
        job.args = {"--scratch-fault=" + std::to_string(c.nth)};
        job.env = {{"VELTHARION_DRIVE_Q", disc.path().string()}};
        job.cwd = work.path().string();
        job.input = "Q\n";
        const ChildResult r = run_child(job);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, c.op == nullptr ? 0 : 255);
        std::string expected;
        for (const std::string& f : c.files) {
            if (f == "TITLE.BMP" && c.nth != 0 && c.nth <= 4) {
                expected += memory_line(c.op);
            }
            expected += done_line(f);
        }
        if (c.nth >= 5) {
            expected += memory_line(c.op);
        }
        EXPECT_EQ(after_prompt(r.out), expected);
        EXPECT_EQ(files_in(work.path()), c.files);
    }
}

} // namespace
