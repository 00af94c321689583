/*
 * Checks the drawing of 16 by 16 pixel characters from a table of entries, and the pixel reversal
 * of a single cell row on which horizontal mirroring rests. An entry counts 128-byte units into
 * the data; the limit decides whether its high bits are part of that position or ask for a mirror,
 * and mirrored entries are rewritten without the bit they used. Two helpers build data whose bytes
 * reveal where they came from, so a misplaced or wrongly turned row shows up. The later tests pin
 * down what a refused call may have changed: the table perhaps, the destination not.
 */
#include "alloc_fault.h"
#include "image.h"
#include "status.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FlipCase {
    std::uint16_t bpp;
    Bytes in;
    Bytes out;
};

// A cell row is 8 pixels, so it takes as many bytes as the depth has bits. Pixels change places
// but keep their inner byte order: at 16 bits the last pair 0x0F, 0x10 comes first, unswapped. At
// 4 bits two pixels share a byte, so the halves swap as well and 0x78 becomes 0x87.
TEST(FlipCellRow, ReversesThePixelsOfOneRow) {
    const FlipCase cases[] = {
        {4, {0x12, 0x34, 0x56, 0x78}, {0x87, 0x65, 0x43, 0x21}},
        {8, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {16,
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
          0x10},
         {0x0F, 0x10, 0x0D, 0x0E, 0x0B, 0x0C, 0x09, 0x0A, 0x07, 0x08, 0x05, 0x06, 0x03, 0x04, 0x01,
          0x02}},
        {24,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
         {22, 23, 24, 19, 20, 21, 16, 17, 18, 13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        // Four spare bytes behind the row catch a write past its end.
        Bytes out(c.out.size() + 4, 0xEE);
        EXPECT_EQ(flip_cell_row(c.in.data(), out.data(), c.bpp), 0) << c.bpp;
        EXPECT_EQ(Bytes(out.data(), out.data() + c.out.size()), c.out) << c.bpp;
        EXPECT_EQ(Bytes(out.end() - 4, out.end()), Bytes(4, 0xEE)) << c.bpp;
    }
    // 32 bits: whole bytes per pixel, reversed like the others.
    Bytes in(32), out(32);
    for (std::size_t i = 0; i < 32; ++i) {
        in[i] = static_cast<std::uint8_t>(i);
    }
    ASSERT_EQ(flip_cell_row(in.data(), out.data(), 32), 0);
    for (std::size_t i = 0; i < 32; ++i) {
        // Output byte 5 is byte 1 of pixel 1, which must come from pixel 6: 6 * 4 + 1 = 25.
        EXPECT_EQ(out[i], (7 - i / 4) * 4 + i % 4) << i;
    }
}

TEST(FlipCellRow, DepthsWithoutAnExactMirrorWriteNothing) {
    for (const std::uint16_t bpp :
         std::initializer_list<std::uint16_t>{0, 2, 6, 10, 12, 14, 5, 9}) {
        // 16 input bytes cover a row at the deepest depth tried, 14 bits, and the larger output is
        // compared whole.
        const Bytes in(16, 0x12);
        Bytes out(24, 0xEE);
        EXPECT_EQ(flip_cell_row(in.data(), out.data(), bpp), ERR_UNSUPPORTED) << bpp;
        EXPECT_EQ(out, Bytes(24, 0xEE)) << bpp;
    }
}

// One character whose cell rows all differ: byte 0 of cell row j is j, and the
// other bytes differ from each other too. `base` bytes of filler come first.
Bytes character_data(std::uint16_t bpp, std::size_t base) {
    Bytes data(base + 32 * std::size_t{bpp}, 0xEE);
    for (std::size_t j = 0; j < 32; ++j) {
        for (std::size_t m = 0; m < bpp; ++m) {
            // The value wraps at 256, so 32 * m alone would repeat every 8 bytes. Adding m / 8
            // keeps such bytes apart: in cell row 0, byte 0 is 0 and byte 8 is 1.
            data[base + j * bpp + m] = static_cast<std::uint8_t>(j + 32 * m + m / 8);
        }
    }
    return data;
}

// Cell rows 0 to 7 form the top left cell, 8 to 15 the top right, 16 to 23 the bottom left and 24
// to 31 the bottom right. A vertical mirror shows plain row 15 - y at row y, so row 0 takes 23 and
// 31. A horizontal mirror swaps left and right, so row 0 takes 8 and 0; the pixels inside each
// cell row must be reversed separately.
struct RowSources {
    int plain_left, plain_right, vertical_left, vertical_right, horizontal_left, horizontal_right;
};

// Picture row y of one character: the source cell rows of its left and right 8 pixels.
constexpr RowSources layout[16] = {
    {0, 8, 23, 31, 8, 0},    {1, 9, 22, 30, 9, 1},    {2, 10, 21, 29, 10, 2},
    {3, 11, 20, 28, 11, 3},  {4, 12, 19, 27, 12, 4},  {5, 13, 18, 26, 13, 5},
    {6, 14, 17, 25, 14, 6},  {7, 15, 16, 24, 15, 7},  {16, 24, 7, 15, 24, 16},
    {17, 25, 6, 14, 25, 17}, {18, 26, 5, 13, 26, 18}, {19, 27, 4, 12, 27, 19},
    {20, 28, 3, 11, 28, 20}, {21, 29, 2, 10, 29, 21}, {22, 30, 1, 9, 30, 22},
    {23, 31, 0, 8, 31, 23},
};

enum class Draw { plain, vertical, horizontal };

TEST(DecSsTile, WorkedLayoutOfOneCharacter) {
    for (const std::uint16_t bpp : std::initializer_list<std::uint16_t>{4, 8, 16, 24, 32}) {
        for (const Draw draw : {Draw::plain, Draw::vertical, Draw::horizontal}) {
            SCOPED_TRACE(testing::Message() << bpp << " bits, draw " << static_cast<int>(draw));
            // The character sits at offset 128 (entry 1); mirrored entries lie above limit 0.
            const Bytes src = character_data(bpp, 128);
            // All three entries mean unit 1 once the mirror bit is gone. The plain one needs limit
            // 128, since its offset of 128 must not exceed the limit, while limit 0 puts the other
            // two above it so that their mirror bits count.
            const std::uint16_t entry = draw == Draw::plain      ? 1
                                        : draw == Draw::vertical ? 0x801
                                                                 : 0x401;
            const std::uint32_t limit = draw == Draw::plain ? 128 : 0;
            std::uint16_t table = entry;
            const std::size_t row_bytes = 2 * std::size_t{bpp};
            // The extra byte at the end must survive; it guards the byte just after the last
            // picture row.
            Bytes picture(16 * row_bytes + 1, 0xAA);
            ASSERT_EQ(dec_ss_tile(src.data(), picture.data(), &table, limit, 1, 1, bpp,
                                  static_cast<std::uint32_t>(src.size())),
                      0);
            // The decoder writes the entry back without its mirror bit, so 0x801 and 0x401 both
            // become 1.
            EXPECT_EQ(table, 1);
            EXPECT_EQ(picture.back(), 0xAA);

            // Gives the bytes expected for source cell row j. Vertical mirroring only changes
            // which row is shown, so the bytes stay as they are; horizontal mirroring also
            // reverses the pixels within the row.
            const auto cell_row = [&](int j) {
                Bytes row(src.begin() + 128 + j * bpp, src.begin() + 128 + (j + 1) * bpp);
                if (draw == Draw::horizontal) {
                    Bytes flipped(bpp);
                    EXPECT_EQ(flip_cell_row(row.data(), flipped.data(), bpp), 0);
                    return flipped;
                }
                return row;
            };
            for (std::size_t y = 0; y < 16; ++y) {
                const RowSources& s = layout[y];
                const auto [left, right] =
                    draw == Draw::plain      ? std::pair{s.plain_left, s.plain_right}
                    : draw == Draw::vertical ? std::pair{s.vertical_left, s.vertical_right}
                                             : std::pair{s.horizontal_left, s.horizontal_right};
                const auto row = picture.data() + y * row_bytes;
                EXPECT_EQ(Bytes(row, row + bpp), cell_row(left)) << "row " << y << " left";
                EXPECT_EQ(Bytes(row + bpp, row + 2 * bpp), cell_row(right))
                    << "row " << y << " right";
            }
        }
    }
}

// Characters of `bpp` bits whose every byte tells which character, cell row and byte it is.
Bytes numbered_characters(std::size_t count, std::uint16_t bpp) {
    Bytes data(count * 32 * bpp);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // At 4 bits a character is 128 bytes, so byte 130 is byte 2 of character 1 and holds 37 +
        // 6 = 43. The step of 3 is odd, so up to 256 neighbouring bytes of one character stay
        // distinct after wrapping.
        data[i] = static_cast<std::uint8_t>(i / (32 * bpp) * 37 + i % (32 * bpp) * 3);
    }
    return data;
}

TEST(DecSsTile, CharactersLandInTheirBandAndColumn) {
    // 3 × 2 table at 8 bits per pixel over characters 0..5 in reverse order
    // (entries 10, 8, ..., 0 since a character takes two 128-byte units).
    constexpr std::uint16_t bpp = 8;
    const Bytes src = numbered_characters(6, bpp);
    std::array<std::uint16_t, 6> table{10, 8, 6, 4, 2, 0};
    const std::size_t row_bytes = 2 * 3 * bpp;
    Bytes picture(32 * row_bytes, 0xAA);
    // The largest offset is 10 * 128 = 1,280, far below the limit of 500,000, so every entry is
    // drawn plain.
    ASSERT_EQ(dec_ss_tile(src.data(), picture.data(), table.data(), 500000, 3, 2, bpp,
                          static_cast<std::uint32_t>(src.size())),
              0);
    for (std::size_t k = 0; k < 6; ++k) {
        const std::size_t r = k / 3, c = k % 3, character = 5 - k;
        for (std::size_t j = 0; j < 32; ++j) {
            // Bits 0 to 2 of j choose the line within a cell, bit 3 the right cell and bit 4 the
            // lower one. For entry 4 and cell row 17, r and c are 1, so y is 16 + 1 + 8 = 25 and x
            // is 16, read from character 1 at byte 256 + 136.
            const std::size_t y = 16 * r + (j & 7) + 8 * ((j >> 4) & 1);
            const std::size_t x = 16 * c + 8 * ((j >> 3) & 1); // pixels = bytes at 8 bits
            const auto from = src.data() + character * 256 + j * bpp;
            EXPECT_TRUE(std::equal(from, from + bpp, picture.data() + y * row_bytes + x))
                << "entry " << k << " cell row " << j;
        }
    }
}

TEST(DecSsTile, SecondCharacterTopRightCellAt4Bits) {
    const Bytes src = numbered_characters(2, 4);
    std::array<std::uint16_t, 2> table{0, 1};
    Bytes picture(16 * 16, 0xAA);
    // Entry 1 starts exactly at the limit of 128, which still counts as within it. A picture row
    // is 16 bytes here, 8 per character, so the second character's right cell starts at byte 12.
    ASSERT_EQ(dec_ss_tile(src.data(), picture.data(), table.data(), 128, 2, 1, 4,
                          static_cast<std::uint32_t>(src.size())),
              0);
    // cell row 8 of the second character: bytes 128 + 32 onward
    EXPECT_TRUE(std::equal(src.begin() + 160, src.begin() + 164, picture.begin() + 12));
}

TEST(DecSsTile, LimitTestComesFirst) {
    // Entry 0x802 at 4 bits: plain at 262,400 when that is within the limit,
    // otherwise the character at 256 vertically mirrored.
    Bytes src(0x802 * 128 + 128, 0);
    // The two characters an entry of 0x802 can mean get different bytes, so drawing the wrong one
    // cannot pass unnoticed.
    for (std::size_t i = 0; i < 128; ++i) {
        src[256 + i] = static_cast<std::uint8_t>(i + 1);
        src[0x802 * 128 + i] = static_cast<std::uint8_t>(0x80 | i);
    }
    const auto size = static_cast<std::uint32_t>(src.size());

    std::uint16_t table = 0x802;
    Bytes plain(128), expected_plain(128);
    ASSERT_EQ(dec_ss_tile(src.data(), plain.data(), &table, 0x802 * 128, 1, 1, 4, size), 0);
    EXPECT_EQ(table, 0x802);
    table = 2;
    // Moving the source on by 0x800 units makes entry 2 name the same bytes as 0x802 did, which
    // gives a reference picture without any high bit in the entry.
    ASSERT_EQ(dec_ss_tile(src.data() + 0x800 * 128, expected_plain.data(), &table, 256, 1, 1, 4,
                          256 + 128),
              0);
    EXPECT_EQ(plain, expected_plain);

    table = 0x802;
    Bytes mirrored(128), expected_mirrored(128);
    // A limit one byte lower puts the entry above it, so bit 0x800 now means a mirror and the
    // entry comes back as 2.
    ASSERT_EQ(dec_ss_tile(src.data(), mirrored.data(), &table, 0x802 * 128 - 1, 1, 1, 4, size), 0);
    EXPECT_EQ(table, 2);
    table = 0x802;
    // Only 384 bytes are declared here, just enough for the character at 256, so this reference
    // cannot come from the one at 262,400.
    ASSERT_EQ(dec_ss_tile(src.data(), expected_mirrored.data(), &table, 0, 1, 1, 4, 384), 0);
    EXPECT_EQ(mirrored, expected_mirrored);
    EXPECT_NE(mirrored, plain);
}

TEST(DecSsTile, BothMirrorBitsAboveTheLimitMirrorVerticallyOnly) {
    const Bytes src = numbered_characters(0x402, 4); // characters up to entry 0x401
    std::uint16_t table = 0xC01;
    Bytes picture(128), expected(128);
    const auto size = static_cast<std::uint32_t>(src.size());
    ASSERT_EQ(dec_ss_tile(src.data(), picture.data(), &table, 0, 1, 1, 4, size), 0);
    // Only bit 0x800 is taken off. Bit 0x400 stays part of the position, so the character lies at
    // 0x401 * 128, and the data has to reach that far.
    EXPECT_EQ(table, 0x401);
    // The same character drawn from entry 0x801 over data that starts 0x400 units later.
    table = 0x801;
    ASSERT_EQ(dec_ss_tile(src.data() + 0x400 * 128, expected.data(), &table, 0, 1, 1, 4,
                          size - 0x400 * 128),
              0);
    EXPECT_EQ(picture, expected);
}

TEST(DecSsTile, PlainAndHorizontalMirrorOfOneCharacter) {
    const Bytes src = character_data(4, 384);
    std::array<std::uint16_t, 2> table{0x003, 0x403};
    Bytes picture(256);
    // With limit 512, entry 3 at byte 384 is plain, while 0x403 lies far above the limit and is a
    // horizontal mirror of the same character.
    ASSERT_EQ(dec_ss_tile(src.data(), picture.data(), table.data(), 512, 2, 1, 4,
                          static_cast<std::uint32_t>(src.size())),
              0);
    EXPECT_EQ(table, (std::array<std::uint16_t, 2>{3, 3}));
    // Every picture row of the right character is its left neighbour's row reversed.
    for (std::size_t y = 0; y < 16; ++y) {
        const std::uint8_t* row = picture.data() + 16 * y;
        Bytes reversed(8);
        // Reversing a 16-pixel row takes two steps: the right cell goes first, the left one
        // second, each with its own 8 pixels reversed.
        ASSERT_EQ(flip_cell_row(row + 4, reversed.data(), 4), 0);
        ASSERT_EQ(flip_cell_row(row, reversed.data() + 4, 4), 0);
        EXPECT_EQ(Bytes(row + 8, row + 16), reversed) << "row " << y;
    }
}

// The source size is declared per case, so a character can be made to miss the end of the data by
// a single byte while the real buffer stays at 4,096 bytes.
struct RefusedCase {
    const char* name;
    std::vector<std::uint16_t> table;
    std::uint32_t limit;
    std::uint16_t bpp;
    std::uint32_t src_size;
    std::int32_t status;
    std::vector<std::uint16_t> table_after;
};

TEST(DecSsTile, RefusedEntriesLeaveTheDestinationUntouched) {
    // Entries are handled in table order and rewritten as they are accepted, so those before the
    // refused one lose their mirror bits while the refused one keeps its value. Character 31 ends
    // at byte 4,096, one more than the 4,095 declared; at 16 bits a character takes 512 bytes, so
    // entry 4 ends at 1,024, again one too many. At 12 bits a vertical mirror is accepted because
    // it moves whole cell rows, but a horizontal one would need the pixel reversal that depth
    // lacks.
    const RefusedCase cases[] = {
        {"plain entry beyond the limit", {0x3FF}, 256, 4, 4096, ERR_ARG, {0x3FF}},
        {"entries before a refused one stay rewritten",
         {0x801, 0x401, 0x3FF},
         256,
         4,
         4096,
         ERR_ARG,
         {1, 1, 0x3FF}},
        {"plain character reaching past the data",
         {0, 31},
         4096,
         4,
         31 * 128 + 127,
         ERR_ARG,
         {0, 31}},
        {"vertical mirror reaching past the data",
         {0x801, 0x81F},
         0,
         4,
         31 * 128 + 127,
         ERR_ARG,
         {1, 0x81F}},
        {"horizontal mirror reaching past the data",
         {0x401, 0x41F},
         0,
         4,
         31 * 128 + 127,
         ERR_ARG,
         {1, 0x41F}},
        {"16-bit character reaching past the data", {4}, 4096, 16, 4 * 128 + 511, ERR_ARG, {4}},
        {"horizontal mirror at 12 bits", {0x801, 0x401}, 0, 12, 4096, ERR_UNSUPPORTED, {1, 0x401}},
        {"horizontal mirror at 2 bits", {0x401}, 0, 2, 4096, ERR_UNSUPPORTED, {0x401}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes src = numbered_characters(4096 / 128, 4);
        std::vector<std::uint16_t> table = c.table;
        Bytes picture(4096, 0xAA);
        EXPECT_EQ(dec_ss_tile(src.data(), picture.data(), table.data(), c.limit,
                              static_cast<std::uint32_t>(table.size()), 1, c.bpp, c.src_size),
                  c.status);
        EXPECT_EQ(table, c.table_after);
        // Earlier entries were acceptable, yet nothing of them may show: the picture must not
        // reach the destination until the whole table has passed.
        EXPECT_EQ(picture, Bytes(4096, 0xAA));
    }
}

TEST(DecSsTile, CharacterEndingAtTheEndOfTheDataIsDrawn) {
    const Bytes src = numbered_characters(32, 4);
    for (const std::uint16_t entry : std::initializer_list<std::uint16_t>{31, 0x81F, 0x41F}) {
        std::uint16_t table = entry;
        Bytes picture(128);
        // The end of character 31 equals the declared size, which is allowed. The plain entry
        // needs a limit reaching its start at 31 * 128; the mirrored ones need to be above the
        // limit.
        EXPECT_EQ(dec_ss_tile(src.data(), picture.data(), &table, entry == 31 ? 31 * 128 : 0, 1, 1,
                              4, 32 * 128),
                  0)
            << entry;
        EXPECT_EQ(table, 31);
    }
}

TEST(DecSsTile, ArgumentChecksInOrder) {
    const Bytes src = numbered_characters(4, 4);
    Bytes picture(512, 0xAA);
    std::uint16_t table = 0;
    const std::uint32_t size = 512;
    struct Call {
        const char* name;
        const std::uint8_t* src;
        std::uint8_t* dst;
        std::uint16_t* table;
        std::uint32_t width, height;
        std::uint16_t bpp;
        std::int32_t status;
    };
    // Several cases break two rules at once to fix the order: null pointers first, then odd
    // depths, then empty sizes. The last one needs 32 * 0x800 * 0x100 * 0x100 bytes, exactly 2 to
    // the power 32, the first size that no longer fits. Since the table holds one entry, the
    // oversized calls must be refused before it is walked.
    const Call calls[] = {
        {"null source", nullptr, picture.data(), &table, 1, 1, 4, ERR_ARG},
        {"null destination", src.data(), nullptr, &table, 1, 1, 4, ERR_ARG},
        {"null table", src.data(), picture.data(), nullptr, 1, 1, 4, ERR_ARG},
        {"0 bits", src.data(), picture.data(), &table, 1, 1, 0, ERR_ARG},
        {"null before odd", nullptr, picture.data(), &table, 1, 1, 5, ERR_ARG},
        {"5 bits", src.data(), picture.data(), &table, 1, 1, 5, ERR_UNSUPPORTED},
        {"9 bits", src.data(), picture.data(), &table, 1, 1, 9, ERR_UNSUPPORTED},
        {"17 bits", src.data(), picture.data(), &table, 1, 1, 17, ERR_UNSUPPORTED},
        {"odd before empty", src.data(), picture.data(), &table, 0, 1, 5, ERR_UNSUPPORTED},
        {"width 0", src.data(), picture.data(), &table, 0, 1, 4, ERR_ARG},
        {"height 0", src.data(), picture.data(), &table, 1, 0, 4, ERR_ARG},
        {"picture past 32 bits", src.data(), picture.data(), &table, 0x10000, 0x10000, 4, ERR_ARG},
        {"picture past 32 bits by depth", src.data(), picture.data(), &table, 0x100, 0x100, 0x800,
         ERR_ARG},
    };
    for (const auto& c : calls) {
        const std::uint64_t requests = veltharion::test::allocation_count();
        EXPECT_EQ(dec_ss_tile(c.src, c.dst, c.table, 500000, c.width, c.height, c.bpp, size),
                  c.status)
            << c.name;
        // A refusal on arguments must come before scratch memory is requested.
        EXPECT_EQ(veltharion::test::allocation_count(), requests) << c.name;
    }
    EXPECT_EQ(picture, Bytes(512, 0xAA));
}

TEST(DecSsTile, InPlaceEqualsIntoAnotherBuffer) {
    // 3 × 2 at 8 bits, plain, vertical and horizontal entries mixed; the
    // picture (1,536 bytes) overwrites the first characters it reads.
    constexpr std::uint16_t bpp = 8;
    // With limit 1,280, entry 10 sits exactly on the limit and stays plain, while the entries with
    // high bits lie above it. The fifth entry, 0x800, reads character 0, whose bytes the upper
    // band of the picture covers, so drawing straight into the shared buffer would spoil its
    // source.
    const std::vector<std::uint16_t> entries{2, 0x804, 0x406, 10, 0x800, 0x402};
    const Bytes chars = numbered_characters(8, bpp);
    const auto size = static_cast<std::uint32_t>(chars.size());

    std::vector<std::uint16_t> table_other = entries;
    Bytes other(6 * 32 * bpp, 0xAA);
    ASSERT_EQ(dec_ss_tile(chars.data(), other.data(), table_other.data(), 1280, 3, 2, bpp, size),
              0);

    std::vector<std::uint16_t> table_same = entries;
    Bytes same = chars;
    ASSERT_EQ(dec_ss_tile(same.data(), same.data(), table_same.data(), 1280, 3, 2, bpp, size), 0);
    EXPECT_EQ(Bytes(same.data(), same.data() + other.size()), other);
    // The picture fills 1,536 of the 2,048 bytes; the rest of the character data must remain.
    EXPECT_TRUE(std::equal(same.data() + other.size(), same.data() + same.size(),
                           chars.data() + other.size()));
    EXPECT_EQ(table_same, table_other);
    EXPECT_EQ(table_same, (std::vector<std::uint16_t>{2, 4, 6, 10, 0, 2}));
}

TEST(DecSsTile, NoScratchIsErrMemoryWritingNothing) {
    const Bytes before = numbered_characters(4, 4);
    Bytes buf = before;
    // A mirrored entry is used so that a rewrite would show. The scratch request has to come
    // before the table is touched, unlike refused entries, which can leave earlier ones rewritten.
    std::uint16_t table = 0x801;
    veltharion::test::AllocationFault fault(1);
    EXPECT_EQ(dec_ss_tile(buf.data(), buf.data(), &table, 0, 1, 1, 4, 512), ERR_MEMORY);
    EXPECT_TRUE(fault.fired());
    EXPECT_EQ(buf, before);
    EXPECT_EQ(table, 0x801);
}

} // namespace
