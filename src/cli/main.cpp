#include "command.h"
#include "program.h"

#ifdef _WIN32
#include "console_text.h"
#include "disc_image.h"
#include "locale_style.h"
#include "messages.h"
#include "user_places.h"
#include "utf8_path.h"

#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <windows.h>
#endif

namespace {

int run(int argc, char** argv) {
    // Without arguments the program is the console dialogue, byte for byte.
    return argc > 1 ? veltharion_command(argc, argv) : veltharion_main(argc, argv);
}

} // namespace

#ifdef _WIN32

// A disc dropped on the program in Explorer: one argument that is no option,
// in a console window of the program's own (no shell shares it).
bool started_by_a_drop(const std::vector<std::string>& args) {
    DWORD processes[2];
    return args.size() == 2 && !args[1].empty() && args[1][0] != '-' &&
           ::GetConsoleProcessList(processes, 2) == 1;
}

namespace dropped {

namespace fs = std::filesystem;
using veltharion::MessageText;

constexpr MessageText kPicturesAre = {{{}, u8"\n画像は %s にあります。\n"},
                                      "\nThe pictures are in %s\n"};
constexpr MessageText kPicturesAreInPictures = {
    {{}, u8"\n画像はピクチャ フォルダーの %s にあります。\n"},
    "\nThe pictures are in your Pictures folder: %s\n"};
constexpr MessageText kNoPicture = {{{}, u8"\n画像は書き込まれませんでした。\n"},
                                    "\nNo picture was written.\n"};
constexpr MessageText kNoDisc = {
    {{},
     u8"\n%s はディスクイメージ（.iso、.bin、.cue）でも"
     u8"ディスクのファイルのフォルダーでもありません。\n"},
    "\n%s is no disc image (.iso, .bin, .cue) and no folder of the disc's files.\n"};
constexpr MessageText kPressEnter = {{{}, u8"Enter キーを押すとこのウィンドウを閉じます。\n"},
                                     "Press Enter to close this window.\n"};

// `text` in the run's language, its "%s" filled with `name`, to the window.
void say(const MessageText& text, const veltharion::MessageStyle& style,
         const std::string& name = {}) {
    veltharion::MessageStyle utf8 = style;
    utf8.encoding = veltharion::MessageEncoding::utf8;
    std::string line = veltharion::in_style(text, utf8);
    if (const std::size_t at = line.find("%s"); at != std::string::npos) {
        line.replace(at, 2, name);
    }
    veltharion::write_console_text(stdout, line, veltharion::MessageEncoding::utf8);
}

// A drive's name for its pictures' folder: its label, else its letter.
std::wstring drive_name(const fs::path& root) {
    const std::wstring label = veltharion::volume_label(root);
    if (!label.empty()) {
        return label;
    }
    const std::wstring& text = root.native();
    return text.size() >= 2 && text[1] == L':' ? std::wstring(L"Drive ") + text[0]
                                               : std::wstring(L"Disc");
}

struct Destination {
    fs::path folder;
    bool made = false;        // made here: removed again when it stays empty
    bool in_pictures = false; // the user's Pictures folder, not beside the disc
};

// Where the pictures of the dropped `disc` go: a new folder beside it, named
// after it ("D:\games\disc.iso" gives "D:\games\disc"). A drive's root, a
// CD and a place that cannot take a new folder (read-only) get that folder
// in the user's Pictures instead, under the disc's name: nothing is ever
// written onto the disc.
Destination destination_of(const fs::path& disc) {
    std::error_code ec;
    fs::path full = fs::absolute(disc, ec);
    if (ec) {
        full = disc;
    }
    if (!full.has_filename() && full.has_relative_path()) {
        full = full.parent_path();
    }
    const bool root = !full.has_relative_path();
    std::wstring name;
    if (root) {
        name = drive_name(full);
    } else if (fs::is_directory(full, ec)) {
        name = full.filename().native() + L" pictures";
    } else {
        name = full.stem().native();
    }
    Destination where;
    if (!root && !veltharion::on_a_cd_drive(full)) {
        where.folder = full.parent_path() / name;
        if (veltharion::make_folder(where.folder, where.made)) {
            return where;
        }
    }
    const fs::path pictures = veltharion::pictures_folder();
    if (!pictures.empty() && veltharion::make_folder(pictures / name, where.made)) {
        where.folder = pictures / name;
        where.in_pictures = true;
        return where;
    }
    // Nowhere to make it: the run says why the folder cannot be made.
    where.folder = full.parent_path() / name;
    return where;
}

// A file that does not end as a disc image does and opens as none is no
// disc; one that does gets the run's own message of what is wrong with it.
bool is_no_disc(const std::string& disc) {
    std::string error;
    veltharion::DiscKind kind;
    if (veltharion::open_disc(disc, error, kind) != nullptr) {
        return false;
    }
    std::wstring ending = veltharion::path_of(disc).extension().native();
    for (wchar_t& c : ending) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    std::error_code ec;
    return fs::exists(veltharion::path_of(disc), ec) && ending != L".iso" && ending != L".bin" &&
           ending != L".img" && ending != L".cue";
}

void wait_for_enter(const veltharion::MessageStyle& style) {
    say(kPressEnter, style);
    std::fflush(stdout);
    for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
    }
}

} // namespace dropped

// Such a program's working folder is none the user chose: the pictures go
// into a new folder (dropped::destination_of), which the window names at
// the end in the run's language; it waits for Enter so that it does not
// vanish unread.
int run_dropped(const std::string& program, const std::string& disc) {
    const veltharion::MessageStyle style =
        veltharion::choose_style(veltharion::adopt_user_locale(), std::nullopt, std::nullopt);
    if (dropped::is_no_disc(disc)) {
        dropped::say(dropped::kNoDisc, style, disc);
        dropped::wait_for_enter(style);
        return 1;
    }
    const dropped::Destination where = dropped::destination_of(veltharion::path_of(disc));
    std::string out = veltharion::text_of(where.folder);
    std::vector<std::string> args{program, "--disc", disc, "--out", out};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int status = run(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    if (veltharion::holds_a_file(where.folder)) {
        dropped::say(where.in_pictures ? dropped::kPicturesAreInPictures : dropped::kPicturesAre,
                     style, out);
    } else {
        if (where.made) {
            veltharion::remove_empty_folder(where.folder);
        }
        dropped::say(dropped::kNoPicture, style);
    }
    dropped::wait_for_enter(style);
    return status;
}

// A double-click: no arguments, and a console window of the program's own
// that is its standard input and output. That window would close the
// moment the run ends, unread.
bool started_by_a_double_click(int argc) {
    DWORD processes[2];
    DWORD mode = 0;
    return argc == 1 && ::GetConsoleProcessList(processes, 2) == 1 &&
           ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

// The run as it always was, then a line to the console window alone (its
// standard output is that window) and a wait for Enter; the exit status is
// the run's.
int run_double_clicked(char** argv) {
    const int status = run(1, argv);
    std::fflush(stdout);
    veltharion::write_console_text(
        stdout, reinterpret_cast<const char*>(u8"\nEnter キーを押すとこのウィンドウを閉じます。\n"),
        veltharion::MessageEncoding::utf8);
    for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
    }
    return status;
}

// The arguments as UTF-16, handed on in UTF-8: the ANSI code page would lose
// every letter outside it.
int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        args.push_back(veltharion::utf8_text(wargv[i]));
        // "/?", the help of every Windows command ('?' is in no file name).
        if (i > 0 && args.back() == "/?") {
            args.back() = "--help";
        }
    }
    if (started_by_a_drop(args)) {
        return run_dropped(args[0], args[1]);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    if (started_by_a_double_click(argc)) {
        return run_double_clicked(argv.data());
    }
    return run(argc, argv.data());
}

#else

int main(int argc, char** argv) {
    return run(argc, argv);
}

#endif
