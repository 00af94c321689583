// The picture readers: BMPs of every depth and orientation made here by a
// writer of the test's own (and some spelled out byte by byte), files that
// ImageMagick and Pillow wrote (bmp_editors/), RLE streams good and
// hostile, PNGs of every kind made with zlib alone, round trips through
// bmp_out and png_out, and damaged files refused with a line that says why.
#include "bmp_test_picture.h"
#include "picture_in.h"
#include "picture_sink.h"
#include "status.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using veltharion::PictureIn;
using Bytes = std::vector<std::uint8_t>;
using veltharion::test::TempDir;

// --- a BMP writer of the test's own -----------------------------------------

void le(Bytes& b, std::uint64_t v, int bytes) {
    // The lowest byte goes first and bits of `v` above the asked-for bytes are dropped. That lets
    // a caller pass a negative number widened to 64 bits: -3 written in 4 bytes becomes FD FF FF
    // FF, its 32-bit two's complement.
    for (int i = 0; i < bytes; ++i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

using Masks = std::array<std::uint32_t, 3>; // red, green, blue
// A pixel's bytes lie lowest first in the file, so with these masks blue is the first byte, green
// the second and red the third. That is the order PictureIn keeps, so make_bmp can copy 24- and
// 32-bit pixels without consulting the masks.
constexpr Masks masks_888{0x00FF0000, 0x0000FF00, 0x000000FF};
constexpr Masks masks_555{0x7C00, 0x03E0, 0x001F};
constexpr Masks masks_565{0xF800, 0x07E0, 0x001F};

// The test cases fill this by position, so moving or inserting a field silently changes what they
// mean. A new field belongs at the end, with a default that leaves the existing cases as they are.
struct BmpShape {
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t bpp;
    bool top_down = false;
    std::uint32_t header = 40;      // information header bytes
    std::uint32_t entries = 0;      // palette entries written; 0: 2^bpp
    bool write_colours_used = true; // else biClrUsed is 0
    bool bitfields = false;         // 16, 24 or 32 bits with `masks`
    std::uint32_t gap = 0;          // bytes between palette and pixels
    Masks masks = masks_888;        // for 16 bits without bit fields: 5-5-5
};

// The default of `masks` is 8-8-8, which does not fit a 16-bit pixel, so `masks` counts only when
// `bitfields` is set; a plain 16-bit picture gets 5-5-5 whatever the member holds.
Masks pixel_masks(const BmpShape& s) {
    return s.bitfields ? s.masks : s.bpp == 16 ? masks_555 : masks_888;
}

// The count of set bits is the field's width only for a mask that is one unbroken run. The mask
// must also have at least one bit: a width of 0 would make `most` 0 in field_colour, which divides
// by it.
int field_bits(std::uint32_t mask) {
    return std::popcount(mask);
}

// A field of `bits` bits holding `level`, read as 8 bits: the nearest.
std::uint8_t field_colour(std::uint32_t level, int bits) {
    // `most` is the field's highest level, and adding half of it before dividing rounds to the
    // nearest. Level 16 of 5 bits gives (16 * 255 + 15) / 31 = 132, and the top level gives
    // exactly 255.
    const std::uint32_t most = (1u << bits) - 1;
    return static_cast<std::uint8_t>((level * 255 + most / 2) / most);
}

// A picture the reader should give: indices below the palette's entries,
// or colours; no two rows alike.
PictureIn expected_picture(const BmpShape& s) {
    // This is built from the shape alone, before any file exists. make_bmp then packs the same
    // picture into bytes, so a test compares what the reader gives with the source of the file,
    // not with something read back from it.
    PictureIn p;
    p.width = s.width;
    p.height = s.height;
    // Pictures of 16, 24 and 32 bits are all expected back as 24-bit blue, green, red, so a fourth
    // byte in the file must leave no trace in the result.
    p.bpp = s.bpp <= 8 ? s.bpp : 24;
    if (s.bpp <= 8) {
        p.palette_entries = s.entries != 0 ? s.entries : 1u << s.bpp;
        for (std::uint32_t e = 0; e < p.palette_entries; ++e) {
            // The three colour bytes follow different formulas, so a reader that swaps channels or
            // slips by a byte gives a different palette. Blue, e * 3 + 1 modulo 256, is different
            // for each of up to 256 entries. The fourth byte is 0, as the reader is expected to
            // give it.
            p.palette.insert(p.palette.end(), {static_cast<std::uint8_t>(e * 3 + 1),
                                               static_cast<std::uint8_t>(200 - e),
                                               static_cast<std::uint8_t>(e ^ 0x5A), 0});
        }
    }
    for (std::uint32_t y = 0; y < s.height; ++y) {
        for (std::uint32_t x = 0; x < s.width; ++x) {
            if (s.bpp <= 8) {
                // The remainder keeps each index below the number of entries, since the reader
                // refuses an index past the palette. With 3 entries, pixel (2, 1) is (14 + 3) % 3
                // = 2.
                p.pixels.push_back(static_cast<std::uint8_t>((x * 7 + y * 3) % p.palette_entries));
            } else if (s.bpp == 16) {
                // Colours that the masks hold exactly.
                const Masks m = pixel_masks(s);
                // In the order of the masks: red, green, blue. 31 - x - y wraps below zero in wide
                // pictures, which does no harm because the remainder by a power of two still lands
                // in the field: at x = 32, y = 2 it is -3, taken as level 29 of 32.
                const std::uint32_t levels[3] = {x + 5 * y, x * y + 1, 31 - x - y};
                for (const std::size_t c : {2u, 1u, 0u}) { // blue, green, red
                    const int bits = field_bits(m[c]);
                    // Starting from a level, not from an arbitrary 8-bit colour, means that the
                    // colour survives the trip into the field and back, so the comparison can be
                    // exact.
                    p.pixels.push_back(field_colour(levels[c] % (1u << bits), bits));
                }
            } else {
                // The casts keep the low 8 bits, so large coordinates simply wrap. The three bytes
                // go in as blue, green, red.
                p.pixels.insert(p.pixels.end(), {static_cast<std::uint8_t>(x + 50 * y),
                                                 static_cast<std::uint8_t>(x * y),
                                                 static_cast<std::uint8_t>(255 - x - y)});
            }
        }
    }
    return p;
}

// Writes the file front to back, so the order of the calls is the layout. `p` has to come from
// expected_picture with the same shape: the width, height and depth are taken from `s`, but the
// palette and the pixels from `p`.
Bytes make_bmp(const BmpShape& s, const PictureIn& p) {
    // Rows are padded to a multiple of 4 bytes. 13 pixels at 24 bits are 312 bits, and (312 + 31)
    // / 32 * 4 = 40 bytes: 39 of colour and one of padding.
    const std::uint32_t stride = (s.width * s.bpp + 31) / 32 * 4;
    // Only a 40-byte header is followed by separate masks. The longer headers have room for them
    // inside, at the same place in the file, so counting 12 more bytes there would put the palette
    // and the pixels too far on.
    const std::uint32_t masks = s.bitfields && s.header == 40 ? 12 : 0;
    const std::uint32_t palette_bytes = 4 * p.palette_entries;
    const std::uint32_t offset = 14 + s.header + masks + palette_bytes + s.gap;
    Bytes b{'B', 'M'};
    le(b, offset + stride * s.height, 4);
    le(b, 0, 4);
    le(b, offset, 4);
    le(b, s.header, 4);
    le(b, s.width, 4);
    // A negative height marks a picture stored top row first. The height is widened to 64 bits
    // before the sign changes, and le then keeps the low 32 bits.
    le(b, s.top_down ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(s.height)) : s.height,
       4);
    le(b, 1, 2);
    le(b, s.bpp, 2);
    // Method 3 says that masks are given; 0 is plain pixels, for which a 16-bit picture means
    // 5-5-5.
    le(b, s.bitfields ? 3 : 0, 4);
    le(b, stride * s.height, 4);
    le(b, 2835, 4);
    le(b, 2835, 4);
    // A count of 0 stands for the full 2^bpp entries, so a shape may leave the count out only when
    // its palette is full.
    le(b, s.write_colours_used ? p.palette_entries : 0, 4);
    le(b, 0, 4);
    // At this point 54 bytes are written, so the masks land at offset 54 both after a 40-byte
    // header and inside a longer one.
    if (s.bitfields) {
        for (const std::uint32_t mask : s.masks) {
            le(b, mask, 4);
        }
    }
    // For a longer header without bit fields this filler also covers the place of the masks, so a
    // reader that used them without method 3 would get wrong colours. After a 40-byte header the
    // size already matches and nothing changes.
    b.resize(14 + s.header + masks, 0x77); // the rest of a V4/V5 header
    b.insert(b.end(), p.palette.begin(), p.palette.end());
    // The gap is filled with a byte that is not zero, so a reader that takes pixels from right
    // behind the palette instead of from the stated offset gives a picture that does not match.
    b.resize(offset, 0xEE);
    for (std::uint32_t r = 0; r < s.height; ++r) {
        // `r` counts rows in the file and `y` rows of the picture from the top. In a bottom-up
        // file of 3 rows, r = 0 writes y = 2.
        const std::uint32_t y = s.top_down ? r : s.height - 1 - r;
        Bytes row(stride, 0);
        for (std::uint32_t x = 0; x < s.width; ++x) {
            if (s.bpp <= 8) {
                // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 1 starts
                // at bit 4 and is shifted by 8 - 4 - 4 = 0, the low half; at 1 bit, x = 9 goes to
                // byte 1, shifted by 6.
                const std::uint32_t bit = x * s.bpp;
                row[bit / 8] = static_cast<std::uint8_t>(
                    row[bit / 8] | (p.pixels[y * s.width + x] << (8 - s.bpp - bit % 8)));
            } else if (s.bpp == 16) {
                // Each colour back to its field's nearest level.
                const Masks m = pixel_masks(s);
                std::uint32_t word = 0;
                for (const std::size_t c : {0u, 1u, 2u}) {
                    const int bits = field_bits(m[c]);
                    const std::uint32_t most = (1u << bits) - 1;
                    const std::uint32_t colour = p.pixels[(y * s.width + x) * 3 + 2 - c];
                    // The inverse of field_colour, rounding to the nearest level: colour 25 in 5
                    // bits is (25 * 31 + 127) / 255 = 3, and level 3 reads as 25 again. The
                    // division binds tighter than the shift, so the level is complete before it
                    // moves to its field. `2 - c` is there because pixels are kept blue first and
                    // masks red first.
                    word |= (colour * most + 127) / 255 << std::countr_zero(m[c]);
                }
                row[2 * x] = static_cast<std::uint8_t>(word);
                row[2 * x + 1] = static_cast<std::uint8_t>(word >> 8);
            } else {
                const std::uint32_t at = x * s.bpp / 8;
                std::copy_n(&p.pixels[(y * s.width + x) * 3], 3, &row[at]);
                if (s.bpp == 32) {
                    // This byte is not in the expected picture, so a reader that keeps it, or
                    // steps 3 bytes from pixel to pixel instead of 4, fails the comparison.
                    row[at + 3] = 0xFF;
                }
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// Checks with EXPECT, not ASSERT, so one failure shows each member that differs. Since it does not
// stop the test, a caller first asserts that the read itself succeeded.
void expect_same(const PictureIn& got, const PictureIn& want) {
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.bpp, want.bpp);
    EXPECT_EQ(got.palette_entries, want.palette_entries);
    EXPECT_EQ(got.palette, want.palette);
    EXPECT_EQ(got.pixels, want.pixels);
}

// Tries each combination, 6 depths x 2 orientations x 5 headers x 6 widths = 360 files. The trace
// names the one that failed, as the assertions themselves are the same for all of them.
TEST(BmpInTest, EveryDepthOrientationAndHeader) {
    for (const std::uint16_t bpp : std::initializer_list<std::uint16_t>{1, 4, 8, 16, 24, 32}) {
        for (const bool top_down : {false, true}) {
            // 52 and 56: BITMAPV2INFOHEADER and BITMAPV3INFOHEADER.
            for (const std::uint32_t header : {40u, 52u, 56u, 108u, 124u}) {
                // Widths that leave every amount of row padding.
                for (const std::uint32_t width : {1u, 2u, 3u, 5u, 13u, 33u}) {
                    // The remaining members keep their defaults: a full palette with its count
                    // written, no bit fields and no gap.
                    const BmpShape shape{width, 3, bpp, top_down, header};
                    SCOPED_TRACE(testing::Message()
                                 << bpp << " bits, " << width << " wide, "
                                 << (top_down ? "top-down" : "bottom-up") << ", header " << header);
                    const PictureIn want = expected_picture(shape);
                    PictureIn got;
                    std::string error;
                    // ASSERT ends the whole test at the first refused file, because comparing a
                    // picture that was not read would only add noise. The reader's own line is
                    // printed as the reason.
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
    // After the width, height and depth the values are: top-down, header size, entries, count
    // written, bit fields, gap, masks. In the gap case the pixels start at 54 + 80 + 100 = 234, so
    // a reader that worked the palette out from the offset would find (234 - 54) / 4 = 45 entries
    // instead of the 20 that the header states.
    const Case cases[] = {
        {"3 of 16 entries", {7, 4, 4, false, 40, 3}},
        {"1 of 2 entries", {9, 2, 1, true, 40, 1}},
        {"16 of 256 entries", {6, 5, 8, false, 124, 16}},
        {"full palette, colours used 0", {6, 5, 8, false, 40, 0, false}},
        {"bit fields after a 40-byte header", {5, 3, 32, false, 40, 0, true, true}},
        {"bit fields in a V5 header", {5, 3, 32, true, 124, 0, true, true}},
        {"bit fields in a 56-byte header", {5, 3, 32, false, 56, 0, true, true}},
        {"24-bit bit fields of the usual masks", {5, 3, 24, false, 40, 0, true, true}},
        {"24-bit bit fields in a V4 header", {6, 2, 24, true, 108, 0, true, true}},
        {"16-bit 5-6-5 after a 40-byte header", {5, 3, 16, false, 40, 0, true, true, 0, masks_565}},
        {"16-bit 5-5-5 as bit fields in a V5 header",
         {7, 2, 16, false, 124, 0, true, true, 0, masks_555}},
        {"16-bit 4-4-4 at the top",
         {3, 3, 16, true, 52, 0, true, true, 0, {0xF000, 0x0F00, 0x00F0}}},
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

// Keeps the tests honest about make_bmp: a mistake about the format made both there and in the
// reader would cancel out in the generated files, but not here. The pixels start at 14 + 40 + 8 =
// 62, and two rows of 4 bytes end the file at 70.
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
    // The result is top row first although the file holds the bottom row first. The bytes 0x10
    // 0x10 unpack to 1 0 1 and an unused 0, so the padding nibble must not appear between the
    // rows.
    EXPECT_EQ(got.pixels, (Bytes{1, 0, 1, 0, 1, 1}));
}

// --- damaged BMPs -------------------------------------------------------------

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    // Overwrites bytes in place and never grows the file, so all four positions from `at` on must
    // already exist.
    for (std::size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

TEST(BmpInTest, DamagedFilesAreRefusedWithTheReason) {
    const BmpShape shape{6, 4, 8, false, 40, 16};
    const PictureIn picture = expected_picture(shape);
    // 150 bytes: 54 of headers, 64 of palette, and 4 rows of 6 pixels padded to 8 from offset 118
    // on. The damages below are placed by these numbers, so a change to the shape means working
    // them out again.
    const Bytes good = make_bmp(shape, picture);
    struct Damage {
        const char* says; // part of the error line
        std::size_t at;
        std::uint32_t value;
        // How many bytes of `value` are written. The 16-bit fields need 2: writing 4 at offset 26,
        // the planes, would also clear the depth at 28, and the file could be refused for the
        // wrong reason.
        int bytes = 4;
    };
    // The offsets are 10 for the start of the pixels, 14 header size, 18 width, 22 height, 26
    // planes, 28 depth, 30 compression and 46 colours used. Height -65536 is a top-down picture,
    // refused once its sign is off. Offset 0xFFFFFFF0 plus the 32 bytes of rows would wrap to 16
    // in 32 bits and look as if it fitted. The last damage sets the top row's last pixel to 16,
    // the first index past the palette.
    const Damage damages[] = {
        {"not a BMP", 0, 'B' | ('A' << 8), 2},
        {"header of 41 bytes", 14, 41},
        {"header of 4294967295 bytes", 14, 0xFFFFFFFF},
        {"make no picture", 18, 0},          // width 0
        {"make no picture", 18, 0x80000000}, // width negative
        {"make no picture", 22, 0x80000000}, // height INT32_MIN
        {"65536 x 4 pixels is past the limit", 18, 65536},
        {"6 x 65536 pixels is past the limit", 22, static_cast<std::uint32_t>(-65536)},
        {"MiB of pixels", 18, 65535}, // with the height below
        {"2 planes", 26, 2, 2},
        {"2 bits per pixel not supported (1, 4, 8, 16, 24 or 32)", 28, 2, 2},
        {"RLE4 pixels at 8 bits per pixel (RLE4 is for 4)", 30, 2},
        {"bit fields (method 3) at 8 bits per pixel not supported", 30, 3},
        {"method 9", 30, 9},
        {"compressed pixels (JPEG, method 4)", 30, 4},
        {"palette of 257 entries", 46, 257},
        {"cut short in its palette", 46, 200},
        {"lies within the headers and palette", 10, 100},
        {"file cut short", 10, 0xFFFFFFF0},
        {"file cut short", 10, static_cast<std::uint32_t>(good.size() - 1)},
        {"past the palette's 16 entries", good.size() - 3, 0x10, 1},
    };
    for (const Damage& d : damages) {
        // Each damage starts again from the good file, so one field at a time is wrong and the
        // refusal can be tied to it.
        Bytes bad = good;
        for (int i = 0; i < d.bytes; ++i) {
            bad[d.at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(d.value >> (8 * i));
        }
        // Width alone cannot reach this limit: 65,535 x 4 bytes is about 256 KiB. The entry is
        // found by its text and gets a second field, with both sides still within the limit for a
        // side, so that only the total size can be the reason.
        if (std::string(d.says) == "MiB of pixels") {
            put32(bad, 22, 1100); // 65,535 x 1,100 bytes: just over 64 MiB
        }
        PictureIn got;
        std::string error;
        EXPECT_EQ(veltharion::read_bmp(bad, got, error), ERR_UNSUPPORTED) << d.says;
        // Looks for a part of the line, so the wording around it may change without touching the
        // table.
        EXPECT_NE(error.find(d.says), std::string::npos) << d.says << " / " << error;
    }

    // Bit fields other than the masks taken, named in the line.
    struct BadMasks {
        std::uint16_t bpp;
        Masks masks;
        const char* says;
    };
    // The first of each depth is given with its full wording; the last three name only the field
    // at fault. 0x0FE0 shares bit 11 with red's 0xF800, 0x05E0 has a hole at bit 9, and 0x1F0000
    // lies wholly above a 16-bit pixel.
    const BadMasks bad_masks[] = {
        {32,
         {0x0000FF00, 0x0000FF00, 0x000000FF},
         "32-bit bit fields other than 8 bits each of red, green and blue (red 0x0000FF00, "
         "green 0x0000FF00, blue 0x000000FF) not supported"},
        {24,
         {0x000000FF, 0x0000FF00, 0x00FF0000},
         "24-bit bit fields other than 8 bits each of red, green and blue (red 0x000000FF, "
         "green 0x0000FF00, blue 0x00FF0000) not supported"},
        {16,
         {0xF800, 0x07E0, 0x0000},
         "16-bit bit fields (red 0x0000F800, green 0x000007E0, "
         "blue 0x00000000) not supported"},
        {16, {0xF800, 0x0FE0, 0x001F}, "green 0x00000FE0"}, // sharing a bit
        {16, {0xF000, 0x05E0, 0x001F}, "green 0x000005E0"}, // not one run
        {16, {0x1F0000, 0x07E0, 0x001F}, "red 0x001F0000"}, // past 16 bits
    };
    PictureIn got;
    std::string error;
    for (const BadMasks& m : bad_masks) {
        const BmpShape fields{3, 2,    m.bpp, false, 40,
                              0, true, true,  0,     m.bpp == 16 ? masks_565 : masks_888};
        // The file is first made with masks that work, and the bad ones are put in afterwards.
        // Handing them to expected_picture and make_bmp directly would not do: the empty blue mask
        // would have them divide by zero.
        Bytes bad = make_bmp(fields, expected_picture(fields));
        for (std::size_t c = 0; c < 3; ++c) {
            // 54 is the end of the 14-byte file header and the 40-byte information header; the
            // three masks follow it, red first.
            put32(bad, 54 + 4 * c, m.masks[c]);
        }
        EXPECT_EQ(veltharion::read_bmp(bad, got, error), ERR_UNSUPPORTED) << m.says;
        EXPECT_NE(error.find(m.says), std::string::npos) << m.says << " / " << error;
    }

    // Every cut of the file is refused.
    for (std::size_t size = 0; size < good.size(); ++size) {
        // Runs from an empty file to one byte short. Cuts at 148 and 149 bytes lose only the
        // padding of the last row, and they too have to be refused: rows count as whole, padding
        // included.
        EXPECT_EQ(veltharion::read_bmp({good.data(), size}, got, error), ERR_UNSUPPORTED) << size;
        EXPECT_NE(error.find("cut short"), std::string::npos) << size << ": " << error;
    }
}

// A 32-bit (and 16- and 24-bit) bit-fields file cut inside the 12 bytes of
// masks after its 40-byte header: each cut is refused for its masks, and the
// file lies in a block of exactly its size, so a read past it shows.
TEST(BmpInTest, BitFieldsCutInsideTheirMasks) {
    // The three depths are tried separately because each has masks of its own kind, and the check
    // for missing bytes has to come before any look at their values.
    for (const std::uint16_t bpp : std::initializer_list<std::uint16_t>{32, 24, 16}) {
        const BmpShape shape{3, 2,    bpp,  false, 40,
                             0, true, true, 0,     bpp == 16 ? masks_565 : masks_888};
        const Bytes whole = make_bmp(shape, expected_picture(shape));
        for (std::size_t size = 54; size < 66; ++size) {
            SCOPED_TRACE(testing::Message() << bpp << " bits, cut to " << size << " bytes");
            // A copy, not a view into `whole`: in a view the missing mask bytes would still be
            // there behind the end, and a read past the cut would go unnoticed by a memory
            // checker.
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            PictureIn got;
            std::string error;
            EXPECT_EQ(veltharion::read_bmp(cut, got, error), ERR_UNSUPPORTED);
            EXPECT_EQ(error, "BMP: file cut short in its bit-field masks");
        }
    }
}

// One 16-bit pixel read as 8-bit colours: each field scaled to the nearest
// level, wider fields cut to their top 8 bits, bits outside the masks unused.
TEST(BmpInTest, SixteenBitFieldsToColours) {
    struct Case {
        const char* what;
        bool bitfields;
        Masks masks;
        std::uint16_t word;
        std::array<std::uint8_t, 3> bgr;
    };
    // 0x7860 holds red 11110 = 30, green 00011 = 3 and blue 0, which read as 247, 25 and 0. In
    // 4-4-4 low, the top digit F of 0xFA5C lies outside the masks, and A, 5 and C become 170, 85
    // and 204. The 10-bit red field of 0x8007 holds 512, whose top 8 bits are 128.
    const Case cases[] = {
        {"5-5-5 white", false, {}, 0x7FFF, {255, 255, 255}},
        {"5-5-5 top bit unused", false, {}, 0x8000, {0, 0, 0}},
        {"5-5-5 level 1 of blue", false, {}, 0x0001, {8, 0, 0}},
        {"5-5-5 level 16 of each", false, {}, 0x4210, {132, 132, 132}},
        {"5-5-5 red 30, green 3", false, {}, 0x7860, {0, 25, 247}},
        {"5-6-5 green only", true, masks_565, 0x07E0, {0, 255, 0}},
        {"5-6-5 level 1 of green", true, masks_565, 0x0020, {0, 4, 0}},
        {"5-6-5 level 32 of green, red 31", true, masks_565, 0xFC00, {0, 130, 255}},
        {"4-4-4 low", true, {0x0F00, 0x00F0, 0x000F}, 0xFA5C, {204, 85, 170}},
        {"one bit each", true, {0x8000, 0x4000, 0x0001}, 0xC001, {255, 255, 255}},
        {"10-bit red", true, {0xFFC0, 0x0038, 0x0007}, 0x8007, {255, 0, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // When `bitfields` is false the empty masks of the case are never used, as pixel_masks
        // then gives 5-5-5.
        const BmpShape shape{1, 1, 16, false, 40, 0, true, c.bitfields, 0, c.masks};
        PictureIn one = expected_picture(shape);
        // Only the headers of this file matter. The pixel that make_bmp computed is overwritten
        // below, because the case wants an exact word, including bits outside the masks and fields
        // wider than 8 bits.
        Bytes file = make_bmp(shape, one);
        // The pixel takes the first 2 of these 4 bytes, and the other 2 are padding.
        const std::size_t at = file.size() - 4; // the one row of 4 bytes
        file[at] = static_cast<std::uint8_t>(c.word);
        file[at + 1] = static_cast<std::uint8_t>(c.word >> 8);
        PictureIn got;
        std::string error;
        ASSERT_EQ(veltharion::read_bmp(file, got, error), 0) << error;
        EXPECT_EQ(got.bpp, 24);
        EXPECT_EQ(got.pixels, Bytes(c.bgr.begin(), c.bgr.end()));
    }
}

// The 12-byte OS/2 header: 16-bit sizes, palette entries of 3 bytes.
TEST(BmpInTest, Os2Header) {
    // 3 x 2 at 4 bits, three entries, the pixels right after them (the
    // header gives no count: the offset says how many fit). Top row 2 0 1,
    // bottom row 1 1 2.
    const Bytes file{
        'B',  'M',  43, 0,  0,  0,  0,  0,  0,  0, 35, 0, 0, 0, // file header
        12,   0,    0,  0,  3,  0,  2,  0,  1,  0, 4,  0,       // size, width, height, planes, bpp
        10,   20,   30, 40, 50, 60, 70, 80, 90,                 // palette: blue, green, red
        0x11, 0x20, 0,  0,                                      // bottom row
        0x20, 0x10, 0,  0,                                      // top row
    };
    PictureIn got;
    std::string error;
    ASSERT_EQ(veltharion::read_bmp(file, got, error), 0) << error;
    EXPECT_EQ(got.width, 3u);
    EXPECT_EQ(got.height, 2u);
    EXPECT_EQ(got.bpp, 4);
    // Worked out from the room before the pixels: 35 - 14 - 12 = 9 bytes, at 3 bytes an entry.
    EXPECT_EQ(got.palette_entries, 3u);
    // The file's 3-byte entries come out with a 0 added to each, so the rest of the program meets
    // one palette layout whichever header the file had.
    EXPECT_EQ(got.palette, (Bytes{10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0}));
    EXPECT_EQ(got.pixels, (Bytes{2, 0, 1, 1, 1, 2}));

    struct Damage {
        const char* says;
        std::size_t at;
        std::uint32_t value; // 2 bytes
    };
    // The sizes in this header are 16 bits wide: width at 18, height at 20, planes at 22, depth at
    // 24. With the pixels at offset 28 only 2 bytes are left after the headers, less than one
    // entry. The full 16 entries would then end at 26 + 48 = 74, past the 43 bytes of the file.
    const Damage damages[] = {
        {"make no picture", 18, 0},
        {"make no picture", 20, 0},
        {"2 planes", 22, 2},
        {"3 bits per pixel not supported", 24, 3},
        // No room for an entry before the pixels: the whole palette is asked for.
        {"file cut short in its palette of 16 entries", 10, 28},
    };
    for (const Damage& d : damages) {
        Bytes bad = file;
        bad[d.at] = static_cast<std::uint8_t>(d.value);
        // Two bytes are enough for the offset at 10 as well, since its upper two are already 0.
        bad[d.at + 1] = static_cast<std::uint8_t>(d.value >> 8);
        EXPECT_EQ(veltharion::read_bmp(bad, got, error), ERR_UNSUPPORTED) << d.says;
        EXPECT_NE(error.find(d.says), std::string::npos) << d.says << " / " << error;
    }
    // One byte short in two places: 25 bytes where the headers need 14 + 12 = 26, and 42 where the
    // last row ends at 43.
    const Bytes cuts[] = {Bytes(file.begin(), file.begin() + 25),
                          Bytes(file.begin(), file.end() - 1)};
    EXPECT_EQ(veltharion::read_bmp(cuts[0], got, error), ERR_UNSUPPORTED);
    EXPECT_EQ(error, "BMP: file cut short in its information header (25 bytes)");
    EXPECT_EQ(veltharion::read_bmp(cuts[1], got, error), ERR_UNSUPPORTED);
    EXPECT_EQ(error, "BMP: file cut short: 2 rows of 4 bytes from offset 35 need 43 bytes, the "
                     "file has 42");
}

// --- RLE8 and RLE4 --------------------------------------------------------------

// A bottom-up RLE file of `stream` after a 40-byte header and a palette of
// `entries` entries; the stream ends the file.
Bytes rle_bmp(std::uint32_t width, std::uint32_t height, bool rle4, const Bytes& stream,
              std::uint32_t entries = 16) {
    // With the usual 16 entries the stream starts at 118. The sizes in the expected error lines
    // build on that: a stream of 3 bytes makes a file of 121.
    const std::uint32_t offset = 54 + 4 * entries;
    Bytes b{'B', 'M'};
    le(b, offset + stream.size(), 4);
    le(b, 0, 4);
    le(b, offset, 4);
    le(b, 40, 4);
    le(b, width, 4);
    le(b, height, 4);
    le(b, 1, 2);
    le(b, rle4 ? 4 : 8, 2);
    // The method has to agree with the depth written just before it: 1 is RLE8 for 8 bits, 2 is
    // RLE4 for 4 bits.
    le(b, rle4 ? 2 : 1, 4);
    le(b, stream.size(), 4);
    le(b, 2835, 4);
    le(b, 2835, 4);
    le(b, entries, 4);
    le(b, 0, 4);
    for (std::uint32_t e = 0; e < entries; ++e) {
        b.insert(b.end(), {static_cast<std::uint8_t>(e), 0, 0, 0});
    }
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

// These two fix the compression so that the tables below show little but the picture's size and
// its codes. `entries` is passed on for the cases where a colour must fall outside a short
// palette.
Bytes rle8(std::uint32_t width, std::uint32_t height, const Bytes& stream,
           std::uint32_t entries = 16) {
    return rle_bmp(width, height, false, stream, entries);
}
Bytes rle4(std::uint32_t width, std::uint32_t height, const Bytes& stream,
           std::uint32_t entries = 16) {
    return rle_bmp(width, height, true, stream, entries);
}

TEST(BmpInTest, RleStreams) {
    struct Case {
        const char* what;
        Bytes file;
        Bytes pixels; // top row first
    };
    // The stream paints from the bottom row up, and pixels that it skips stay 0. In the delta case
    // 1,5 sets the first pixel of the bottom row; 0,2,2,1 moves 2 right and 1 up to x = 3; 1,6
    // paints there; 0,0 goes to the start of the top row, where 2,7 paints two pixels. In the
    // padding case a row of 3 is stored as 4, so the run 2,9 covers the last pixel and one that is
    // dropped.
    const Case cases[] = {
        {"RLE8 run and odd absolute run with its pad byte",
         rle8(3, 2, {3, 1, 0, 0, 0, 3, 2, 3, 4, 0, 0, 0, 0, 1}),
         {2, 3, 4, 1, 1, 1}},
        {"RLE8 delta right and up, rows ended early",
         rle8(4, 3, {1, 5, 0, 2, 2, 1, 1, 6, 0, 0, 2, 7, 0, 1}),
         {7, 7, 0, 0, 0, 0, 0, 6, 5, 0, 0, 0}},
        {"RLE8 delta to a row's end, then its end of line",
         rle8(2, 2, {0, 2, 2, 0, 0, 0, 2, 9, 0, 1}),
         {9, 9, 0, 0}},
        {"RLE8 full row without end of line before the end of bitmap",
         rle8(2, 1, {2, 3, 0, 1}),
         {3, 3}},
        {"RLE8 end of bitmap at once", rle8(3, 2, {0, 1}), {0, 0, 0, 0, 0, 0}},
        {"RLE8 bytes after the end of bitmap", rle8(1, 1, {1, 4, 0, 1, 0xFF, 0xFF, 7}), {4}},
        {"RLE8 runs over the row's padding, which is dropped",
         rle8(3, 2, {2, 1, 2, 9, 0, 0, 0, 4, 1, 2, 3, 9, 0, 1}),
         {1, 2, 3, 1, 1, 9}},
        {"RLE4 alternating run, even absolute run",
         rle4(5, 2, {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1}),
         {3, 4, 5, 0, 0, 1, 2, 1, 2, 1}},
        {"RLE4 absolute run of 5 nibbles and its pad byte",
         rle4(5, 1, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1}),
         {1, 2, 3, 4, 5}},
        {"RLE4 runs of one, the low nibble unused", rle4(2, 1, {1, 0x7F, 1, 0x8F, 0, 1}), {7, 8}},
        {"RLE4 run over the row's padding", rle4(3, 1, {8, 0x12, 0, 1}), {1, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureIn got;
        std::string error;
        ASSERT_EQ(veltharion::read_bmp(c.file, got, error), 0) << error;
        // Checked on its own, so that a mistyped list of expected pixels shows as a wrong count.
        EXPECT_EQ(std::size_t{got.width} * got.height, c.pixels.size());
        // Byte 28 is the low byte of the depth in the header, which rle_bmp sets to 4 or 8. RLE
        // pixels must keep that depth and not be widened.
        EXPECT_EQ(got.bpp, c.file[28]);
        EXPECT_EQ(got.palette_entries, 16u);
        EXPECT_EQ(got.pixels, c.pixels);
    }
}

// Each stream ends its file, which lies in a block of exactly its size.
TEST(BmpInTest, HostileRleStreamsAreRefused) {
    struct Case {
        const char* what;
        Bytes file;
        const char* says; // the line after "BMP: "
    };
    // Coordinates in the lines count from the top left, so a stream starts at (0, height - 1). In
    // the delta past the right side, a run of 1 in the bottom row of a 3 x 2 picture leads to (1,
    // 1), and 4 more to the right leaves the picture. Rows may be overrun only up to their
    // padding, 4 pixels for RLE8 and 8 for RLE4 at width 3, so a picture 4 wide in RLE8 has
    // nothing to spare.
    const Case cases[] = {
        {"run past the row end", rle8(3, 1, {5, 1, 0, 1}),
         "RLE8 run of 5 pixels at (0, 0) goes past the end of its row (3 pixels wide, 4 with its "
         "padding)"},
        {"run past the row end after a run", rle8(3, 2, {2, 1, 3, 1, 0, 1}),
         "RLE8 run of 3 pixels at (2, 1) goes past the end of its row (3 pixels wide, 4 with its "
         "padding)"},
        {"run past the row end after a delta", rle8(4, 1, {0, 2, 3, 0, 2, 1, 0, 1}),
         "RLE8 run of 2 pixels at (3, 0) goes past the end of its row (4 pixels wide)"},
        {"absolute run past the row end", rle8(3, 1, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}),
         "RLE8 run of 5 pixels at (0, 0) goes past the end of its row (3 pixels wide, 4 with its "
         "padding)"},
        {"RLE4 run past the row end", rle4(3, 1, {9, 0x12, 0, 1}),
         "RLE4 run of 9 pixels at (0, 0) goes past the end of its row (3 pixels wide, 8 with its "
         "padding)"},
        {"RLE4 absolute run past the row end",
         rle4(8, 1, {1, 0x11, 0, 8, 0x12, 0x34, 0x56, 0x70, 0, 1}),
         "RLE4 run of 8 pixels at (1, 0) goes past the end of its row (8 pixels wide)"},
        {"run after the top row", rle8(3, 1, {0, 0, 1, 1, 0, 1}),
         "RLE8 run of 1 pixel after the picture's top row"},
        {"end of line after the top row", rle8(3, 1, {0, 0, 0, 0, 0, 1}),
         "RLE8 end of line after the picture's top row"},
        {"delta past the right side", rle8(3, 2, {1, 1, 0, 2, 4, 0, 0, 1}),
         "RLE8 delta of 4 right and 0 up from (1, 1) leaves the 3 x 2 picture"},
        {"delta past the top", rle8(3, 2, {0, 2, 0, 2, 0, 1}),
         "RLE8 delta of 0 right and 2 up from (0, 1) leaves the 3 x 2 picture"},
        {"delta after the top row", rle8(3, 1, {0, 0, 0, 2, 0, 0, 0, 1}),
         "RLE8 delta of 0 right and 0 up from past the top row leaves the 3 x 1 picture"},
        {"delta cut short", rle8(3, 1, {0, 2, 1}),
         "RLE8 pixels cut short: the file (121 bytes) ends before their end-of-bitmap code"},
        {"no end of bitmap after the last row", rle8(3, 1, {3, 1, 0, 0}),
         "RLE8 pixels cut short: the file (122 bytes) ends before their end-of-bitmap code"},
        {"no codes at all", rle8(3, 1, {}),
         "RLE8 pixels cut short: the file (118 bytes) ends before their end-of-bitmap code"},
        {"half a code", rle4(3, 1, {3, 1, 0}),
         "RLE4 pixels cut short: the file (121 bytes) ends before their end-of-bitmap code"},
        {"absolute run cut short", rle8(5, 1, {0, 5, 1, 2}),
         "RLE8 pixels cut short: the file (122 bytes) ends before their end-of-bitmap code"},
        {"RLE4 absolute run cut short", rle4(5, 1, {0, 5, 0x12, 0x34}),
         "RLE4 pixels cut short: the file (122 bytes) ends before their end-of-bitmap code"},
        {"absolute run without its pad byte, then the end", rle8(3, 1, {0, 3, 1, 2, 3}),
         "RLE8 pixels cut short: the file (123 bytes) ends before their end-of-bitmap code"},
        {"run of a colour past the palette", rle8(3, 1, {2, 1, 1, 2, 0, 1}, 2),
         "pixel (2, 0) is colour 2, past the palette's 2 entries"},
        {"RLE4 run's second colour past the palette", rle4(3, 1, {3, 0x13, 0, 1}, 3),
         "pixel (1, 0) is colour 3, past the palette's 3 entries"},
        {"absolute run's colour past the palette", rle8(3, 1, {0, 3, 0, 1, 9, 0, 0, 1}, 2),
         "pixel (2, 0) is colour 9, past the palette's 2 entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureIn got;
        std::string error;
        EXPECT_EQ(veltharion::read_bmp(c.file, got, error), ERR_UNSUPPORTED);
        // The whole line is compared, not a part, since the position, the length and the file size
        // in it show that the reader stopped at the right code.
        EXPECT_EQ(error, std::string("BMP: ") + c.says);
    }

    // Header fields that compressed pixels do not go with.
    Bytes top_down = rle_bmp(2, 1, false, {2, 1, 0, 1});
    put32(top_down, 22, static_cast<std::uint32_t>(-1));
    Bytes rle8_at_4 = rle_bmp(2, 1, false, {2, 1, 0, 1});
    rle8_at_4[28] = 4;
    Bytes past_the_end = rle_bmp(2, 1, false, {2, 1, 0, 1});
    // The offset is close to 2^32, where adding to it in 32 bits would wrap round to a place
    // inside the file. Here it has to count simply as a stream with nothing in it.
    put32(past_the_end, 10, 0xFFFFFFF0);
    const std::pair<Bytes, const char*> headers[] = {
        {top_down, "BMP: RLE8 pixels in a top-down picture (compressed rows run bottom-up)"},
        {rle8_at_4, "BMP: RLE8 pixels at 4 bits per pixel (RLE8 is for 8)"},
        {past_the_end,
         "BMP: RLE8 pixels cut short: the file (122 bytes) ends before their end-of-bitmap code"},
    };
    for (const auto& [file, says] : headers) {
        PictureIn got;
        std::string error;
        EXPECT_EQ(veltharion::read_bmp(file, got, error), ERR_UNSUPPORTED) << says;
        EXPECT_EQ(error, says);
    }
}

// --- files that ImageMagick and Pillow wrote ------------------------------------

// The picture bmp_editors/make_fixtures.py saved through the tools, 13 x 7:
// row y holds entry y in its first 4 + y pixels, then 7 + (3x + 5y) mod 17,
// each mod the number of colours.
constexpr std::uint32_t known_width = 13;
constexpr std::uint32_t known_height = 7;
// The same colours are expected exactly from the 5-5-5 and 5-6-5 files as from the 24-bit ones, so
// a value may stand here only if it comes through a 5-bit field unchanged, as 132 does, being
// level 16.
constexpr std::uint8_t known_r5[] = {0,   33,  66,  99,  107, 132, 140, 165,
                                     173, 181, 206, 214, 239, 247, 255};
// Green meets a 5-bit field in one fixture and a 6-bit field in another, so a value here has to
// come through both unchanged.
constexpr std::uint8_t known_g[] = {0, 239, 247, 255};

std::array<std::uint8_t, 3> known_bgr(std::uint32_t x, std::uint32_t y, std::uint32_t colours) {
    // The first 4 + y pixels of a row are alike, which gives the RLE writers runs; the rest vary.
    // Without the last remainder the entry is at most 7 + 16 = 23, so 24 colours change nothing
    // and 16 fold the upper ones back. Pixel (5, 2) is entry 2: blue is item 18 % 15 = 3, which is
    // 99, green is item 0, which is 0, and red is item 2, which is 66.
    const std::uint32_t e = (x < 4 + y ? y : 7 + (x * 3 + y * 5) % 17) % colours;
    return {known_r5[(e * 7 + 4) % 15], known_g[(e / 3) % 4], known_r5[e % 15]};
}

// BMP_EDITORS_DIR has to be set when the test is built and must lead to the folder with the
// fixtures.
const std::filesystem::path editors_dir = BMP_EDITORS_DIR;

Bytes file_bytes(const std::filesystem::path& path) {
    // Binary mode keeps line-end bytes as they are. A file that cannot be opened gives an empty
    // result and no error, so callers have to check for that.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BmpInTest, FilesOfImageMagickAndPillow) {
    struct Case {
        const char* file;
        std::uint16_t bpp;     // as read
        std::uint32_t colours; // of the known picture
        std::uint32_t entries; // palette entries read
    };
    // Colours and palette entries differ on purpose: the picture uses at most 24 colours, but the
    // 8-bit files are read with 256 entries. The 24-bit results have none, whatever number of
    // colours the picture was made with.
    const Case cases[] = {
        {"im_bmp3_rle8.bmp", 8, 24, 256},   // convert ... -type Palette BMP3:
        {"im_bmp_rle8_v5.bmp", 8, 24, 256}, // ... BMP: (V5 header)
        {"im_bmp2_8bit.bmp", 8, 24, 256},   // ... BMP2: (OS/2)
        {"im_bmp2_4bit.bmp", 4, 16, 16},
        {"im_bmp2_24bit.bmp", 24, 24, 0},
        {"im_rgb565.bmp", 24, 24, 0}, // -define bmp:subtype=RGB565
        {"im_rgb555.bmp", 24, 24, 0},
        {"pil_p8.bmp", 8, 24, 256},
        {"pil_rgba.bmp", 24, 24, 0},
        {"rle4.bmp", 4, 16, 16}, // made by the script, read back by ImageMagick there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = file_bytes(editors_dir / c.file);
        // Tells a missing fixture apart from a file that the reader refuses. It also keeps the
        // loop over the cuts from passing with nothing to do.
        ASSERT_FALSE(file.empty());
        PictureIn got;
        std::string error;
        ASSERT_EQ(veltharion::read_bmp(file, got, error), 0) << error;
        ASSERT_EQ(got.width, known_width);
        ASSERT_EQ(got.height, known_height);
        EXPECT_EQ(got.bpp, c.bpp);
        EXPECT_EQ(got.palette_entries, c.entries);
        for (std::uint32_t y = 0; y < known_height; ++y) {
            for (std::uint32_t x = 0; x < known_width; ++x) {
                const std::size_t at = std::size_t{y} * known_width + x;
                // Compares colours and not indices, because the tools may order their palettes as
                // they like. An indexed pixel is looked up at 4 bytes an entry; otherwise the
                // pixel's own 3 bytes are used.
                const std::uint8_t* bgr =
                    got.indexed() ? &got.palette[4 * got.pixels[at]] : &got.pixels[3 * at];
                EXPECT_EQ((std::array<std::uint8_t, 3>{bgr[0], bgr[1], bgr[2]}),
                          known_bgr(x, y, c.colours))
                    << "pixel (" << x << ", " << y << ")";
            }
        }
        // Every cut of it is refused, inside a block of exactly the cut's size.
        for (std::size_t size = 0; size < file.size(); ++size) {
            const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
            // ASSERT here, so a reader that accepts cut files stops at the first one instead of
            // reporting a failure for thousands of sizes.
            ASSERT_EQ(veltharion::read_bmp(cut, got, error), ERR_UNSUPPORTED) << size;
            ASSERT_NE(error.find("cut short"), std::string::npos) << size << ": " << error;
        }
    }

    // ImageMagick's BMP3 RGB565: bit fields in a 40-byte header, but the
    // pixels start where the masks should be.
    PictureIn got;
    std::string error;
    EXPECT_EQ(
        veltharion::read_bmp(file_bytes(editors_dir / "im_bmp3_rgb565_no_masks.bmp"), got, error),
        ERR_UNSUPPORTED);
    // The headers end at 54 and the three masks would take 12 bytes more, hence 66. The reader has
    // to refuse this, since going on would mean taking the first pixels for masks.
    EXPECT_EQ(error, "BMP: pixel data at offset 54 lies within the headers and bit-field masks, "
                     "which end at 66");
}

// --- a PNG writer of the test's own, with zlib --------------------------------

void be32(Bytes& b, std::uint32_t v) {
    // PNG stores its numbers highest byte first, the reverse of le.
    for (int i = 3; i >= 0; --i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
    be32(png, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, so the start is noted after the
    // length has been written. `type` must have at least 4 characters, as exactly 4 are copied.
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    be32(png, static_cast<std::uint32_t>(
                  crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// Rows are given as PNG packs them, without the filter byte.
Bytes make_png(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t type,
               const std::vector<Bytes>& rows, const Bytes& plte = {}) {
    // Neither the rows nor the palette are checked against the header. The damaged cases depend on
    // that, giving too few rows, none at all, or indexed pixels without a palette.
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    // The three zeros are the compression method, the filter method and no interlacing.
    ihdr.insert(ihdr.end(), {depth, type, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    if (!plte.empty()) {
        chunk(png, "PLTE", plte);
    }
    Bytes raw;
    for (const Bytes& row : rows) {
        // Filter type 0 means that the row's bytes are stored as they are, so the expected pixels
        // can be read straight from the case.
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    // compressBound gives the most room that zlib can need. compress then puts the real size into
    // the same variable, and the buffer has to be cut to it, or IDAT would end in leftover bytes.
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
    // PNG palettes and pixels are red first and the results blue first, hence the reversed
    // triples. In the 2-bit case 0x1A 0x80 unpacks to 0 1 2 2 2, and the rest of the second byte
    // is padding. Both bytes of each 16-bit sample are equal, so keeping the high byte and scaling
    // give the same answer: 0xABAB is 0xAB either way. Grey becomes 24-bit colour with three equal
    // bytes, not a palette.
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
    // The undamaged file has to be read first; if it failed, the refusals below would prove
    // nothing.
    ASSERT_EQ(veltharion::read_png(good, got, error), 0) << error;

    struct Case {
        const char* what;
        Bytes png;
        const char* says;
    };
    Bytes bad_crc = good;
    // The CRC follows 8 bytes of signature, 4 of length, 4 of type and 13 of data, which puts its
    // first byte at 29.
    bad_crc[29] ^= 1; // IHDR's CRC
    // The two oversized pictures carry no rows at all, so they have to be refused from the header
    // before any pixels are unpacked. In the last case the data holds 5 bytes, one row with its
    // filter byte, where the header calls for 10.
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
        // Only a failure is asked for, not a particular code. The next check holds the line to its
        // "PNG: " prefix, since the rest may be in the library's words.
        EXPECT_NE(veltharion::read_png({good.data(), size}, got, error), 0)
            << size << " of " << good.size();
        EXPECT_EQ(error.rfind("PNG: ", 0), 0u) << size << ": " << error;
    }
}

// --- round trips through the project's writers --------------------------------

// Indices one a byte (or B, G, R) from the writers' stride rows.
Bytes unpacked(const Bytes& rows, std::uint32_t width, std::uint32_t height, std::uint16_t bpp) {
    // The writers take rows padded to the stride and the readers give pixels without padding, so
    // one form has to be turned into the other before they can be compared.
    const std::uint32_t stride = veltharion::test::bmp_stride(width, bpp);
    Bytes out;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = &rows[std::size_t{y} * stride];
        if (bpp == 24) {
            // Copies just the row's colour bytes and leaves its padding behind.
            out.insert(out.end(), row, row + 3 * width);
            continue;
        }
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t bit = x * bpp;
            // The reverse of the packing in make_bmp: the leftmost pixel is in the highest bits.
            // At 1 bit, x = 9 is byte 1 shifted down by 6, and the mask then removes the
            // neighbours.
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
            // 37 pixels fill no whole number of 4-byte groups at any of the four depths (5, 19, 37
            // and 111 bytes), so a mistake with the padding shows in each of them.
            const std::uint32_t width = 37;
            const std::uint32_t height = 11;
            const Bytes rows = veltharion::test::test_picture(width, height, bpp);
            // Made from bare pointers into `palette` and `rows`, so both have to stay alive and
            // unchanged until the picture has been written.
            const veltharion::Picture picture{"P", palette.data(), rows.data(), width, height, bpp};
            // The name has no extension and is the same for both formats, so the reader can learn
            // the format only from the content.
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
            // The writer is handed a palette at 24 bits too, but none may come back; the range
            // copied below is then empty.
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
    // Support for other formats depends on how the program was built, so both outcomes are tested:
    // the pixels in blue, green, red order, or a refusal as unsupported.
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

    // 20 bytes end inside the IHDR chunk: 8 of signature, 4 of length, 4 of type and only the
    // first 4 of its 13 data bytes. That is enough to be known as a PNG, so the line has to come
    // from the PNG reader, after the path.
    const std::string cut = dir.write("cut.png", std::string(png.begin(), png.begin() + 20));
    EXPECT_EQ(veltharion::read_picture_file(cut, got, error), ERR_UNSUPPORTED);
    EXPECT_EQ(error.rfind(cut + ": PNG: ", 0), 0u) << error;

    const std::string text = dir.write("notes.txt", "not a picture at all");
    // Has to be refused with the path in front in either kind of build; the rest of the line is
    // left open, since it may differ between them.
    EXPECT_EQ(veltharion::read_picture_file(text, got, error), ERR_UNSUPPORTED);
    EXPECT_EQ(error.rfind(text + ": ", 0), 0u) << error;

    // A file that cannot be read has a code of its own, apart from one whose content is refused,
    // so a caller can tell the two apart without looking at the text.
    EXPECT_EQ(veltharion::read_picture_file(dir / "absent.png", got, error), ERR_READ);
    EXPECT_NE(error.find("absent.png: cannot be opened"), std::string::npos) << error;
    // On Linux a folder can be opened like a file and fails only when it is read, so this covers a
    // failure after the opening. It must not pass for an empty or unsupported picture.
    EXPECT_EQ(veltharion::read_picture_file(dir.path(), got, error), ERR_READ) << "a folder";
}

} // namespace
