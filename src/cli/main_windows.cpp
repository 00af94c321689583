// The program's start on Windows, all of it: the arguments as UTF-16
// (wmain), "/?", a disc dropped on the program in Explorer (or sent to it),
// and a double-click. main.cpp is the POSIX start.
#include "command.h"
#include "command_output.h"
#include "command_texts.h"
#include "console_text.h"
#include "disc_image.h"
#include "host_file.h"
#include "host_path.h"
#include "locale_style.h"
#include "program.h"
#include "user_places.h"
#include "utf8_path.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

namespace {

int run(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());
    // Without arguments the program is the console dialogue, byte for byte.
    return argc > 1 ? veltharion_command(argc, argv.data()) : veltharion_main(argc, argv.data());
}

// `text` to the program's own window, in the user's language unless
// `style` says otherwise; UTF-8, as the names put in are.
void say(const veltharion::MessageText& text, veltharion::MessageStyle style,
         std::initializer_list<std::string_view> pieces = {}) {
    style.encoding = veltharion::MessageEncoding::utf8;
    std::fflush(stdout);
    veltharion::write_console_text(stdout, veltharion::words(text, style, pieces),
                                   veltharion::MessageEncoding::utf8);
    std::fflush(stdout);
}

void wait_for_enter() {
    for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
    }
}

// A disc dropped on the program in Explorer: one argument that is no option,
// in a console window of the program's own (no shell shares it).
bool started_by_a_drop(const std::vector<std::string>& args) {
    DWORD processes[2];
    return args.size() == 2 && !args[1].empty() && args[1][0] != '-' &&
           ::GetConsoleProcessList(processes, 2) == 1;
}

// A file that opens as no disc and is not named as an image is no disc;
// one named so gets the run's own message of what is wrong with it.
bool is_no_disc(const std::string& disc) {
    std::string error;
    veltharion::DiscKind kind;
    if (veltharion::open_disc(disc, error, kind) != nullptr) {
        return false;
    }
    std::string ending = veltharion::extension_of(disc);
    for (char& c : ending) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return veltharion::host_facts(disc).kind != veltharion::HostKind::missing && ending != ".iso" &&
           ending != ".bin" && ending != ".img" && ending != ".cue";
}

// Such a program's working folder is none the user chose: the pictures go
// into a new folder (drop_destination), which the window names at the end in
// the run's language; it waits for Enter so that it does not vanish unread.
int run_dropped(const std::string& program, const std::string& disc) {
    const veltharion::MessageStyle style =
        veltharion::choose_style(veltharion::adopt_user_locale(), std::nullopt, std::nullopt);
    if (is_no_disc(disc)) {
        say(veltharion::texts::dropped_no_disc, style, {disc});
        wait_for_enter();
        return 1;
    }
    const veltharion::DropDestination where = veltharion::drop_destination(disc);
    const std::string& out = where.folder;
    std::vector<std::string> args{program, "--disc", disc, "--out", out};
    const int status = run(args);
    if (veltharion::holds_a_file(where.folder)) {
        say(where.in_pictures ? veltharion::texts::dropped_in_pictures : veltharion::texts::dropped,
            style, {out});
    } else {
        if (where.made) {
            veltharion::remove_empty_folder(where.folder);
        }
        say(veltharion::texts::dropped_nothing, style);
    }
    wait_for_enter();
    return status;
}

// A double-click: no arguments, and a console window of the program's own
// that is its standard input and output. That window would close the
// moment the run ends, unread.
bool started_by_a_double_click(std::size_t args) {
    DWORD processes[2];
    DWORD mode = 0;
    return args == 1 && ::GetConsoleProcessList(processes, 2) == 1 &&
           ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

// The run as it always was, then a line to the window alone (its standard
// output is that window), in the program's Japanese, and a wait for Enter;
// the exit status is the run's.
int run_double_clicked(std::vector<std::string>& args) {
    const int status = run(args);
    say(veltharion::texts::double_clicked, veltharion::MessageStyle{});
    wait_for_enter();
    return status;
}

} // namespace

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
    if (started_by_a_double_click(args.size())) {
        return run_double_clicked(args);
    }
    return run(args);
}
