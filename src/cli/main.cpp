#include "command.h"
#include "program.h"

#ifdef _WIN32
#include "console_text.h"
#include "host_file.h"
#include "host_path.h"
#include "utf8_path.h"

#include <cstdio>
#include <string>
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

// Such a program's working folder is none the user chose: the pictures go
// into a new folder beside the disc, named after it, which the window names
// at the end; it waits for Enter so that it does not vanish unread.
int run_dropped(const std::string& program, const std::string& disc) {
    using namespace veltharion;
    const bool is_folder = host_facts(disc).kind == HostKind::folder;
    std::string out =
        join_path(folder_of(disc), is_folder ? name_of(disc) + " pictures" : stem_of(disc));
    std::vector<std::string> args{program, "--disc", disc, "--out", out};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int status = run(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    const std::string end =
        "\nThe pictures are in " + out + "\nPress Enter to close this window.\n";
    veltharion::write_console_text(stdout, end, veltharion::MessageEncoding::utf8);
    std::fflush(stdout);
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
    }
    if (started_by_a_drop(args)) {
        return run_dropped(args[0], args[1]);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return run(argc, argv.data());
}

#else

int main(int argc, char** argv) {
    return run(argc, argv);
}

#endif
