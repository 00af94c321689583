// Disc files and output folders that fail the program: a folder in a disc
// file's place, a file without read permission, files shorter than their own
// streams say, an output folder without write permission and a full file
// system (a file-size limit). Each gives its message, exit status 255, and
// leaves no bitmap but the finished ones from before the failure.
//
// The real executable runs on a host disc folder. The permission cases need
// an unprivileged user: run as root, the program is started as "nobody"
// (uid 65534) instead; where even that cannot be arranged the case is skipped
// with the reason.
#include "child_process.h"
#include "hostile_support.h"
#include "sample_disc.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace sd = veltharion::sample_disc;
namespace fs = std::filesystem;
using namespace veltharion::test;

constexpr uid_t nobody = 65534;

const sd::BuiltDisc& standard() {
    static const sd::BuiltDisc disc = sd::build(sd::standard_disc());
    return disc;
}

std::vector<std::string> staff_outputs() {
    std::vector<std::string> names = sd::standard_outputs();
    names.pop_back(); // TITLE.BMP
    return names;
}

// The standard outputs up to, not including, the first whose name begins
// with `prefix` (for example "STAFFC_").
std::vector<std::string> staff_outputs_before(std::string_view prefix) {
    std::vector<std::string> names;
    for (const std::string& n : staff_outputs()) {
        if (n.rfind(prefix, 0) == 0) {
            break;
        }
        names.push_back(n);
    }
    return names;
}

struct Folders {
    TempDir disc;
    TempDir work;
    std::optional<uid_t> user;
};

// Disc files written into the disc folder.
void write_disc(const Folders& s, const std::map<std::string, sd::Bytes>& files) {
    sd::BuiltDisc disc;
    disc.files = files;
    sd::write_files(disc, s.disc.path());
}

ChildResult run_extractor(const Folders& s) {
    ChildSpec job;
    job.program = VELTHARION_EXTRACT;
    job.env = {{"VELTHARION_DRIVE_Q", s.disc.path().string()}};
    job.cwd = s.work.path().string();
    job.input = "Q\n";
    job.user = s.user;
    return run_child(job);
}

// Every file in the working folder is one of the expected bitmaps, complete.
void expect_outputs(const Folders& s, const std::vector<std::string>& names) {
    EXPECT_EQ(files_in(s.work.path()), sorted(names));
    for (const std::string& n : names) {
        const auto it = standard().outputs.find(n);
        ASSERT_NE(it, standard().outputs.end()) << n;
        const std::string bytes = read_file(s.work.path() / n);
        const std::string expected(it->second.file.begin(), it->second.file.end());
        EXPECT_TRUE(bytes == expected) << n << " differs from the expected bitmap (" << bytes.size()
                                       << " bytes against " << expected.size() << ")";
    }
}

std::string title_done() {
    return done_line("TITLE.BMP");
}

// ---- A folder in a disc file's place

class FolderInPlace : public ::testing::TestWithParam<const char*> {};

TEST_P(FolderInPlace, IsAReadFailureNamingThePath) {
    const std::string file = GetParam();
    Folders s;
    auto files = standard().files;
    files.erase(file);
    write_disc(s, files);
    fs::create_directory(s.disc.path() / file);

    const ChildResult r = run_extractor(s);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 255);
    const std::string failure = read_line("Q:\\" + file);
    if (file == "TITLE.PRG") {
        EXPECT_EQ(after_prompt(r.out), done_lines(staff_outputs()) + failure);
        expect_outputs(s, staff_outputs());
    } else {
        // The letter's own pictures before the failing file are written.
        const std::string letter = file.substr(0, 6) + "_";
        std::vector<std::string> before = staff_outputs_before(letter);
        if (file.ends_with(".PRG")) {
            for (const std::string& n : staff_outputs()) {
                if (n.rfind(letter + "D", 0) == 0) {
                    before.push_back(n);
                }
            }
        }
        EXPECT_EQ(after_prompt(r.out), done_lines(before) + failure + title_done());
        before.push_back("TITLE.BMP");
        expect_outputs(s, before);
    }
}

INSTANTIATE_TEST_SUITE_P(HostileDisc, FolderInPlace,
                         ::testing::Values("STAFFA.DAT", "STAFFC.PRG", "STAFFE.DAT", "TITLE.PRG"),
                         [](const auto& test) {
                             std::string name = test.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// ---- A FIFO in a disc file's place: opening it would wait for a writer

TEST(SpecialFileInPlace, FifoIsAReadFailureNotAHang) {
    Folders s;
    auto files = standard().files;
    files.erase("STAFFA.DAT");
    write_disc(s, files);
    const fs::path fifo = s.disc.path() / "STAFFA.DAT";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    ChildSpec job;
    job.program = VELTHARION_EXTRACT;
    job.env = {{"VELTHARION_DRIVE_Q", s.disc.path().string()}};
    job.cwd = s.work.path().string();
    job.input = "Q\n";
    job.deadline = std::chrono::milliseconds(30'000);
    const ChildResult r = run_child(job);
    ASSERT_FALSE(r.timed_out) << "waited on the FIFO";
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(after_prompt(r.out), read_line("Q:\\STAFFA.DAT") + title_done());
    expect_outputs(s, {"TITLE.BMP"});

    // The same disc given as a folder on the command line.
    const Folders other;
    job.args = {"--disc", s.disc.path().string()};
    job.env = {{"LC_ALL", "C.UTF-8"}};
    job.cwd = other.work.path().string();
    job.input.clear();
    const ChildResult given = run_child(job);
    ASSERT_FALSE(given.timed_out) << "waited on the FIFO";
    EXPECT_EQ(given.exit_code, 1);
    EXPECT_NE(given.err.find(
                  "Error: cannot read the file: " + (s.disc.path() / "STAFFA.DAT").string() + "\n"),
              std::string::npos)
        << given.err;
}

// A FIFO swapped in for the file while the program runs: between a test of
// the file's type and the open there is no window any more. A second
// process swaps STAFFA.DAT and a FIFO back and forth as fast as it can while
// the program runs again and again, by drive letter and with --disc; no run
// may wait on the FIFO.
TEST(SpecialFileInPlace, FifoSwappedInDuringTheRunNeverHangs) {
    Folders s;
    write_disc(s, standard().files);
    const fs::path file = s.disc.path() / "STAFFA.DAT";
    const fs::path kept = s.disc.path() / "STAFFA.DAT.real";
    const fs::path fifo = s.disc.path() / "STAFFA.DAT.fifo";
    fs::copy_file(file, kept);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const pid_t swapper = ::fork();
    if (swapper == 0) {
        for (;;) {
            ::link(fifo.c_str(), (s.disc.path() / "swap").c_str());
            ::rename((s.disc.path() / "swap").c_str(), file.c_str());
            ::link(kept.c_str(), (s.disc.path() / "swap").c_str());
            ::rename((s.disc.path() / "swap").c_str(), file.c_str());
        }
    }
    ASSERT_GT(swapper, 0);
    int hangs = 0;
    for (int i = 0; i < 60; ++i) {
        ChildSpec job;
        job.program = VELTHARION_EXTRACT;
        job.cwd = s.work.path().string();
        if (i % 2 == 0) {
            job.env = {{"VELTHARION_DRIVE_Q", s.disc.path().string()}};
            job.input = "Q\n";
        } else {
            job.args = {"--disc", s.disc.path().string(), "--list"};
        }
        job.deadline = std::chrono::milliseconds(10'000);
        const ChildResult r = run_child(job);
        hangs += r.timed_out ? 1 : 0;
        // The drive-letter runs keep the old statuses; the option mode's are 0 and 1.
        EXPECT_TRUE(r.exit_code == 0 || r.exit_code == (i % 2 == 0 ? 255 : 1)) << r.exit_code;
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    EXPECT_EQ(hangs, 0);
}

// ---- Files shorter than their own streams say

// The offset in TITLE.PRG where the second table's stream ends.
std::size_t title_second_table_end() {
    std::vector<sd::Piece> pieces = sd::title_file(sd::title_logo());
    // Other data, characters, a 512-byte stream, table 1, filler stream, table 2.
    pieces.resize(6);
    return sd::build_file(pieces, nullptr).size();
}

struct Cut {
    const char* name;
    const char* file;
    // Bytes kept from the start; worked out when the test runs, since
    // listing the tests must not build the disc.
    std::size_t (*keep)();
    std::string (*expected)();
    std::vector<std::string> (*outputs)();

    friend void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }
};

class ShortFile : public ::testing::TestWithParam<Cut> {};

TEST_P(ShortFile, FailsWithoutAPartialBitmap) {
    const Cut& c = GetParam();
    Folders s;
    auto files = standard().files;
    files[c.file].resize(c.keep());
    write_disc(s, files);

    const ChildResult r = run_extractor(s);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(after_prompt(r.out), c.expected());
    expect_outputs(s, c.outputs());
}

INSTANTIATE_TEST_SUITE_P(
    HostileDisc, ShortFile,
    ::testing::Values(
        // The last screen of STAFFA.DAT runs past the end: the scanner's error.
        Cut{"dat_screen_cut", "STAFFA.DAT",
            [] { return standard().files.at("STAFFA.DAT").size() - 100; },
            [] { return done_line("STAFFA_D1.BMP") + overrun_line("check_prs") + title_done(); },
            [] {
                return std::vector<std::string>{"STAFFA_D1.BMP", "TITLE.BMP"};
            }},
        // The second table's stream runs past the end of TITLE.PRG.
        Cut{"title_table_cut", "TITLE.PRG", [] { return title_second_table_end() - 5; },
            [] { return done_lines(staff_outputs()) + overrun_line("check_prs"); }, staff_outputs},
        // Both tables there, but not the 512 bytes of the colour table.
        Cut{"title_colours_cut", "TITLE.PRG",
            [] { return ((title_second_table_end() + 3) & ~std::size_t{3}) + 511; },
            [] { return done_lines(staff_outputs()) + unsupported_line("Q:\\TITLE.PRG"); },
            staff_outputs}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- Permissions

// The user the permission cases run as, or why there is none.
std::optional<uid_t> unprivileged(std::string* why) {
    if (::geteuid() != 0) {
        return std::nullopt; // the test's own user
    }
    // As root the program must run as someone whom permissions bind. It
    // answers an empty input with the invalid-drive message and 255.
    ChildSpec probe;
    probe.program = VELTHARION_EXTRACT;
    probe.cwd = "/";
    probe.user = nobody;
    const ChildResult r = run_child(probe);
    if (r.exit_code != 255) {
        *why = "running as root, and the program cannot be started as uid 65534 "
               "(exit " +
               std::to_string(r.exit_code) + ")";
    }
    return nobody;
}

// Opens the folders to the unprivileged user (mkdtemp makes them 0700).
void share(const Folders& s, fs::perms work) {
    fs::permissions(s.disc.path(), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    fs::permissions(s.work.path(), work);
}

TEST(Permissions, UnreadableDiscFileIsNotFound) {
    std::string why;
    Folders s;
    s.user = unprivileged(&why);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    write_disc(s, standard().files);
    fs::permissions(s.disc.path() / "STAFFB.DAT", fs::perms::none);
    share(s, fs::perms::all);

    const ChildResult r = run_extractor(s);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(after_prompt(r.out), done_lines(staff_outputs_before("STAFFB_")) +
                                       not_found_line("Q:\\STAFFB.DAT") + title_done());
    std::vector<std::string> names = staff_outputs_before("STAFFB_");
    names.push_back("TITLE.BMP");
    expect_outputs(s, names);
}

// The option mode says what the old console calls missing: the file is
// there, and the system's reason why it cannot be read.
TEST(Permissions, UnreadableDiscFileIsAReadErrorWithItsReasonInTheOptionMode) {
    std::string why;
    Folders s;
    s.user = unprivileged(&why);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    write_disc(s, standard().files);
    fs::permissions(s.disc.path() / "STAFFB.DAT", fs::perms::none);
    share(s, fs::perms::all);

    ChildSpec job;
    job.program = VELTHARION_EXTRACT;
    job.args = {s.disc.path().string(), "--quiet"};
    job.env = {{"LC_ALL", "C.UTF-8"}};
    job.cwd = s.work.path().string();
    job.user = s.user;
    const ChildResult r = run_child(job);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: cannot read the file: " + (s.disc.path() / "STAFFB.DAT").string() +
                         ": Permission denied\n");
}

// Replacing a file in the option mode: what is refused or lost names the
// output file and the system's reason.
TEST(Permissions, ReplacementFailuresNameTheFileAndTheReason) {
    std::string why;
    const std::optional<uid_t> user = unprivileged(&why);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    struct Case {
        const char* name;
        bool read_only_file;   // the old STAFFA_D1.BMP is not writable
        bool read_only_folder; // no file can be made beside it
        std::optional<rlim_t> limit;
        std::string tail; // after "Error: cannot write the file: o/STAFFA_D1.BMP"
        bool old_kept;    // the old file is there as it was
    };
    const Case cases[] = {
        {"read_only_target", true, false, std::nullopt, ": Permission denied\n", true},
        {"in_place_write_fails", false, true, 1000,
         ": File too large; the old file was overwritten and is incomplete, cut to zero "
         "length\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders s;
        s.user = user;
        write_disc(s, standard().files);
        share(s, fs::perms::all);
        const fs::path out = s.work.path() / "o";
        fs::create_directory(out);
        const fs::path old = out / "STAFFA_D1.BMP";
        { std::ofstream(old, std::ios::binary) << "old picture"; }
        fs::permissions(old, c.read_only_file ? fs::perms::owner_read | fs::perms::others_read
                                              : fs::perms::all);
        fs::permissions(out, c.read_only_folder
                                 ? fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::others_read | fs::perms::others_exec
                                 : fs::perms::all);
        ChildSpec job;
        job.program = VELTHARION_EXTRACT;
        job.args = {s.disc.path().string(), "-o", "o", "--quiet"};
        job.env = {{"LC_ALL", "C.UTF-8"}};
        job.cwd = s.work.path().string();
        job.user = s.user;
        job.file_size = c.limit;
        const ChildResult r = run_child(job);
        fs::permissions(out, fs::perms::all);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1);
        const std::string line = "Error: cannot write the file: o/STAFFA_D1.BMP" + c.tail;
        EXPECT_EQ(r.err.substr(0, line.size()), line) << r.err;
        EXPECT_EQ(read_file(old), c.old_kept ? "old picture" : "");
    }
}

TEST(Permissions, OutputFolderWithoutWritePermission) {
    std::string why;
    Folders s;
    s.user = unprivileged(&why);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    write_disc(s, standard().files);
    share(s, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    const ChildResult r = run_extractor(s);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 255);
    // The first screen fails and ends the staff-roll run; the title fails too.
    EXPECT_EQ(after_prompt(r.out), write_line("bmp_out") + write_line("bmp_out"));
    fs::permissions(s.work.path(), fs::perms::owner_all);
    expect_outputs(s, {});
}

// ---- A full file system: every file at most `limit` bytes

TEST(FullFileSystem, FileSizeLimitFailsTheWriteAndLeavesNoFile) {
    const std::size_t title_size = standard().outputs.at("TITLE.BMP").file.size();
    const std::size_t screen_size = standard().outputs.at("STAFFA_D1.BMP").file.size();
    struct Limit {
        rlim_t bytes;
        std::string expected;
        std::vector<std::string> outputs;
    };
    const auto limit_case = [&](rlim_t bytes) {
        // The screens come first: the first that does not fit ends the run.
        const bool screens_fit = screen_size <= bytes;
        const bool title_fits = title_size <= bytes;
        Limit l{bytes, {}, {}};
        if (screens_fit) {
            l.expected = done_lines(staff_outputs());
            l.outputs = staff_outputs();
        } else {
            l.expected = write_line("bmp_out");
        }
        l.expected += title_fits ? title_done() : write_line("bmp_out");
        if (title_fits) {
            l.outputs.push_back("TITLE.BMP");
        }
        return l;
    };
    const std::vector<Limit> limits = {
        limit_case(1000),                              // not even a header
        limit_case(screen_size - 1),                   // all rows but the last byte
        limit_case(title_size - 1),                    // the title one byte short
        limit_case(std::max(screen_size, title_size)), // everything fits exactly
    };
    for (const Limit& l : limits) {
        SCOPED_TRACE("file size limit " + std::to_string(l.bytes));
        Folders s;
        write_disc(s, standard().files);
        ChildSpec job;
        job.program = VELTHARION_EXTRACT;
        job.env = {{"VELTHARION_DRIVE_Q", s.disc.path().string()}};
        job.cwd = s.work.path().string();
        job.input = "Q\n";
        job.file_size = l.bytes;
        const ChildResult r = run_child(job);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, l.outputs.size() == sd::standard_outputs().size() ? 0 : 255);
        EXPECT_EQ(after_prompt(r.out), l.expected);
        expect_outputs(s, l.outputs);
    }
}

} // namespace
