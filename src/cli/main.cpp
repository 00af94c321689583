// The program's start on POSIX systems (main_windows.cpp is Windows').
#include "command.h"
#include "program.h"

#include <csignal>

int main(int argc, char** argv) {
    if (argc <= 1) {
        // Without arguments the program is the console dialogue, byte for byte.
        return veltharion_main(argc, argv);
    }
    // A closed pipe on standard output is a write error to report, not a
    // silent end.
    std::signal(SIGPIPE, SIG_IGN);
    return veltharion_command(argc, argv);
}
