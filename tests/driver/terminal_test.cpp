// The program without arguments in a terminal (a pseudo-terminal, through
// script): a UTF-8 or EUC-JP locale gets its texts in that codeset, any
// other keeps the Shift_JIS; a pipe gets the Shift_JIS bytes whatever the
// locale.
#include "child_process.h"
#include "iconv_text.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <ostream>
#include <string>

namespace {

using veltharion::test::ChildResult;
using veltharion::test::ChildSpec;
using veltharion::test::from_utf8;
using veltharion::test::TempDir;

const std::string banner = "Veltharion  Image Extractor v1.01\n";

// What follows the banner when `answer` is typed and the disc is empty, in
// `encoding`.
std::string dialogue(const std::string& answer, const char* encoding) {
    std::string text =
        from_utf8("ゲームディスクが入っているドライブ名を入力して下さい。\n", encoding) +
        "drive letter >";
    if (answer == "Q") {
        for (const char* file : {"STAFFA.DAT", "TITLE.PRG"}) {
            text +=
                "\nError!  " + from_utf8("ファイルが見つかりません。", encoding) + "> Q:\\" + file;
        }
        return text + "\n";
    }
    return text + "\nError!  " + from_utf8("ドライブが無効です。\n", encoding);
}

ChildSpec job_for(const char* locale, const TempDir& disc, const TempDir& work) {
    ChildSpec job;
    job.env = {{"LC_ALL", locale}, {"VELTHARION_DRIVE_Q", disc.path().string()}};
    job.cwd = work.path().string();
    job.deadline = std::chrono::milliseconds(30'000);
    return job;
}

struct TerminalCase {
    const char* locale;
    const char* encoding;
    const char* answer;
};

void PrintTo(const TerminalCase& c, std::ostream* out) {
    *out << c.locale << ", answer " << c.answer;
}

class Terminal : public ::testing::TestWithParam<TerminalCase> {};

// Typed once the prompt is up, so that the terminal's echo of the answer
// follows it; the terminal's CR LF read as LF.
TEST_P(Terminal, DialogueInTheTerminalsCodeset) {
    const TerminalCase& c = GetParam();
    const TempDir disc;
    const TempDir work;
    ChildSpec job = job_for(c.locale, disc, work);
    job.program = SCRIPT;
    // Its shell says nothing of a locale the system lacks.
    job.env.emplace_back("SHELL", "/bin/sh");
    job.args = {"-qec", VELTHARION_EXTRACT, "/dev/null"};
    job.steps = {{"", std::chrono::milliseconds(700)},
                 {std::string(c.answer) + "\n", std::chrono::milliseconds(0)}};
    const ChildResult child = veltharion::test::run_child(job);
    std::string shown = child.out;
    std::erase(shown, '\r');
    EXPECT_EQ(child.exit_code, 255) << shown;
    ASSERT_TRUE(shown.starts_with(banner)) << shown;
    // The second banner line is free; the answer is the terminal's echo.
    const std::size_t prompt = shown.find("\n\n") + 2;
    std::string want = dialogue(c.answer, c.encoding);
    want.insert(want.find('>') + 1, std::string(c.answer) + "\n");
    EXPECT_EQ(shown.substr(prompt), want);
}

INSTANTIATE_TEST_SUITE_P(Locales, Terminal,
                         ::testing::Values(TerminalCase{"ja_JP.UTF-8", "UTF-8", "Q"},
                                           TerminalCase{"C.UTF-8", "UTF-8", "Q"},
                                           TerminalCase{"ja_JP.eucJP", "EUC-JP", "Q"},
                                           TerminalCase{"ja_JP.eucJP", "EUC-JP", "1"},
                                           TerminalCase{"C", "SHIFT_JIS", "Q"},
                                           TerminalCase{"POSIX", "SHIFT_JIS", "1"},
                                           // Not installed: its name says UTF-8.
                                           TerminalCase{"ja_ZZ.UTF-8", "UTF-8", "Q"}),
                         [](const ::testing::TestParamInfo<TerminalCase>& param_info) {
                             std::string name = std::string(param_info.param.locale) + "_" +
                                                param_info.param.answer;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

// A pipe: the Shift_JIS bytes, whatever the locale says.
TEST(Pipe, KeepsTheShiftJisBytesWhateverTheLocale) {
    const TempDir disc;
    for (const char* locale : {"ja_JP.UTF-8", "ja_JP.eucJP", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        for (const char* answer : {"Q", "1"}) {
            const TempDir work;
            ChildSpec job = job_for(locale, disc, work);
            job.program = VELTHARION_EXTRACT;
            job.input = std::string(answer) + "\n";
            const ChildResult child = veltharion::test::run_child(job);
            EXPECT_EQ(child.exit_code, 255);
            ASSERT_TRUE(child.out.starts_with(banner));
            EXPECT_EQ(child.out.substr(child.out.find("\n\n") + 2), dialogue(answer, "SHIFT_JIS"));
            EXPECT_EQ(child.err, "");
        }
    }
}

} // namespace
