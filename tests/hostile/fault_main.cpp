// The program with an allocation fault armed: hostile_extract --alloc-fault=N
// runs veltharion_main (no arguments) with the Nth allocation failing (0:
// none), and tells on standard error how many it made. Test-only: the program
// itself reads no fault setting.
#include "alloc_fault.h"
#include "program.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    constexpr const char flag[] = "--alloc-fault=";
    if (argc != 2 || std::strncmp(argv[1], flag, sizeof flag - 1) != 0) {
        std::fprintf(stderr, "usage: hostile_extract --alloc-fault=N\n");
        return 2;
    }
    const auto nth = std::strtoull(argv[1] + sizeof flag - 1, nullptr, 10);
    char* program_only[] = {argv[0], nullptr};
    int status = 0;
    std::uint64_t made = 0;
    {
        const veltharion::test::AllocationFault fault(nth);
        status = veltharion_main(1, program_only);
        made = fault.requests();
    }
    std::fprintf(stderr, "allocations: %" PRIu64 "\n", made);
    return status;
}
