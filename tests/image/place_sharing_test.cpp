// share_places: which places of a table name common character bytes, and
// cell_row_source, the decoder's reading that both the aids and the rebuild
// follow.
#include "image.h"
#include "place_sharing.h"
#include "status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using veltharion::cell_row_source;
using veltharion::group_tint;
using veltharion::PlaceSharing;
using veltharion::share_places;

struct Case {
    const char* what;
    std::uint16_t bpp;
    std::uint32_t limit;
    std::vector<std::uint16_t> entries; // one row
    std::vector<std::uint32_t> groups;  // want, per place
};

TEST(SharePlaces, GroupsPlacesThatNameACommonByte) {
    const Case cases[] = {
        {"all apart", 4, 4096, {1, 2, 3, 4}, {0, 0, 0, 0}},
        {"a character used twice", 4, 4096, {1, 2, 1, 3}, {1, 0, 1, 0}},
        {"two groups, numbered by their first places", 4, 4096, {5, 2, 2, 5, 7}, {1, 2, 2, 1, 0}},
        // Above the limit bit 11 mirrors vertically and bit 10
        // horizontally: the mirrored use names the plain one's bytes.
        {"vertical mirror", 4, 256, {2, 0x802, 0x803}, {1, 1, 0}},
        {"horizontal mirror", 4, 256, {0x402, 2, 1}, {1, 1, 0}},
        // Within the limit a mirror bit is no mirror: 0x802 is a plain
        // character of its own.
        {"mirror bit within the limit", 4, 0x802 * 128, {2, 0x802}, {0, 0}},
        // At 8 bits a character is 256 bytes, two entry values: 4 and 5
        // overlap, 4 and 6 do not.
        {"8 bits: overlapping characters", 8, 4096, {4, 6, 5}, {1, 1, 1}},
        {"8 bits: side by side", 8, 4096, {4, 6, 8}, {0, 0, 0}},
        // A chain: 1 overlaps 2, 2 overlaps 3, so 1 and 3 share a group.
        {"a chain", 8, 4096, {1, 9, 2, 3}, {1, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        PlaceSharing sharing;
        const auto width = static_cast<std::uint32_t>(c.entries.size());
        ASSERT_EQ(share_places(c.entries, width, 1, c.bpp, c.limit, 300000, sharing), 0) << c.what;
        EXPECT_EQ(sharing.group, c.groups) << c.what;
        std::set<std::uint32_t> numbers(c.groups.begin(), c.groups.end());
        numbers.erase(0);
        EXPECT_EQ(sharing.groups, numbers.size()) << c.what;
        ASSERT_EQ(sharing.members.size(), numbers.size()) << c.what;
        for (std::uint32_t k = 0; k < width; ++k) {
            if (c.groups[k] != 0) {
                const auto& members = sharing.members[c.groups[k] - 1];
                EXPECT_NE(std::find(members.begin(), members.end(), k), members.end()) << c.what;
            }
        }
    }
}

TEST(SharePlaces, FirstNamesTheFirstPlaceOfEveryByte) {
    PlaceSharing sharing;
    const std::vector<std::uint16_t> entries = {3, 1, 3};
    ASSERT_EQ(share_places(entries, 3, 1, 4, 4096, 1024, sharing), 0);
    ASSERT_EQ(sharing.first.size(), 1024u);
    for (std::size_t at = 0; at < 1024; ++at) {
        const std::uint32_t want = at / 128 == 3 ? 1 : at / 128 == 1 ? 2 : 0;
        EXPECT_EQ(sharing.first[at], want) << at;
    }
}

TEST(SharePlaces, RefusesWhatTheDecoderRefuses) {
    PlaceSharing sharing;
    const std::vector<std::uint16_t> entries = {1, 7};
    // Character 7 ends at byte 1,024: 1,023 bytes of data do not hold it.
    EXPECT_EQ(share_places(entries, 2, 1, 4, 4096, 1023, sharing), ERR_ARG);
    EXPECT_TRUE(sharing.group.empty());
    EXPECT_EQ(share_places(entries, 2, 1, 4, 4096, 1024, sharing), 0);
    EXPECT_EQ(share_places(entries, 3, 1, 4, 4096, 1024, sharing), ERR_ARG); // short table
    EXPECT_EQ(share_places(entries, 0, 1, 4, 4096, 1024, sharing), ERR_ARG);
    EXPECT_EQ(share_places(entries, 2, 1, 5, 4096, 1024, sharing), ERR_ARG);
}

// Drawing a table and reading each place's cell rows where cell_row_source
// says must give the same picture, for every kind of entry and depth.
TEST(CellRowSource, FollowsTheTileDecoder) {
    std::mt19937 random(11);
    for (const std::uint16_t bpp : {std::uint16_t{4}, std::uint16_t{8}}) {
        std::vector<std::uint8_t> data(140 * 1024);
        for (auto& b : data) {
            b = static_cast<std::uint8_t>(random());
        }
        const std::uint32_t limit = 20 * 128;
        const std::vector<std::uint16_t> entries = {0, 3, 20, 0x803, 0x80A, 0x405, 0x40C, 0xC07};
        std::vector<std::uint16_t> table = entries;
        const auto width = static_cast<std::uint32_t>(entries.size());
        std::vector<std::uint8_t> picture(std::size_t{32} * bpp * width);
        ASSERT_EQ(dec_ss_tile(data.data(), picture.data(), table.data(), limit, width, 1, bpp,
                              static_cast<std::uint32_t>(data.size())),
                  0);
        const std::size_t row = std::size_t{2} * width * bpp;
        for (std::uint32_t k = 0; k < width; ++k) {
            for (std::uint32_t j = 0; j < 32; ++j) {
                const auto source = cell_row_source(entries[k], j, bpp, limit);
                std::vector<std::uint8_t> cell(data.begin() + static_cast<long>(source.offset),
                                               data.begin() +
                                                   static_cast<long>(source.offset + bpp));
                if (source.flipped) {
                    std::vector<std::uint8_t> flipped(bpp);
                    ASSERT_EQ(flip_cell_row(cell.data(), flipped.data(), bpp), 0);
                    cell = flipped;
                }
                const std::size_t y = (j & 7u) + 8 * ((j >> 4) & 1u);
                const std::size_t column = 2 * std::size_t{k} + ((j >> 3) & 1u);
                const std::uint8_t* shown = picture.data() + y * row + column * bpp;
                EXPECT_TRUE(std::equal(cell.begin(), cell.end(), shown))
                    << "bpp " << bpp << ", place " << k << ", cell row " << j;
            }
        }
    }
}

TEST(GroupTint, NeighbouringGroupsDiffer) {
    std::set<std::uint32_t> seen;
    for (std::uint32_t g = 1; g <= 60; ++g) {
        const auto t = group_tint(g);
        seen.insert(std::uint32_t{t.red} << 16 | std::uint32_t{t.green} << 8 | t.blue);
        // Full saturation and value: one component 255, one 0.
        const int full = (t.red == 255) + (t.green == 255) + (t.blue == 255);
        const int none = (t.red == 0) + (t.green == 0) + (t.blue == 0);
        EXPECT_GE(full, 1) << g;
        EXPECT_GE(none, 1) << g;
    }
    EXPECT_EQ(seen.size(), 60u);
    const auto first = group_tint(1);
    EXPECT_EQ(first.red, 255);
    EXPECT_EQ(first.green, 0);
    EXPECT_EQ(first.blue, 0);
}

} // namespace
