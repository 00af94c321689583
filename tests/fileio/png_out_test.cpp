// The PNG writer: the same picture as bmp_out, decoded by Pillow; bmp_out's
// argument checks; and no partial file left behind by a failed write.
#include "bmp_test_picture.h"
#include "picture_sink.h"
#include "size_limit.h"
#include "status.h"
#include "stdout_capture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;

// The PNG writer with bmp_out's arguments: 0, ERR_ARG for a picture bmp_out
// refuses (before any file is touched), ERR_WRITE, ERR_MEMORY. Prints nothing.
std::int32_t png_out(const char* name, const std::uint8_t* palette, const std::uint8_t* pixels,
                     std::uint32_t width, std::uint32_t height, std::uint16_t bpp) {
    using veltharion::PictureFormat;
    const veltharion::Picture picture{{}, palette, pixels, width, height, bpp};
    if (const std::int32_t status = veltharion::check_picture(PictureFormat::png, picture);
        status != 0) {
        return status;
    }
    if (name == nullptr) {
        return ERR_WRITE;
    }
    return veltharion::write_picture(PictureFormat::png, picture, name, false, nullptr);
}
using veltharion::test::bmp_stride;
using veltharion::test::read_file;
using veltharion::test::run_with_file_size_limit;
using veltharion::test::StdoutCapture;
using veltharion::test::TempDir;
using veltharion::test::test_palette;
using veltharion::test::test_picture;

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// What Pillow makes of the file: "PNG mode width height", palette, pixels.
struct Decoded {
    std::string header;
    std::string palette;
    std::string pixels;
};

Decoded decode_with_pillow(const std::string& file) {
    const std::string command = "/usr/bin/python3 '" PNG_DECODE "' '" + file + "'";
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string text;
    char chunk[65536];
    std::size_t n;
    while (pipe && (n = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0) {
        text.append(chunk, n);
    }
    std::istringstream lines(text);
    Decoded decoded;
    std::getline(lines, decoded.header);
    std::getline(lines, decoded.palette);
    std::getline(lines, decoded.pixels);
    return decoded;
}

// The picture as Pillow gives it, computed from bmp_out's layout: red,
// green, blue per pixel at 24 bits, else one index per pixel (high bits first).
std::vector<std::uint8_t> expected_pixels(const std::vector<std::uint8_t>& bmp, std::uint32_t width,
                                          std::uint32_t height, std::uint16_t bpp) {
    const std::uint32_t stride = bmp_stride(width, bpp);
    std::vector<std::uint8_t> out;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = bmp.data() + std::size_t{y} * stride;
        for (std::uint32_t x = 0; x < width; ++x) {
            if (bpp == 24) {
                out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
            } else {
                const std::uint32_t bit = x * bpp;
                const unsigned shift = 8 - bpp - bit % 8;
                out.push_back(
                    static_cast<std::uint8_t>((row[bit / 8] >> shift) & ((1u << bpp) - 1)));
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> expected_palette(const std::vector<std::uint8_t>& bgr0, unsigned count) {
    std::vector<std::uint8_t> rgb;
    for (unsigned i = 0; i < count; ++i) {
        rgb.insert(rgb.end(), {bgr0[4 * i + 2], bgr0[4 * i + 1], bgr0[4 * i]});
    }
    return rgb;
}

std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PngOut, SamePictureAsTheBitmapDecodedByPillow) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::uint16_t bpp;
    };
    // Odd widths so that pad bytes and half-filled bytes show; the runs' sizes.
    const Case cases[] = {{5, 3, 24}, {352, 224, 24}, {7, 3, 8},  {352, 224, 8}, {7, 5, 4},
                          {13, 2, 4}, {352, 224, 4},  {20, 2, 1}, {3, 3, 1}};
    const TempDir dir;
    const std::vector<std::uint8_t> palette = test_palette();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                     std::to_string(c.bpp));
        const std::vector<std::uint8_t> pixels = test_picture(c.width, c.height, c.bpp);
        const std::string file = dir / "PICTURE.PNG";
        StdoutCapture console;
        ASSERT_EQ(png_out(file.c_str(), palette.data(), pixels.data(), c.width, c.height, c.bpp),
                  0);
        EXPECT_EQ(console.finish(), "") << "png_out prints nothing";
        EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"PICTURE.PNG"});

        // The header as written: bit depth and colour type, palette length.
        const std::string png = read_file(file);
        ASSERT_GT(png.size(), 45u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        EXPECT_EQ(png[24], c.bpp == 24 ? 8 : c.bpp) << "bit depth";
        EXPECT_EQ(png[25], c.bpp == 24 ? 2 : 3) << "colour type";
        if (c.bpp != 24) {
            const unsigned entries = 1u << c.bpp;
            EXPECT_EQ(png.substr(37, 4), "PLTE");
            EXPECT_EQ(static_cast<unsigned char>(png[35]) * 256u +
                          static_cast<unsigned char>(png[36]),
                      3 * entries);
        }

        const Decoded decoded = decode_with_pillow(file);
        EXPECT_EQ(decoded.header, std::string("PNG ") + (c.bpp == 24 ? "RGB" : "P") + " " +
                                      std::to_string(c.width) + " " + std::to_string(c.height));
        if (c.bpp == 24) {
            EXPECT_EQ(decoded.palette, "-");
        } else {
            EXPECT_EQ(decoded.palette, hex(expected_palette(palette, 1u << c.bpp)));
        }
        EXPECT_TRUE(decoded.pixels == hex(expected_pixels(pixels, c.width, c.height, c.bpp)))
            << "pixels differ";
        // A 24-bit call needs no palette.
        if (c.bpp == 24) {
            ASSERT_EQ(png_out(file.c_str(), nullptr, pixels.data(), c.width, c.height, 24), 0);
            EXPECT_EQ(read_file(file), png);
        }
    }
}

// bmp_out's checks in its order, before the file system is touched: an
// earlier file of the name stays as it was, and nothing else appears.
TEST(PngOut, RejectsWhatBmpOutRejects) {
    const TempDir dir;
    const std::string file = dir.write("OLD.PNG", "earlier");
    const std::vector<std::uint8_t> palette = test_palette();
    const std::vector<std::uint8_t> pixels = test_picture(8, 8, 24);
    const std::uint8_t* pal = palette.data();
    const std::uint8_t* pix = pixels.data();
    struct Case {
        const char* name;
        const std::uint8_t* palette;
        const std::uint8_t* pixels;
        std::uint32_t width;
        std::uint32_t height;
        std::uint16_t bpp;
        std::int32_t status;
    };
    const Case cases[] = {
        {file.c_str(), pal, pix, 8, 8, 16, ERR_ARG},
        {file.c_str(), pal, pix, 8, 8, 2, ERR_ARG},
        {file.c_str(), pal, pix, 8, 8, 32, ERR_ARG},
        {file.c_str(), pal, pix, 8, 8, 0, ERR_ARG},
        {file.c_str(), nullptr, pix, 8, 8, 8, ERR_ARG},
        {file.c_str(), nullptr, pix, 8, 8, 4, ERR_ARG},
        {file.c_str(), nullptr, pix, 8, 8, 1, ERR_ARG},
        {file.c_str(), pal, nullptr, 8, 8, 24, ERR_ARG},
        {file.c_str(), pal, pix, 0, 8, 24, ERR_ARG},
        {file.c_str(), pal, pix, 8, 0, 24, ERR_ARG},
        {file.c_str(), pal, pix, 0x10000, 0x10000, 8, ERR_ARG}, // pixels past 32 bits
        {file.c_str(), pal, pix, 0x80000000u, 1, 1, ERR_ARG},   // wider than PNG allows
        {nullptr, nullptr, pix, 8, 8, 16, ERR_ARG},
        {nullptr, pal, pix, 8, 8, 24, ERR_WRITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                     std::to_string(c.bpp));
        EXPECT_EQ(png_out(c.name, c.palette, c.pixels, c.width, c.height, c.bpp), c.status);
        EXPECT_EQ(read_file(file), "earlier");
        EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"OLD.PNG"});
    }
}

TEST(PngOut, UnwritablePlacesAreWriteErrors) {
    const TempDir dir;
    const std::vector<std::uint8_t> pixels = test_picture(5, 3, 24);
    const std::string missing = dir / "no-such-folder/PICTURE.PNG";
    EXPECT_EQ(png_out(missing.c_str(), nullptr, pixels.data(), 5, 3, 24), ERR_WRITE);
    // A folder in the way: the temporary file is made, then cannot take the name.
    fs::create_directory(dir / "TAKEN.PNG");
    const std::string taken = dir / "TAKEN.PNG";
    EXPECT_EQ(png_out(taken.c_str(), nullptr, pixels.data(), 5, 3, 24), ERR_WRITE);
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"TAKEN.PNG"});
    EXPECT_TRUE(fs::is_empty(dir / "TAKEN.PNG"));
}

// png_out of the 352x224 picture in a child whose files may not grow past `limit` bytes.
std::int32_t png_out_with_size_limit(rlim_t limit, const std::string& file,
                                     const std::vector<std::uint8_t>& pixels) {
    return run_with_file_size_limit(
               limit, [&] { return png_out(file.c_str(), nullptr, pixels.data(), 352, 224, 24); })
        .status;
}

// A full disk at any point is ERR_WRITE and leaves no file under the name
// nor beside it; an earlier file stays whole.
TEST(PngOut, FailedWritesLeaveNoPicture) {
    const std::vector<std::uint8_t> pixels = test_picture(352, 224, 24);
    const TempDir reference;
    const std::string whole = reference / "WHOLE.PNG";
    ASSERT_EQ(png_out(whole.c_str(), nullptr, pixels.data(), 352, 224, 24), 0);
    const std::uintmax_t size = fs::file_size(whole);
    for (const bool earlier : {false, true}) {
        for (const rlim_t limit :
             {rlim_t{0}, rlim_t{8}, rlim_t{33}, rlim_t{size / 2}, rlim_t{size - 1}}) {
            SCOPED_TRACE(std::to_string(limit) + (earlier ? " over an earlier file" : ""));
            const TempDir dir;
            const std::string file = dir / "STAFFA_D1.PNG";
            if (earlier) {
                dir.write("STAFFA_D1.PNG", "earlier");
            }
            EXPECT_EQ(png_out_with_size_limit(limit, file, pixels), ERR_WRITE);
            if (earlier) {
                EXPECT_EQ(read_file(file), "earlier");
                EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"STAFFA_D1.PNG"});
            } else {
                EXPECT_TRUE(fs::is_empty(dir.path()));
            }
        }
    }
    // At the full size it fits, and replaces what was there.
    const TempDir dir;
    const std::string file = dir.write("STAFFA_D1.PNG", "earlier");
    EXPECT_EQ(png_out_with_size_limit(size, file, pixels), 0);
    EXPECT_EQ(read_file(file), read_file(whole));
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"STAFFA_D1.PNG"});
}

} // namespace
