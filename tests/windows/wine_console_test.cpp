// The .exe as a Japanese Windows user runs it: Wine's locale Japanese, no
// LANG or LC_ALL in the Windows environment (cmd takes away those Wine
// hands on), the console's code page 932 or 65001 (chcp), the program in a
// console window of a pseudo-terminal (script) or with its output
// redirected to files. Every line must be in one encoding, names included:
// the console shows each as the Linux build's UTF-8 says it; a file holds
// it in the code page's encoding (é, which Shift_JIS lacks, as '?'); the
// JSON stays UTF-8.
#include "child_process.h"
#include "iconv_text.h"
#include "sample_disc.h"
#include "temp_dir.h"
#include "terminal_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sd = veltharion::sample_disc;
using veltharion::test::ChildResult;
using veltharion::test::ChildSpec;
using veltharion::test::from_utf8;
using veltharion::test::read_file;
using veltharion::test::TempDir;

// A disc whose name holds Japanese and é, STAFFC.PRG missing: done lines,
// an error line and the summary all name a path.
constexpr const char* disc_name = "ディスクé";
constexpr const char* out_name = "出力é";

struct Output {
    std::string out;
    std::string err;
};

std::string crlf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// What a terminal shows of Wine's console: no CSI sequences, no carriage
// returns, and no spaces (Wine draws some as cursor moves).
std::string shown(std::string_view out) {
    std::string text;
    for (const char c : veltharion::test::without_escapes(out)) {
        if (c != '\r' && c != ' ') {
            text += c;
        }
    }
    return text;
}

std::string with_question_marks(std::string_view text) {
    constexpr std::string_view e_acute = "é";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i).starts_with(e_acute)) {
            out += '?';
            i += e_acute.size() - 1;
        } else {
            out += text[i];
        }
    }
    return out;
}

class WineConsole : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        sd::Disc disc = sd::standard_disc();
        disc.files.erase("STAFFC.PRG");
        sd::write_files(sd::build(disc), dir_->path() / disc_name);
    }

    static void TearDownTestSuite() { dir_.reset(); }

    // A fresh folder with the disc and the .exe (as v.exe) in it.
    static std::unique_ptr<TempDir> work() {
        auto folder = std::make_unique<TempDir>();
        fs::create_directory_symlink(dir_->path() / disc_name, folder->path() / disc_name);
        fs::create_symlink(WINDOWS_EXE, folder->path() / "v.exe");
        return folder;
    }

    // The Linux build's output for `args`, the reference of what is said.
    static Output on_linux(const std::vector<std::string>& args) {
        const auto folder = work();
        ChildSpec job;
        job.program = LINUX_EXE;
        job.args = args;
        job.env = {{"LC_ALL", "ja_JP.UTF-8"}};
        job.cwd = folder->path().string();
        const ChildResult child = veltharion::test::run_child(job);
        EXPECT_EQ(child.exit_code, 1) << child.err;
        return {child.out, child.err};
    }

    // `command` run by cmd in `folder`, in a console window of code page
    // `code_page`, with no LANG or LC_ALL. The environment cmd hands on is
    // kept in env.txt.
    static ChildResult in_cmd(const std::string& command, int code_page, const TempDir& folder) {
        ChildSpec job;
        job.program = SCRIPT;
        const std::string line = "set LANG=&& set LC_ALL=&& chcp " + std::to_string(code_page) +
                                 " >nul&& set >env.txt&& " + command;
        job.args = {"-qec", std::string("/bin/bash ") + WINE_RUN + " cmd /c \"" + line + "\"",
                    "/dev/null"};
        // Wine takes its locale and its reading of names from these.
        job.env = {{"WINEPREFIX", WINE_PREFIX}, {"LC_ALL", "ja_JP.UTF-8"},
                   {"LANG", "ja_JP.UTF-8"},     {"LC_CTYPE", ""},
                   {"LC_MESSAGES", ""},         {"SHELL", "/bin/sh"}};
        job.cwd = folder.path().string();
        job.deadline = std::chrono::milliseconds(120'000);
        const ChildResult child = veltharion::test::run_child(job);
        EXPECT_FALSE(child.timed_out);
        const std::string env = read_file(folder.path() / "env.txt");
        EXPECT_NE(env.find("ComSpec="), std::string::npos) << "cmd did not run";
        EXPECT_EQ(env.find("\nLANG="), std::string::npos);
        EXPECT_EQ(env.find("\nLC_ALL="), std::string::npos);
        return child;
    }

    // The extraction with its output redirected to o.txt and e.txt.
    static Output redirected(const std::string& options, int code_page) {
        const auto folder = work();
        const ChildResult child =
            in_cmd("v.exe --disc " + std::string(disc_name) + " --out " + out_name +
                       " --keep-going" + options + " >o.txt 2>e.txt",
                   code_page, *folder);
        EXPECT_EQ(child.exit_code, 1) << child.out;
        return {read_file(folder->path() / "o.txt"), read_file(folder->path() / "e.txt")};
    }

    static inline std::unique_ptr<TempDir> dir_;
};

const std::vector<std::string> extract = {"--disc", disc_name, "--out", out_name, "--keep-going"};

// In a console window every line reads as the Linux build's UTF-8 says it,
// whatever the code page: the summary and the error line with their
// Japanese and é, the done lines with their folder.
TEST_F(WineConsole, ConsoleWindowShowsEveryLineWhateverTheCodePage) {
    const Output linux = on_linux(extract);
    ASSERT_NE(linux.err.find("出力先: 出力é"), std::string::npos) << linux.err;
    for (const int code_page : {932, 65001}) {
        SCOPED_TRACE(code_page);
        const auto folder = work();
        const ChildResult child = in_cmd("v.exe --disc " + std::string(disc_name) + " --out " +
                                             out_name + " --keep-going",
                                         code_page, *folder);
        EXPECT_EQ(child.exit_code, 1);
        const std::string screen = shown(child.out);
        std::string expected = linux.out + linux.err;
        for (std::size_t start = 0, end = 0; start < expected.size(); start = end + 1) {
            end = expected.find('\n', start);
            const std::string line = shown(expected.substr(start, end - start));
            EXPECT_NE(screen.find(line), std::string::npos) << line << "\nnot in\n" << screen;
        }
    }
}

// Redirected under code page 932: every byte of both files is Shift_JIS,
// the names' é as '?'.
TEST_F(WineConsole, RedirectedUnderCodePage932IsShiftJisThroughout) {
    const Output linux = on_linux(extract);
    const Output windows = redirected("", 932);
    EXPECT_EQ(windows.out, crlf(from_utf8(with_question_marks(linux.out), "CP932")));
    EXPECT_EQ(windows.err, crlf(from_utf8(with_question_marks(linux.err), "CP932")));
}

// No console at all (a script's pipes): the ANSI code page, 932 for a
// Japanese user, chooses Shift_JIS.
TEST_F(WineConsole, PipesWithoutAConsoleFollowTheAnsiCodePage) {
    const Output linux = on_linux(extract);
    const auto folder = work();
    ChildSpec job;
    job.program = "/bin/bash";
    job.args = {WINE_RUN, "cmd", "/c",
                "set LANG=&& set LC_ALL=&& v.exe --disc " + std::string(disc_name) + " --out " +
                    out_name + " --keep-going"};
    job.env = {{"WINEPREFIX", WINE_PREFIX},
               {"LC_ALL", "ja_JP.UTF-8"},
               {"LANG", "ja_JP.UTF-8"},
               {"LC_CTYPE", ""},
               {"LC_MESSAGES", ""}};
    job.cwd = folder->path().string();
    job.deadline = std::chrono::milliseconds(120'000);
    const ChildResult child = veltharion::test::run_child(job);
    EXPECT_EQ(child.exit_code, 1);
    EXPECT_EQ(child.out, crlf(from_utf8(with_question_marks(linux.out), "CP932")));
    EXPECT_EQ(child.err, crlf(from_utf8(with_question_marks(linux.err), "CP932")));
}

// Redirected under code page 65001: UTF-8 throughout, é as it is.
TEST_F(WineConsole, RedirectedUnderCodePage65001IsUtf8Throughout) {
    const Output linux = on_linux(extract);
    const Output windows = redirected("", 65001);
    EXPECT_EQ(windows.out, crlf(linux.out));
    EXPECT_EQ(windows.err, crlf(linux.err));
}

// An encoding asked for: EUC-JP throughout, é in its JIS X 0212 form.
TEST_F(WineConsole, RedirectedEucJpIsEucJpThroughout) {
    const Output linux = on_linux(extract);
    const Output windows = redirected(" --encoding euc-jp", 932);
    EXPECT_EQ(windows.out, crlf(from_utf8(linux.out, "EUC-JP")));
    EXPECT_EQ(windows.err, crlf(from_utf8(linux.err, "EUC-JP")));
    EXPECT_NE(windows.err.find("\x8F\xAB\xB1"), std::string::npos);
}

// The JSON is UTF-8 whatever the code page, names exact; so are the
// messages beside it.
TEST_F(WineConsole, JsonStaysExactUtf8UnderCodePage932) {
    std::vector<std::string> args = extract;
    args.emplace_back("--json");
    const Output linux = on_linux(args);
    const Output windows = redirected(" --json", 932);
    EXPECT_EQ(windows.out, crlf(linux.out));
    EXPECT_EQ(windows.err, crlf(linux.err));
    EXPECT_NE(windows.out.find("出力é"), std::string::npos);
}

// The program without arguments, redirected: its Shift_JIS bytes under
// either code page.
TEST_F(WineConsole, DialogueRedirectedKeepsItsShiftJisBytes) {
    const auto reference = work();
    ChildSpec job;
    job.program = LINUX_EXE;
    job.env = {{"LC_ALL", "ja_JP.UTF-8"},
               {"VELTHARION_DRIVE_Q", (reference->path() / disc_name).string()}};
    job.cwd = reference->path().string();
    job.input = "Q\n";
    const ChildResult linux = veltharion::test::run_child(job);
    ASSERT_EQ(linux.exit_code, 255);
    for (const int code_page : {932, 65001}) {
        SCOPED_TRACE(code_page);
        const auto folder = work();
        {
            std::FILE* answer = std::fopen((folder->path() / "in.txt").c_str(), "w");
            ASSERT_NE(answer, nullptr);
            std::fputs("Q\n", answer);
            std::fclose(answer);
        }
        const ChildResult child =
            in_cmd("set VELTHARION_DRIVE_Q=" + std::string(disc_name) + "&& v.exe <in.txt >o.txt",
                   code_page, *folder);
        EXPECT_EQ(child.exit_code, 255) << child.out;
        EXPECT_EQ(read_file(folder->path() / "o.txt"), crlf(linux.out));
    }
}

} // namespace
