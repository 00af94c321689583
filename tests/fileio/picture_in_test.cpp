// The picture readers: BMPs of every depth and orientation made here by a
// writer of the test's own (and one spelled out byte by byte), PNGs of
// every kind made with zlib alone, round trips through bmp_out and png_out,
// and damaged files refused with a line that says why.
#include "bmp_test_picture.h"
#include "picture_in.h"
#include "picture_sink.h"
#include "status.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using veltharion::PictureIn;
using Bytes = std::vector<std::uint8_t>;
using veltharion::test::TempDir;

// --- a BMP writer of the test's own -----------------------------------------

void le(Bytes& b, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

struct BmpShape {
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t bpp;
    bool top_down = false;
    std::uint32_t header = 40;      // information header bytes
    std::uint32_t entries = 0;      // palette entries written; 0: 2^bpp
    bool write_colours_used = true; // else biClrUsed is 0
    bool bitfields = false;         // 32-bit with masks
    std::uint32_t gap = 0;          // bytes between palette and pixels
};

// A picture the reader should give: indices below the palette's entries,
// or colours; no two rows alike.
PictureIn expected_picture(const BmpShape& s) {
    PictureIn p;
    p.width = s.width;
    p.height = s.height;
    p.bpp = s.bpp <= 8 ? s.bpp : 24;
    if (s.bpp <= 8) {
        p.palette_entries = s.entries != 0 ? s.entries : 1u << s.bpp;
        for (std::uint32_t e = 0; e < p.palette_entries; ++e) {
            p.palette.insert(p.palette.end(), {static_cast<std::uint8_t>(e * 3 + 1),
                                               static_cast<std::uint8_t>(200 - e),
                                               static_cast<std::uint8_t>(e ^ 0x5A), 0});
        }
    }
    for (std::uint32_t y = 0; y < s.height; ++y) {
        for (std::uint32_t x = 0; x < s.width; ++x) {
            if (s.bpp <= 8) {
                p.pixels.push_back(static_cast<std::uint8_t>((x * 7 + y * 3) % p.palette_entries));
            } else {
                p.pixels.insert(p.pixels.end(), {static_cast<std::uint8_t>(x + 50 * y),
                                                 static_cast<std::uint8_t>(x * y),
                                                 static_cast<std::uint8_t>(255 - x - y)});
            }
        }
    }
    return p;
}

Bytes make_bmp(const BmpShape& s, const PictureIn& p) {
    const std::uint32_t stride = (s.width * s.bpp + 31) / 32 * 4;
    const std::uint32_t masks = s.bitfields && s.header == 40 ? 12 : 0;
    const std::uint32_t palette_bytes = 4 * p.palette_entries;
    const std::uint32_t offset = 14 + s.header + masks + palette_bytes + s.gap;
    Bytes b{'B', 'M'};
    le(b, offset + stride * s.height, 4);
    le(b, 0, 4);
    le(b, offset, 4);
    le(b, s.header, 4);
    le(b, s.width, 4);
    le(b, s.top_down ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(s.height)) : s.height,
       4);
    le(b, 1, 2);
    le(b, s.bpp, 2);
    le(b, s.bitfields ? 3 : 0, 4);
    le(b, stride * s.height, 4);
    le(b, 2835, 4);
    le(b, 2835, 4);
    le(b, s.write_colours_used ? p.palette_entries : 0, 4);
    le(b, 0, 4);
    if (s.bitfields) {
        le(b, 0x00FF0000, 4);
        le(b, 0x0000FF00, 4);
        le(b, 0x000000FF, 4);
    }
    b.resize(14 + s.header + masks, 0x77); // the rest of a V4/V5 header
    b.insert(b.end(), p.palette.begin(), p.palette.end());
    b.resize(offset, 0xEE);
    for (std::uint32_t r = 0; r < s.height; ++r) {
        const std::uint32_t y = s.top_down ? r : s.height - 1 - r;
        Bytes row(stride, 0);
        for (std::uint32_t x = 0; x < s.width; ++x) {
            if (s.bpp <= 8) {
                const std::uint32_t bit = x * s.bpp;
                row[bit / 8] = static_cast<std::uint8_t>(
                    row[bit / 8] | (p.pixels[y * s.width + x] << (8 - s.bpp - bit % 8)));
            } else {
                const std::uint32_t at = x * s.bpp / 8;
                std::copy_n(&p.pixels[(y * s.width + x) * 3], 3, &row[at]);
                if (s.bpp == 32) {
                    row[at + 3] = 0xFF;
                }
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

void expect_same(const PictureIn& got, const PictureIn& want) {
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.bpp, want.bpp);
    EXPECT_EQ(got.palette_entries, want.palette_entries);
    EXPECT_EQ(got.palette, want.palette);
    EXPECT_EQ(got.pixels, want.pixels);
}

TEST(BmpInTest, EveryDepthOrientationAndHeader) {
    for (const std::uint16_t bpp : std::initializer_list<std::uint16_t>{1, 4, 8, 24, 32}) {
        for (const bool top_down : {false, true}) {
            for (const std::uint32_t header : {40u, 108u, 124u}) {
                // Widths that leave every amount of row padding.
                for (const std::uint32_t width : {1u, 2u, 3u, 5u, 13u, 33u}) {
                    const BmpShape shape{width, 3, bpp, top_down, header};
                    SCOPED_TRACE(testing::Message()
                                 << bpp << " bits, " << width << " wide, "
                                 << (top_down ? "top-down" : "bottom-up") << ", header " << header);
                    const PictureIn want = expected_picture(shape);
                    PictureIn got;
                    std::string error;
                    ASSERT_EQ(veltharion::read_bmp(make_bmp(shape, want), got, error), 0) << error;
                    expect_same(got, want);
                }
            }
        }
    }
}

TEST(BmpInTest, ShortPalettesBitFieldsAndGaps) {
    struct Case {
        const char* what;
        BmpShape shape;
    };
    const Case cases[] = {
        {"3 of 16 entries", {7, 4, 4, false, 40, 3}},
        {"1 of 2 entries", {9, 2, 1, true, 40, 1}},
        {"16 of 256 entries", {6, 5, 8, false, 124, 16}},
        {"full palette, colours used 0", {6, 5, 8, false, 40, 0, false}},
        {"bit fields after a 40-byte header", {5, 3, 32, false, 40, 0, true, true}},
        {"bit fields in a V5 header", {5, 3, 32, true, 124, 0, true, true}},
        {"gap before the pixels", {4, 4, 8, false, 40, 20, true, false, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PictureIn want = expected_picture(c.shape);
        PictureIn got;
        std::string error;
        ASSERT_EQ(veltharion::read_bmp(make_bmp(c.shape, want), got, error), 0) << error;
        expect_same(got, want);
    }
}

TEST(BmpInTest, SpelledOutFile) {
    // 3 x 2 pixels at 4 bits, bottom-up, two palette entries: the top row
    // is 1 0 1, the bottom row 0 1 1 (rows padded to 4 bytes).
    const Bytes file{
        'B',  'M',  70, 0, 0,  0,  0,  0, 0, 0, 62, 0, 0, 0, // file header
        40,   0,    0,  0, 3,  0,  0,  0, 2, 0, 0,  0, 1, 0,
        4,    0, // size, width, height, planes, bpp
        0,    0,    0,  0, 8,  0,  0,  0, 0, 0, 0,  0, 0, 0,
        0,    0,                          // compression, image bytes, dpi
        2,    0,    0,  0, 0,  0,  0,  0, // colours used, important
        10,   20,   30, 0, 40, 50, 60, 0, // palette: blue, green, red, 0
        0x01, 0x10, 0,  0,                // bottom row
        0x10, 0x10, 0,  0,                // top row
    };
    PictureIn got;
    std::string error;
    ASSERT_EQ(veltharion::read_bmp(file, got, error), 0) << error;
    EXPECT_EQ(got.width, 3u);
    EXPECT_EQ(got.height, 2u);
    EXPECT_EQ(got.bpp, 4);
    EXPECT_EQ(got.palette, (Bytes{10, 20, 30, 0, 40, 50, 60, 0}));
    EXPECT_EQ(got.pixels, (Bytes{1, 0, 1, 0, 1, 1}));
}

// --- damaged BMPs -------------------------------------------------------------

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

TEST(BmpInTest, DamagedFilesAreRefusedWithTheReason) {
    const BmpShape shape{6, 4, 8, false, 40, 16};
    const PictureIn picture = expected_picture(shape);
    const Bytes good = make_bmp(shape, picture);
    struct Damage {
        const char* says; // part of the error line
        std::size_t at;
        std::uint32_t value;
        int bytes = 4;
    };
    const Damage damages[] = {
        {"not a BMP", 0, 'B' | ('A' << 8), 2},
        {"12-byte header of OS/2", 14, 12},
        {"header of 41 bytes", 14, 41},
        {"header of 4294967295 bytes", 14, 0xFFFFFFFF},
        {"make no picture", 18, 0},          // width 0
        {"make no picture", 18, 0x80000000}, // width negative
        {"make no picture", 22, 0x80000000}, // height INT32_MIN
        {"65536 x 4 pixels is past the limit", 18, 65536},
        {"6 x 65536 pixels is past the limit", 22, static_cast<std::uint32_t>(-65536)},
        {"MiB of pixels", 18, 65535}, // with the height below
        {"2 planes", 26, 2, 2},
        {"16 bits per pixel not supported", 28, 16, 2},
        {"RLE8", 30, 1},
        {"method 9", 30, 9},
        {"palette of 257 entries", 46, 257},
        {"cut short in its palette", 46, 200},
        {"lies within the headers and palette", 10, 100},
        {"file cut short", 10, 0xFFFFFFF0},
        {"file cut short", 10, static_cast<std::uint32_t>(good.size() - 1)},
        {"past the palette's 16 entries", good.size() - 3, 0x10, 1},
    };
    for (const Damage& d : damages) {
        Bytes bad = good;
        for (int i = 0; i < d.bytes; ++i) {
            bad[d.at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(d.value >> (8 * i));
        }
        if (std::string(d.says) == "MiB of pixels") {
            put32(bad, 22, 1100); // 65,535 x 1,100 bytes: just over 64 MiB
        }
        PictureIn got;
        std::string error;
        EXPECT_EQ(veltharion::read_bmp(bad, got, error), ERR_UNSUPPORTED) << d.says;
        EXPECT_NE(error.find(d.says), std::string::npos) << d.says << " / " << error;
    }

    // 32-bit bit fields other than the usual masks.
    const BmpShape fields{3, 2, 32, false, 40, 0, true, true};
    Bytes bad = make_bmp(fields, expected_picture(fields));
    put32(bad, 54, 0x0000FF00);
    PictureIn got;
    std::string error;
    EXPECT_EQ(veltharion::read_bmp(bad, got, error), ERR_UNSUPPORTED);
    EXPECT_NE(error.find("bit fields"), std::string::npos) << error;

    // Every cut of the file is refused.
    for (std::size_t size = 0; size < good.size(); ++size) {
        EXPECT_EQ(veltharion::read_bmp({good.data(), size}, got, error), ERR_UNSUPPORTED) << size;
        EXPECT_NE(error.find("cut short"), std::string::npos) << size << ": " << error;
    }
}

// --- a PNG writer of the test's own, with zlib --------------------------------

void be32(Bytes& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
    be32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    be32(png, static_cast<std::uint32_t>(
                  crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// Rows are given as PNG packs them, without the filter byte.
Bytes make_png(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t type,
               const std::vector<Bytes>& rows, const Bytes& plte = {}) {
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    ihdr.insert(ihdr.end(), {depth, type, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    if (!plte.empty()) {
        chunk(png, "PLTE", plte);
    }
    Bytes raw;
    for (const Bytes& row : rows) {
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packed_size);
    compress(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packed_size);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return png;
}

TEST(PngInTest, EveryKind) {
    struct Case {
        const char* what;
        Bytes png;
        std::uint16_t bpp;
        Bytes palette;
        Bytes pixels;
    };
    const Case cases[] = {
        {"indexed 1-bit",
         make_png(9, 1, 1, 3, {{0xA5, 0x80}}, {1, 2, 3, 4, 5, 6}),
         1,
         {3, 2, 1, 0, 6, 5, 4, 0},
         {1, 0, 1, 0, 0, 1, 0, 1, 1}},
        {"indexed 2-bit, 3 entries",
         make_png(5, 2, 2, 3, {{0x1A, 0x80}, {0x24, 0x40}}, {9, 8, 7, 6, 5, 4, 3, 2, 1}),
         2,
         {7, 8, 9, 0, 4, 5, 6, 0, 1, 2, 3, 0},
         {0, 1, 2, 2, 2, 0, 2, 1, 0, 1}},
        {"indexed 4-bit",
         make_png(3, 1, 4, 3, {{0x21, 0x00}}, {0, 0, 0, 1, 1, 1, 2, 2, 2}),
         4,
         {0, 0, 0, 0, 1, 1, 1, 0, 2, 2, 2, 0},
         {2, 1, 0}},
        {"indexed 8-bit",
         make_png(2, 2, 8, 3, {{0, 1}, {1, 0}}, {10, 20, 30, 40, 50, 60}),
         8,
         {30, 20, 10, 0, 60, 50, 40, 0},
         {0, 1, 1, 0}},
        {"RGB", make_png(2, 1, 8, 2, {{1, 2, 3, 4, 5, 6}}), 24, {}, {3, 2, 1, 6, 5, 4}},
        {"RGBA, alpha dropped",
         make_png(1, 2, 8, 6, {{1, 2, 3, 0}, {7, 8, 9, 128}}),
         24,
         {},
         {3, 2, 1, 9, 8, 7}},
        {"RGB 16-bit",
         make_png(1, 1, 16, 2, {{0xAB, 0xAB, 0x12, 0x12, 0xFF, 0xFF}}),
         24,
         {},
         {0xFF, 0x12, 0xAB}},
        {"grey",
         make_png(3, 1, 8, 0, {{0, 100, 255}}),
         24,
         {},
         {0, 0, 0, 100, 100, 100, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureIn got;
        std::string error;
        ASSERT_EQ(veltharion::read_png(c.png, got, error), 0) << error;
        EXPECT_EQ(got.bpp, c.bpp);
        EXPECT_EQ(got.palette_entries, c.palette.size() / 4);
        EXPECT_EQ(got.palette, c.palette);
        EXPECT_EQ(got.pixels, c.pixels);
    }
}

TEST(PngInTest, DamagedFilesAreRefusedWithTheReason) {
    const Bytes good =
        make_png(4, 2, 8, 3, {{0, 1, 2, 1}, {2, 1, 0, 0}}, {1, 1, 1, 2, 2, 2, 3, 3, 3});
    PictureIn got;
    std::string error;
    ASSERT_EQ(veltharion::read_png(good, got, error), 0) << error;

    struct Case {
        const char* what;
        Bytes png;
        const char* says;
    };
    Bytes bad_crc = good;
    bad_crc[29] ^= 1; // IHDR's CRC
    const Case cases[] = {
        {"bad CRC", bad_crc, "invalid chunk checksum"},
        {"index past the palette", make_png(2, 1, 8, 3, {{0, 2}}, {1, 1, 1, 2, 2, 2}),
         "pixel (1, 0) is colour 2, past the palette's 2 entries"},
        {"no palette", make_png(2, 1, 8, 3, {{0, 0}}), "PNG: "},
        {"too wide", make_png(65536, 1, 8, 0, {}), "PNG: header"},
        {"too many pixels", make_png(65535, 1100, 8, 0, {}), "MiB of pixels"},
        {"rows missing", make_png(4, 2, 8, 0, {{0, 0, 0, 0}}), "PNG: pixels"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(veltharion::read_png(c.png, got, error), ERR_UNSUPPORTED) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": [" << error << "]";
    }
    // Every cut short of IEND's CRC, which libspng does not wait for.
    for (std::size_t size = 0; size < good.size() - 4; ++size) {
        EXPECT_NE(veltharion::read_png({good.data(), size}, got, error), 0)
            << size << " of " << good.size();
        EXPECT_EQ(error.rfind("PNG: ", 0), 0u) << size << ": " << error;
    }
}

// --- round trips through the project's writers --------------------------------

// Indices one a byte (or B, G, R) from the writers' stride rows.
Bytes unpacked(const Bytes& rows, std::uint32_t width, std::uint32_t height, std::uint16_t bpp) {
    const std::uint32_t stride = veltharion::test::bmp_stride(width, bpp);
    Bytes out;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = &rows[std::size_t{y} * stride];
        if (bpp == 24) {
            out.insert(out.end(), row, row + 3 * width);
            continue;
        }
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t bit = x * bpp;
            out.push_back(static_cast<std::uint8_t>((row[bit / 8] >> (8 - bpp - bit % 8)) &
                                                    ((1u << bpp) - 1)));
        }
    }
    return out;
}

TEST(PictureInTest, RoundTripsThroughTheWriters) {
    TempDir dir;
    const Bytes palette = veltharion::test::test_palette();
    for (const auto format : {veltharion::PictureFormat::bmp, veltharion::PictureFormat::png}) {
        for (const std::uint16_t bpp : std::initializer_list<std::uint16_t>{1, 4, 8, 24}) {
            const std::uint32_t width = 37;
            const std::uint32_t height = 11;
            const Bytes rows = veltharion::test::test_picture(width, height, bpp);
            const veltharion::Picture picture{"P", palette.data(), rows.data(), width, height, bpp};
            const std::string file = dir / ("p" + std::to_string(bpp));
            SCOPED_TRACE(testing::Message()
                         << bpp << " bits, "
                         << (format == veltharion::PictureFormat::bmp ? "BMP" : "PNG"));
            ASSERT_EQ(veltharion::write_picture(format, picture, file, false, nullptr), 0);
            PictureIn got;
            std::string error;
            ASSERT_EQ(veltharion::read_picture_file(file, got, error), 0) << error;
            EXPECT_EQ(got.width, width);
            EXPECT_EQ(got.height, height);
            EXPECT_EQ(got.bpp, bpp);
            const std::uint32_t entries = bpp == 24 ? 0 : 1u << bpp;
            EXPECT_EQ(got.palette_entries, entries);
            EXPECT_EQ(got.palette, Bytes(palette.begin(), palette.begin() + 4 * entries));
            EXPECT_EQ(got.pixels, unpacked(rows, width, height, bpp));
        }
    }
}

TEST(PictureInTest, FilesByTheirContent) {
    TempDir dir;
    PictureIn got;
    std::string error;

    // A binary PPM, read by stb_image where it is built in.
    const std::string ppm =
        dir.write("p.ppm", std::string("P6\n2 1\n255\n") + "\x01\x02\x03\x04\x05\x06");
    if (veltharion::other_pictures_supported()) {
        ASSERT_EQ(veltharion::read_picture_file(ppm, got, error), 0) << error;
        EXPECT_EQ(got.bpp, 24);
        EXPECT_EQ(got.width, 2u);
        EXPECT_EQ(got.pixels, (Bytes{3, 2, 1, 6, 5, 4}));
    } else {
        EXPECT_EQ(veltharion::read_picture_file(ppm, got, error), ERR_UNSUPPORTED);
    }

    // A PNG named .BMP is read as a PNG; damage is told with the file's path.
    const Bytes png = make_png(1, 1, 8, 0, {{7}});
    const std::string named_bmp = dir.write("x.BMP", std::string(png.begin(), png.end()));
    ASSERT_EQ(veltharion::read_picture_file(named_bmp, got, error), 0) << error;
    EXPECT_EQ(got.pixels, (Bytes{7, 7, 7}));

    const std::string cut = dir.write("cut.png", std::string(png.begin(), png.begin() + 20));
    EXPECT_EQ(veltharion::read_picture_file(cut, got, error), ERR_UNSUPPORTED);
    EXPECT_EQ(error.rfind(cut + ": PNG: ", 0), 0u) << error;

    const std::string text = dir.write("notes.txt", "not a picture at all");
    EXPECT_EQ(veltharion::read_picture_file(text, got, error), ERR_UNSUPPORTED);
    EXPECT_EQ(error.rfind(text + ": ", 0), 0u) << error;

    EXPECT_EQ(veltharion::read_picture_file(dir / "absent.png", got, error), ERR_READ);
    EXPECT_NE(error.find("absent.png: cannot be opened"), std::string::npos) << error;
    EXPECT_EQ(veltharion::read_picture_file(dir.path(), got, error), ERR_READ) << "a folder";
}

} // namespace
