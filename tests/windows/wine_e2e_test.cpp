// The Windows .exe run through Wine beside the Linux build of the same
// source, on the sample disc as a folder, an ISO image, a raw .bin and its
// cue sheet: both must write the same files byte for byte, and print the
// same bytes, but for CR LF where Windows text mode gives it. Also the drive
// letter, through VELTHARION_DRIVE_Q and through a real Wine drive Q:, and
// folders whose names hold Japanese and accented letters.
#include "child_process.h"
#include "iconv_text.h"
#include "sample_disc.h"
#include "temp_dir.h"
#include "terminal_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace sd = veltharion::sample_disc;
using veltharion::test::read_file;
using veltharion::test::TempDir;

using Result = veltharion::test::Finished;

struct Job {
    std::vector<std::string> args;
    std::string input;
    std::vector<std::pair<std::string, std::string>> env;
};

Result run(bool windows, const Job& r, const fs::path& cwd) {
    veltharion::test::ChildSpec job;
    if (windows) {
        job.program = "/bin/bash";
        job.args = {WINE_RUN, WINDOWS_EXE};
        job.env.emplace_back("WINEPREFIX", WINE_PREFIX);
        // Wine reads the arguments and names in the locale's character set.
        job.env.emplace_back("LC_ALL", "C.UTF-8");
    } else {
        job.program = LINUX_EXE;
    }
    job.args.insert(job.args.end(), r.args.begin(), r.args.end());
    job.env.insert(job.env.end(), r.env.begin(), r.env.end());
    job.cwd = cwd.string();
    job.input = r.input;
    job.deadline = std::chrono::milliseconds(120'000);
    const veltharion::test::ChildResult child = veltharion::test::run_child(job);
    return veltharion::test::finished(child);
}

// Text as Windows text mode writes it.
std::string crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// Every file under `folder` by its relative path, with its bytes.
std::map<std::string, std::string> files_under(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
        }
    }
    return files;
}

int shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// A Linux path as the programs under Wine see it: on drive Z:.
std::string windows_path(const fs::path& path) {
    std::string text = "Z:" + path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

using veltharion::test::without_escapes;

// The .exe in a console window of its own (Wine gives one under script).
veltharion::test::ChildSpec in_console(const std::string& args, const fs::path& cwd,
                                       const std::string& program = WINDOWS_EXE) {
    veltharion::test::ChildSpec job;
    job.program = "/usr/bin/script";
    job.args = {"-qec", std::string("/bin/bash ") + WINE_RUN + " " + program + args, "/dev/null"};
    job.env = {{"WINEPREFIX", WINE_PREFIX}, {"LC_ALL", "C.UTF-8"}};
    job.cwd = cwd.string();
    job.deadline = std::chrono::milliseconds(60'000);
    return job;
}

class WineTwin : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        const sd::BuiltDisc built = sd::build(sd::standard_disc());
        const fs::path disc = dir_->path() / "disc";
        sd::write_files(built, disc);
        sd::write_files(built, dir_->path() / "ディスク é");
        const std::string xorriso = std::string(XORRISO) + " -as mkisofs -o ";
        ASSERT_EQ(shell(xorriso + quoted(dir_->path() / "sample.iso") + " " + quoted(disc)), 0);
        ASSERT_EQ(shell(xorriso + quoted(dir_->path() / "ゲーム ü.iso") + " " + quoted(disc)), 0);
        ASSERT_EQ(shell(std::string(MAKE_RAW_IMAGE) + " " + quoted(dir_->path() / "sample.iso") +
                        " " + quoted(dir_->path() / "sample.bin")),
                  0);
        // Edited pictures for --rebuild: the extracted ones, one screen with
        // a band of its rows painted white.
        const fs::path edited = dir_->path() / "edited";
        ASSERT_EQ(shell(std::string(LINUX_EXE) + " --disc " + quoted(disc) + " --out " +
                        quoted(edited) + " --quiet"),
                  0);
        std::string screen = read_file(edited / "STAFFB_D1.BMP");
        ASSERT_GT(screen.size(), 54u + 30'000u);
        std::fill(screen.begin() + 54 + 20'000, screen.begin() + 54 + 30'000, '\xFF');
        std::ofstream(edited / "STAFFB_D1.BMP", std::ios::binary) << screen;
        // The same with Japanese and accented names: the edited pictures,
        // a raw image and its sheet, a file and a stream of it.
        fs::copy(edited, dir_->path() / "編集 é");
        ASSERT_EQ(shell(std::string(MAKE_RAW_IMAGE) + " " + quoted(dir_->path() / "sample.iso") +
                        " " + quoted(dir_->path() / "ゲーム ü.bin")),
                  0);
        std::ofstream(dir_->path() / "テキスト ñ.txt", std::ios::binary)
            << read_file(disc / "STAFFA.DAT").substr(0, 40'000);
        ASSERT_EQ(shell(std::string(LINUX_EXE) + " --compress " +
                        quoted(dir_->path() / "テキスト ñ.txt") + " -o " +
                        quoted(dir_->path() / "圧縮 ö.prs")),
                  0);
        // A patch of that edit, for --apply.
        ASSERT_EQ(shell(std::string(LINUX_EXE) + " --rebuild " + quoted(edited) + " --disc " +
                        quoted(dir_->path() / "sample.bin") + " --patch " +
                        quoted(dir_->path() / "apply.vcdiff")),
                  0);
    }

    static void TearDownTestSuite() { dir_.reset(); }

    // Runs both programs, each in a fresh folder holding links to the discs,
    // and compares what they wrote and printed.
    // `native_separators`: the Windows text may join paths with '\\' where
    // Linux has '/' (the rebuild names files by the system's own paths).
    static void expect_twins(const Job& r, int status, bool native_separators = false) {
        const TempDir linux_work;
        const TempDir windows_work;
        for (const TempDir* work : {&linux_work, &windows_work}) {
            for (const auto& entry : fs::directory_iterator(dir_->path())) {
                fs::create_symlink(entry.path(), work->path() / entry.path().filename());
            }
        }
        const Result on_linux = run(false, r, linux_work.path());
        const Result on_windows = run(true, r, windows_work.path());
        EXPECT_EQ(on_linux.status, status) << on_linux.out << on_linux.err;
        EXPECT_EQ(on_windows.status, on_linux.status) << on_windows.out << on_windows.err;
        const auto as_linux = [&](std::string text) {
            if (native_separators) {
                std::replace(text.begin(), text.end(), '\\', '/');
            }
            return text;
        };
        EXPECT_EQ(as_linux(on_windows.out), crlf(on_linux.out));
        EXPECT_EQ(as_linux(on_windows.err), crlf(on_linux.err));
        const auto linux_files = files_under(linux_work.path());
        const auto windows_files = files_under(windows_work.path());
        EXPECT_EQ(windows_files.size(), linux_files.size());
        for (const auto& [name, bytes] : linux_files) {
            const auto found = windows_files.find(name);
            ASSERT_NE(found, windows_files.end()) << name << " not written on Windows";
            EXPECT_TRUE(found->second == bytes) << name << " differs";
        }
    }

    static inline std::unique_ptr<TempDir> dir_;
};

TEST_F(WineTwin, EveryDiscFormGivesTheSameFilesAndText) {
    const std::vector<Job> runs = {
        {{"--disc", "disc", "--out", "out"}, "", {}},
        {{"--disc", "sample.iso", "--out", "out", "--format", "png"}, "", {}},
        {{"--disc", "sample.bin", "--out", "out"}, "", {}},
        {{"--disc", "sample.cue", "--out", "png", "--format", "png"}, "", {}},
        {{"--disc", "sample.iso", "--list", "--out", "out", "--format", "png"}, "", {}},
        {{"--disc", "sample.iso", "--list", "--json"}, "", {}},
    };
    for (const Job& r : runs) {
        SCOPED_TRACE(r.args[1] + " " + r.args[3]);
        expect_twins(r, 0);
    }
}

TEST_F(WineTwin, NonAsciiDiscImageAndOutputFolders) {
    for (const char* disc : {"ディスク é", "ゲーム ü.iso"}) {
        SCOPED_TRACE(disc);
        expect_twins({{"--disc", disc, "--out", "出力 ñ/画像", "--encoding", "utf-8"}, "", {}}, 0);
    }
}

// Paths longer than the 260 characters Windows once allowed (the manifest
// says the program is ready for them).
TEST_F(WineTwin, OutputFolderPastTheOld260CharacterLimit) {
    std::string folder = "out";
    while (folder.size() < 300) {
        folder += "/" + std::string(60, 'd');
    }
    expect_twins({{"--disc", "sample.iso", "--out", folder}, "", {}}, 0);
}

// A path of 260 characters or more that fails: the message gives its full
// length (Wine maps the Linux folders under Z:) and names the setting that
// real Windows needs for such paths. Shorter paths get no such note (the
// twin runs above compare their messages with Linux's).
TEST_F(WineTwin, LongPathFailureGivesItsLengthAndTheSetting) {
    const TempDir work;
    std::string deep = "long";
    while (deep.size() < 280) {
        deep += "/" + std::string(50, 'd');
    }
    const auto windows_length = [&](const std::string& relative) {
        return std::to_string(2 + (work.path() / relative).string().size());
    };
    // A disc image that is not there.
    const std::string image = deep + "/none.iso";
    const Result missing = run(true, {{"--disc", image}, "", {}}, work.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("(the path is " + windows_length(image) +
                               " characters long: Windows takes paths of 260 characters or "
                               "more only when its LongPathsEnabled setting is on)"),
              std::string::npos)
        << missing.err;
    // A disc folder there that lacks a file, in English and in Japanese.
    fs::create_directories(work.path() / deep);
    for (const auto& entry : fs::directory_iterator(dir_->path() / "disc")) {
        if (entry.path().filename() != "STAFFA.DAT") {
            fs::copy_file(entry.path(), work.path() / deep / entry.path().filename());
        }
    }
    const std::string file = deep + "/STAFFA.DAT";
    const Result english =
        run(true, {{"--disc", deep, "--out", "out", "--language", "en"}, "", {}}, work.path());
    EXPECT_EQ(english.status, 1);
    EXPECT_NE(english.err.find("Error: file not found: " + file + " (the path is " +
                               windows_length(file) + " characters long"),
              std::string::npos)
        << english.err;
    const Result japanese =
        run(true, {{"--disc", deep, "--out", "out", "--encoding", "utf-8"}, "", {}}, work.path());
    EXPECT_NE(japanese.err.find("> " + file + "（このパスは " + windows_length(file) +
                                " 文字です。260 文字以上のパスは、Windows の LongPathsEnabled"),
              std::string::npos)
        << japanese.err;
}

// The system's reason for a failure is Windows' own (FormatMessageW), in
// the line's language and encoding: English for an English line, the
// user's language (here Wine's Japanese) for a Japanese one, not the C
// runtime's English words ("Permission denied").
TEST_F(WineTwin, SystemReasonsInTheLinesLanguage) {
    const TempDir work;
    fs::create_directory(work.path() / "out");
    const fs::path target = work.path() / "out" / "TITLE.BMP";
    std::ofstream(target) << "old";
    // No write permission: Wine marks the file read-only.
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string disc = (dir_->path() / "disc").string();
    const auto reason_of = [&](const Result& r, const std::string& before) {
        const std::size_t at = r.err.find(before);
        if (at == std::string::npos) {
            return std::string("(no such line in: ") + r.err + ")";
        }
        const std::size_t from = at + before.size();
        return r.err.substr(from, r.err.find('\r', from) - from);
    };
    const Result english =
        run(true, {{"--disc", disc, "--out", "out", "--language", "en"}, "", {}}, work.path());
    EXPECT_EQ(english.status, 1);
    const std::string in_english =
        reason_of(english, "Error: cannot write the file: out/TITLE.BMP: ");
    // Wine's words for ERROR_ACCESS_DENIED, without the full stop.
    EXPECT_EQ(in_english, "Access denied");
    // The stream and rebuild commands' English lines take the same words.
    const Result stream =
        run(true, {{"--decompress", "missing.bin", "-o", "out.bin"}, "", {}}, work.path());
    EXPECT_EQ(stream.status, 1);
    EXPECT_EQ(stream.err, "veltharion-extract: missing.bin: File not found\r\n");

    // Wine takes the user's language from the Unix locale.
    for (const auto& [encoding, iconv_name] :
         {std::pair{"utf-8", "UTF-8"}, std::pair{"shift_jis", "CP932"}}) {
        const Result japanese = run(true,
                                    {{"--disc", disc, "--out", "out", "--encoding", encoding},
                                     "",
                                     {{"LC_ALL", "ja_JP.UTF-8"}}},
                                    work.path());
        const std::string prefix = veltharion::test::from_utf8(
            "Error!  ファイルの書き込みに失敗しました。> out/TITLE.BMP: ", iconv_name);
        const std::string in_japanese = reason_of(japanese, prefix);
        SCOPED_TRACE(iconv_name);
        EXPECT_EQ(japanese.status, 1);
        EXPECT_EQ(in_japanese,
                  veltharion::test::from_utf8("アクセスが拒否されました。", iconv_name));
    }
}

TEST_F(WineTwin, FailuresAndAPlainDiscArgumentSayTheSame) {
    expect_twins({{"--disc", "nothing.iso"}, "", {}}, 1);
    // A lone path from a script is no drop: the disc, as on every system.
    expect_twins({{"sample.iso"}, "", {}}, 0);
    expect_twins({{"--disc", "disc", "--list", "--json", "--encoding"}, "", {}}, 2);
}

// "/?" is the help, as for every Windows command; its examples are in
// Windows paths.
TEST_F(WineTwin, SlashQuestionMarkIsTheHelp) {
    const TempDir work;
    const Result help = run(true, {{"--help"}, "", {}}, work.path());
    const Result slash = run(true, {{"/?"}, "", {}}, work.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(slash.status, 0);
    EXPECT_EQ(slash.out, help.out);
    EXPECT_NE(help.out.find("> veltharion-extract D:\\Games\\game.iso"), std::string::npos)
        << help.out;
}

// Edited pictures put back: the same disc files, images and delta as on Linux.
TEST_F(WineTwin, RebuildGivesTheSameFiles) {
    expect_twins({{"--rebuild", "edited", "--disc", "disc", "--out", "rebuilt"}, "", {}}, 0, true);
    expect_twins({{"--rebuild", "edited", "--disc", "sample.iso", "--out", "new.iso"}, "", {}}, 0,
                 true);
    expect_twins({{"--rebuild", "edited", "--disc", "sample.bin", "--patch", "fix.vcdiff"}, "", {}},
                 0, true);
    expect_twins({{"--rebuild", "edited", "--disc", "sample.iso", "--list"}, "", {}}, 0, true);
}

// The same with Japanese and accented folder and file names, which the
// commands once opened through the ANSI code page ("no such folder").
TEST_F(WineTwin, RebuildAndStreamCommandsTakeNonAsciiNames) {
    const std::vector<Job> jobs = {
        {{"--rebuild", "編集 é", "--disc", "ディスク é", "--out", "再構築 ü"}, "", {}},
        {{"--rebuild", "編集 é", "--disc", "ゲーム ü.iso", "--out", "新しい ñ.iso"}, "", {}},
        {{"--rebuild", "編集 é", "--disc", "ゲーム ü.cue", "--out", "新しい ñ.cue"}, "", {}},
        {{"--rebuild", "編集 é", "--disc", "ゲーム ü.bin", "--patch", "修正 ö.vcdiff"}, "", {}},
        {{"--compress", "テキスト ñ.txt", "-o", "圧縮 é.prs"}, "", {}},
        {{"--decompress", "圧縮 ö.prs", "-o", "展開 é.txt"}, "", {}},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.args[0] + " " + job.args[1] + " " + job.args[job.args.size() - 1]);
        expect_twins(job, 0, true);
    }
}

// The dialogue, the letter Q led to the disc by the variable, as on Linux.
// A patch applied: the same image; the image itself refused as the output,
// told by the file's identity on Windows as on Linux.
TEST_F(WineTwin, ApplyGivesTheSameImage) {
    expect_twins({{"--apply", "apply.vcdiff", "--disc", "sample.bin", "-o", "patched.bin"}, "", {}},
                 0);
    expect_twins({{"--apply", "apply.vcdiff", "sample.bin", "-o", "sample.bin"}, "", {}}, 1);
    expect_twins({{"--apply", "apply.vcdiff", "sample.bin", "-o", "apply.vcdiff"}, "", {}}, 1);
}

TEST_F(WineTwin, DialogueThroughTheDriveVariable) {
    const std::string disc = (dir_->path() / "disc").string();
    expect_twins({{}, "Q\n", {{"VELTHARION_DRIVE_Q", disc}}}, 0);
    expect_twins({{"--encoding", "utf-8"}, "q\n", {{"VELTHARION_DRIVE_Q", disc}}}, 0);
}

// The dialogue on a real Wine drive Q: (dosdevices/q: leads to the disc),
// with no variable set: Windows opens "Q:\STAFFA.DAT" as it stands. The
// link is the prefix's, so it is changed only under a lock.
TEST_F(WineTwin, DialogueThroughARealDriveLetter) {
    const fs::path devices = fs::path(WINE_PREFIX) / "dosdevices";
    fs::create_directories(devices);
    const int lock = ::open((fs::path(WINE_PREFIX).string() + ".q.lock").c_str(),
                            O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    std::error_code ec;
    fs::remove(devices / "q:", ec);
    fs::create_directory_symlink(dir_->path() / "disc", devices / "q:");

    const TempDir linux_work;
    const TempDir windows_work;
    const Job by_variable{{}, "Q\n", {{"VELTHARION_DRIVE_Q", (dir_->path() / "disc").string()}}};
    const Result on_linux = run(false, by_variable, linux_work.path());
    const Result on_windows = run(true, {{}, "Q\n", {}}, windows_work.path());
    fs::remove(devices / "q:", ec);
    ::close(lock);

    EXPECT_EQ(on_linux.status, 0);
    EXPECT_EQ(on_windows.status, 0) << on_windows.out;
    EXPECT_EQ(on_windows.out, crlf(on_linux.out));
    EXPECT_EQ(files_under(windows_work.path()), files_under(linux_work.path()));
}

// A letter with no drive behind it (the tests' prefix has C: and Z:): the
// option mode says so once; the program without arguments prints what it
// always did, each disc file not found, byte for byte as on Linux.
TEST_F(WineTwin, LetterWithNoDrive) {
    ASSERT_FALSE(fs::exists(fs::path(WINE_PREFIX) / "dosdevices" / "x:"));
    const TempDir work;
    const Result english = run(true, {{"--language", "en"}, "x\n", {}}, work.path());
    EXPECT_EQ(english.status, 1);
    EXPECT_EQ(english.err, "Error: no drive X:\r\n");
    const Result japanese = run(true, {{"--encoding", "utf-8"}, "X\n", {}}, work.path());
    EXPECT_EQ(japanese.status, 1);
    EXPECT_EQ(japanese.err, "Error!  ドライブ X: はありません。\r\n");

    const TempDir empty;
    const Result on_linux =
        run(false, {{}, "x\n", {{"VELTHARION_DRIVE_X", empty.path().string()}}}, work.path());
    const Result on_windows = run(true, {{}, "x\n", {}}, work.path());
    EXPECT_EQ(on_windows.status, 255);
    EXPECT_EQ(on_windows.out, crlf(on_linux.out));
    EXPECT_NE(on_windows.out.find("> x:\\STAFFA.DAT"), std::string::npos) << on_windows.out;
    EXPECT_TRUE(fs::is_empty(work.path()));
}

// Standard output a console window (Wine gives a pseudo-terminal one): the
// no-argument program's Shift_JIS texts reach it as UTF-16, so the terminal
// shows them in its UTF-8 whatever the console's code page. Wine draws
// between cursor escapes (and spaces as cursor moves): those are taken out,
// and the texts sought have no spaces. The program is alone in that window,
// as after a double-click: after a failed run too, it waits for Enter.
TEST_F(WineTwin, ConsoleWindowShowsTheJapanese) {
    const TempDir work;
    const TempDir empty;
    veltharion::test::ChildSpec job = in_console("", work.path());
    job.env.emplace_back("VELTHARION_DRIVE_Q", empty.path().string());
    // The console's Enter is a carriage return; typed once the prompt is up.
    job.steps = {{"", std::chrono::milliseconds(1500)},
                 {"Q\r", std::chrono::milliseconds(20'000), "Enter"},
                 {"", std::chrono::milliseconds(500)},
                 {"\r", std::chrono::milliseconds(0)}};
    const veltharion::test::ChildResult child = veltharion::test::run_child(job);
    const std::string shown = without_escapes(child.out);
    EXPECT_EQ(child.exit_code, 255) << shown;
    EXPECT_NE(shown.find("ゲームディスクが入っているドライブ名を入力して下さい。"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("ファイルが見つかりません。"), std::string::npos) << shown;
    ASSERT_EQ(child.seen.size(), 3u);
    EXPECT_TRUE(child.seen[2].running) << "the window closed before Enter";
    std::string before_enter = without_escapes(child.out.substr(0, child.seen[1].printed));
    std::erase(before_enter, ' ');
    EXPECT_NE(before_enter.find("Enterキーを押すとこのウィンドウを閉じます。"), std::string::npos)
        << before_enter;
}

// Alone in a console window (as after a double-click, above) but with
// standard output redirected: it never waits, and the file holds exactly
// the bytes of Linux, no closing line among them.
TEST_F(WineTwin, DoubleClickedButRedirectedNeverWaits) {
    const std::string disc = (dir_->path() / "disc").string();
    const TempDir linux_work;
    const Result on_linux =
        run(false, {{}, "Q\n", {{"VELTHARION_DRIVE_Q", disc}}}, linux_work.path());
    ASSERT_EQ(on_linux.status, 0);

    const TempDir redirected;
    veltharion::test::ChildSpec job = in_console(" > shown.txt", redirected.path());
    job.env.emplace_back("VELTHARION_DRIVE_Q", disc);
    // Ended by itself, or still waiting after 20 s.
    job.steps = {{"", std::chrono::milliseconds(1500)}, {"Q\r", std::chrono::milliseconds(20'000)}};
    const veltharion::test::ChildResult piped = veltharion::test::run_child(job);
    ASSERT_EQ(piped.seen.size(), 2u);
    EXPECT_FALSE(piped.seen[1].running) << "it waits with its output redirected";
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_EQ(read_file(redirected.path() / "shown.txt"), crlf(on_linux.out));
}

// A disc image dropped on the .exe in Explorer: its own console window, one
// argument. The pictures go into a new folder beside the image, named after
// it (those of --out on Linux, byte for byte); the window names it and stays
// until Enter is pressed.
TEST_F(WineTwin, DroppedImageWritesBesideItAndWaitsForEnter) {
    const TempDir work;
    fs::copy_file(dir_->path() / "sample.iso", work.path() / "sample.iso");
    veltharion::test::ChildSpec job = in_console(" sample.iso", work.path());
    // Enter a moment after the prompt, as a person presses it.
    job.steps = {{"", std::chrono::milliseconds(20'000), "Enter"},
                 {"", std::chrono::milliseconds(500)},
                 {"\r", std::chrono::milliseconds(0)}};
    const veltharion::test::ChildResult child = veltharion::test::run_child(job);
    ASSERT_FALSE(child.seen.empty());
    EXPECT_TRUE(child.seen[0].running) << "the window closed before Enter";
    // Wine draws some spaces as cursor moves: the texts are sought without any.
    std::string before_enter = without_escapes(child.out.substr(0, child.seen[0].printed));
    std::erase(before_enter, ' ');
    EXPECT_NE(before_enter.find("Thepicturesarein" + windows_path(work.path() / "sample")),
              std::string::npos)
        << before_enter;
    EXPECT_NE(before_enter.find("PressEnter"), std::string::npos) << before_enter;
    EXPECT_EQ(child.exit_code, 0);

    const TempDir linux_work;
    const Job on_linux{
        {"--disc", (dir_->path() / "sample.iso").string(), "--out", "sample"}, "", {}};
    ASSERT_EQ(run(false, on_linux, linux_work.path()).status, 0);
    EXPECT_EQ(files_under(work.path() / "sample"), files_under(linux_work.path() / "sample"));
}

// The Pictures folder of the tests' Wine prefix (a link to the home folder)
// led to a folder of the test's own while it lives, under a lock: the drops
// below that cannot write beside the disc write there.
class PicturesFolder {
  public:
    PicturesFolder() {
        lock_ = ::open((fs::path(WINE_PREFIX).string() + ".pictures.lock").c_str(),
                       O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (lock_ >= 0) {
            static_cast<void>(::flock(lock_, LOCK_EX));
        }
        set(windows_path(dir_.path()));
    }
    ~PicturesFolder() {
        set("%USERPROFILE%\\Pictures");
        if (lock_ >= 0) {
            ::close(lock_);
        }
    }
    PicturesFolder(const PicturesFolder&) = delete;
    PicturesFolder& operator=(const PicturesFolder&) = delete;
    [[nodiscard]] const fs::path& path() const { return dir_.path(); }

  private:
    static void set(const std::string& folder) {
        shell("env WINEPREFIX=" + quoted(fs::path(WINE_PREFIX)) + " bash " +
              quoted(fs::path(WINE_RUN)) +
              " reg add 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell "
              "Folders' /v 'My Pictures' /t REG_EXPAND_SZ /d " +
              quoted(fs::path(folder)) + " /f");
    }
    TempDir dir_;
    int lock_ = -1;
};

// What the window showed before Enter, without Wine's escapes and spaces.
std::string shown_before_enter(const veltharion::test::ChildResult& child, std::size_t step) {
    std::string shown = without_escapes(child.out.substr(0, child.seen.at(step).printed));
    std::erase(shown, ' ');
    return shown;
}

// Dropped things that are not an image beside which a folder can be made:
// a text file is said to be no disc, and nothing is written; an image whose
// place cannot take the new folder (a file of its name is there, as a
// read-only place refuses one) and a drive's root get their pictures in the
// user's Pictures folder, which the window names. Nothing is written onto
// the drive.
TEST_F(WineTwin, DroppedNoDiscDriveRootAndBlockedPlace) {
    const PicturesFolder pictures;
    const auto drop = [](const std::string& what, const fs::path& cwd, bool japanese = false) {
        veltharion::test::ChildSpec job = in_console(" '" + what + "'", cwd);
        if (japanese) {
            job.env.emplace_back("LC_ALL", "ja_JP.UTF-8");
        }
        job.steps = {{"", std::chrono::milliseconds(20'000), "Enter"},
                     {"", std::chrono::milliseconds(500)},
                     {"\r", std::chrono::milliseconds(0)}};
        return veltharion::test::run_child(job);
    };
    const TempDir linux_work;
    ASSERT_EQ(run(false,
                  {{"--disc", (dir_->path() / "sample.iso").string(), "--out", "sample"}, "", {}},
                  linux_work.path())
                  .status,
              0);
    const auto linux_files = files_under(linux_work.path() / "sample");

    const TempDir work;
    std::ofstream(work.path() / "notes.txt") << "Things to do\n";
    // In the run's language (English for the others below).
    const veltharion::test::ChildResult japanese = drop("notes.txt", work.path(), true);
    EXPECT_TRUE(japanese.seen.at(1).running) << "the window closed before Enter";
    EXPECT_EQ(japanese.exit_code, 1);
    EXPECT_EQ(files_under(work.path()).size(), 1u);
    const std::string in_japanese = shown_before_enter(japanese, 1);
    EXPECT_NE(
        in_japanese.find("notes.txtはディスクイメージ（.iso、.bin、.cue）でもディスクのファイル"
                         "のフォルダーでもありません。"),
        std::string::npos)
        << in_japanese;
    EXPECT_NE(in_japanese.find("Enterキーを押すとこのウィンドウを閉じます。"), std::string::npos)
        << in_japanese;

    fs::copy_file(dir_->path() / "sample.iso", work.path() / "sample.iso");
    std::ofstream(work.path() / "sample") << "in the way";
    const veltharion::test::ChildResult blocked = drop("sample.iso", work.path());
    EXPECT_NE(
        shown_before_enter(blocked, 1)
            .find("ThepicturesareinyourPicturesfolder:" + windows_path(pictures.path() / "sample")),
        std::string::npos)
        << shown_before_enter(blocked, 1);
    EXPECT_EQ(blocked.exit_code, 0);
    EXPECT_EQ(files_under(pictures.path() / "sample"), linux_files);

    // Drive Y: a copy of the disc's files.
    const fs::path devices = fs::path(WINE_PREFIX) / "dosdevices";
    const TempDir drive;
    sd::write_files(sd::build(sd::standard_disc()), drive.path());
    const auto before = files_under(drive.path());
    std::error_code ec;
    fs::remove(devices / "y:", ec);
    fs::create_directory_symlink(drive.path(), devices / "y:");
    const veltharion::test::ChildResult root = drop("Y:\\", work.path());
    fs::remove(devices / "y:", ec);
    const std::string shown = shown_before_enter(root, 1);
    const std::size_t at = shown.find("ThepicturesareinyourPicturesfolder:");
    EXPECT_NE(at, std::string::npos) << shown;
    EXPECT_EQ(root.exit_code, 0);
    EXPECT_EQ(files_under(drive.path()), before) << "written onto the drive";
    std::size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(pictures.path())) {
        if (entry.path().filename() != "sample") {
            ++folders;
            EXPECT_EQ(files_under(entry.path()), linux_files) << entry.path();
            std::string named = windows_path(entry.path());
            std::erase(named, ' ');
            EXPECT_NE(shown.find(named), std::string::npos) << shown;
        }
    }
    EXPECT_EQ(folders, 1u);
}

// Ctrl+C in the console while a picture is written: the temporary file
// beside the target (seen there by the writer) is gone when the program is.
TEST_F(WineTwin, CtrlCWhileWritingLeavesNoTemporaryFile) {
    const TempDir work;
    fs::create_directory(work.path() / "out");
    veltharion::test::ChildSpec job = in_console(" out/F.BMP", work.path(), INTERRUPTED_WRITE);
    job.steps = {{"", std::chrono::milliseconds(2500)}, {"\x03", std::chrono::milliseconds(2000)}};
    const veltharion::test::ChildResult child = veltharion::test::run_child(job);
    std::string shown = without_escapes(child.out);
    std::erase(shown, ' ');
    ASSERT_NE(shown.find("inthefolder:F.BMP."), std::string::npos) << shown;
    ASSERT_NE(shown.find("writing"), std::string::npos) << shown;
    EXPECT_FALSE(child.timed_out);
    EXPECT_TRUE(fs::is_empty(work.path() / "out"));
}

} // namespace