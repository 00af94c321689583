// Calls dec_prs or check_prs once on a screen (the smooth one unless named),
// for counting its instructions under callgrind (see prs_instructions.sh).
#include "prs.h"
#include "prs_encode.h"
#include "screens.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Makes and compresses one screen, passes the stream to the chosen routine once and turns the
// result into the exit code: 0 for success, 1 for a failed call or wrong output, 2 for bad
// arguments. A count for the whole process also includes making and compressing the screen.
int main(int argc, char** argv) {
    using namespace veltharion::prs_tools;
    if (argc < 2 || argc > 3 ||
        (std::strcmp(argv[1], "dec") != 0 && std::strcmp(argv[1], "check") != 0)) {
        std::fprintf(stderr, "usage: prs_instructions dec|check [smooth|noisy|random|flat]\n");
        return 2;
    }
    ScreenKind kind = ScreenKind::smooth;
    if (argc == 3) {
        const std::string name = argv[2];
        // A name other than these three falls through to the smooth screen without a message.
        kind = name == "noisy"    ? ScreenKind::noisy
               : name == "random" ? ScreenKind::random
               : name == "flat"   ? ScreenKind::flat
                                  : ScreenKind::smooth;
    }
    const std::vector<std::uint8_t> raw = make_screen(kind);
    const std::vector<std::uint8_t> prs = prs_compress(raw);
    std::vector<std::uint8_t> out(raw.size());
    std::uint32_t length = 0;
    std::uint32_t size = 0;
    std::int32_t status = 0;
    // The first letter is enough, as the argument is known to be dec or check.
    if (argv[1][0] == 'd') {
        status = dec_prs(prs.data(), out.data());
        // Output that differs from the screen counts as a failure even when dec_prs reports
        // success.
        status = status != 0 || out != raw ? 1 : 0;
    } else {
        status = check_prs(prs.data(), prs.data() + prs.size(), &length, &size);
    }
    std::printf("%s: status %d, %zu decoded bytes\n", argv[1], status, raw.size());
    return status == 0 ? 0 : 1;
}
