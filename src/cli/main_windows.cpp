// The program's start on Windows, all of it: the arguments as UTF-16
// (wmain), and a disc dropped on the program in Explorer. main.cpp is the
// POSIX start.
#include "command.h"
#include "command_output.h"
#include "command_texts.h"
#include "console_text.h"
#include "locale_style.h"
#include "program.h"
#include "utf8_path.h"

#include <cstdio>
#include <filesystem>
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

// A disc dropped on the program in Explorer: one argument that is no option,
// in a console window of the program's own (no shell shares it).
bool started_by_a_drop(const std::vector<std::string>& args) {
    DWORD processes[2];
    return args.size() == 2 && !args[1].empty() && args[1][0] != '-' &&
           ::GetConsoleProcessList(processes, 2) == 1;
}

// Such a program's working folder is none the user chose: the pictures go
// into a new folder beside the disc, named after it, which the window names
// at the end; it waits for Enter so that it does not vanish unread.
int run_dropped(const std::string& program, const std::string& disc) {
    namespace fs = std::filesystem;
    const fs::path given = veltharion::path_of(disc);
    std::error_code ec;
    const fs::path folder = fs::is_directory(given, ec)
                                ? given.parent_path() / (given.filename().native() + L" pictures")
                                : given.parent_path() / given.stem();
    const std::string out = veltharion::text_of(folder);
    std::vector<std::string> args{program, "--disc", disc, "--out", out};
    const int status = run(args);
    std::fflush(stdout);
    // In the user's language; UTF-8, as the folder's name is.
    veltharion::MessageStyle style =
        veltharion::choose_style(veltharion::adopt_user_locale(), std::nullopt, std::nullopt);
    style.encoding = veltharion::MessageEncoding::utf8;
    veltharion::write_console_text(stdout,
                                   veltharion::words(veltharion::texts::kDropped, style, {out}),
                                   veltharion::MessageEncoding::utf8);
    std::fflush(stdout);
    for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
    }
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
    }
    if (started_by_a_drop(args)) {
        return run_dropped(args[0], args[1]);
    }
    return run(args);
}
