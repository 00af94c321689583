// The program with a scratch fault armed: hostile_extract --scratch-fault=N
// runs veltharion_main (no arguments) with the Nth scratch request failing.
// Test-only: the program itself reads no fault setting.
#include "program.h"
#include "scratch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    constexpr const char kFlag[] = "--scratch-fault=";
    if (argc != 2 || std::strncmp(argv[1], kFlag, sizeof kFlag - 1) != 0) {
        std::fprintf(stderr, "usage: hostile_extract --scratch-fault=N\n");
        return 2;
    }
    const auto nth = std::strtoull(argv[1] + sizeof kFlag - 1, nullptr, 10);
    const veltharion::ScopedScratchFault fault(nth);
    char* program_only[] = {argv[0], nullptr};
    return veltharion_main(1, program_only);
}
