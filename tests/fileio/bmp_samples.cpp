// Writes the sample bitmaps that check_bmp_samples.py reads back:
//   bmp_samples FOLDER
#include "bmp_test_picture.h"
#include "fileio.h"

#include <cstdio>
#include <filesystem>
#include <string>

// Writes five bitmaps into the folder given as the one argument, from pixels and a palette the
// shared helpers compute. It stops at the first write that fails. It returns 2 for wrong usage, 1
// for a failed write and 0 when the whole table was written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bmp_samples FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    struct Sample {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        std::uint16_t bpp;
    };
    // Five 24-bit pixels take 15 bytes and 20 one-bit pixels take 2.5, so those rows are padded,
    // to 16 and 4 bytes.
    const Sample samples[] = {
        {"W352_H224_24.BMP", 352, 224, 24}, {"W352_H224_4.BMP", 352, 224, 4},
        {"W352_H224_8.BMP", 352, 224, 8},   {"W5_H3_24.BMP", 5, 3, 24},
        {"W20_H2_1.BMP", 20, 2, 1},
    };
    const auto palette = veltharion::test::test_palette();
    for (const Sample& s : samples) {
        const auto pixels = veltharion::test::test_picture(s.width, s.height, s.bpp);
        const std::string path = (folder / s.name).string();
        std::filesystem::remove(path); // no earlier run's file may pass for this one
        if (bmp_out(path.c_str(), palette.data(), pixels.data(), s.width, s.height, s.bpp) != 0) {
            std::fprintf(stderr, "bmp_out failed for %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
