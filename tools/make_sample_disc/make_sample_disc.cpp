// Writes the sample disc: STAFFA.DAT ... STAFFE.PRG and TITLE.PRG, and, when
// asked, the bitmaps the extractor must make of it.
#include "sample_disc.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

namespace {

int usage(std::FILE* out, int status) {
    std::fputs("usage: make_sample_disc DISC_FOLDER [EXPECTED_FOLDER]\n"
               "  writes the sample disc files into DISC_FOLDER and the bitmaps\n"
               "  the extractor must make of them into EXPECTED_FOLDER\n",
               out);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        return usage(stdout, 0);
    }
    // A folder named like an option is far likelier a mistyped option.
    if (argc < 2 || argc > 3 || argv[1][0] == '-' || (argc == 3 && argv[2][0] == '-')) {
        return usage(stderr, 2);
    }
    namespace sd = veltharion::sample_disc;
    try {
        const sd::BuiltDisc disc = sd::build(sd::standard_disc());
        sd::write_files(disc, argv[1]);
        for (const auto& [name, bytes] : disc.files) {
            std::printf("%-12s %7zu bytes\n", name.c_str(), bytes.size());
        }
        if (argc == 3) {
            sd::write_outputs(disc, argv[2]);
            std::printf("%zu expected bitmaps in %s\n", disc.outputs.size(), argv[2]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sample_disc: %s\n", e.what());
        return 1;
    }
    return 0;
}
