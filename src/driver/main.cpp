#include "command.h"
#include "program.h"

#ifdef _WIN32
#include "utf8_path.h"

#include <string>
#include <vector>
#endif

namespace {

int run(int argc, char** argv) {
    // Without arguments the program is the console dialogue, byte for byte.
    return argc > 1 ? veltharion_command(argc, argv) : veltharion_main(argc, argv);
}

} // namespace

#ifdef _WIN32

// The arguments as UTF-16, handed on in UTF-8: the ANSI code page would lose
// every letter outside it.
int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        args.push_back(veltharion::utf8_text(wargv[i]));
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
