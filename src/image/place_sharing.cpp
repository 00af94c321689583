/*
 * Finds the places of a table that draw from common character bytes and gives each group a colour.
 * For each place, share visits the 32 cell rows located by cell_row_source, records the first
 * place to name each byte, and joins later ones to it in a union-find forest. Groups are sized and
 * numbered only after all joins are done, since a late join can still merge two of them.
 * share_places wraps this to turn a failed allocation into a status, and group_tint needs only a
 * group's number.
 */
#include "place_sharing.h"

#include "native_format.h"
#include "status.h"

#include <new>
#include <numeric>

namespace veltharion {

// In `j`, bits 2-0 are the row within a cell, bit 3 picks the right-hand cell and bit 4 the lower
// pair; the mirrors work by inverting some of these bits.
CellRowSource cell_row_source(std::uint16_t entry, std::uint32_t j, std::uint16_t bpp,
                              std::uint32_t limit) {
    // The limit test comes first, as in the decoder: an entry with a mirror
    // bit that lies within the limit is a plain character.
    if (std::uint64_t{entry} * character_unit <= limit) {
        return {std::size_t{entry} * character_unit + std::size_t{j} * bpp, false};
    }
    if (entry >= entry_vertical_mirror) {
        // Inverts the row and the upper/lower bit but keeps the side: j = 0 reads from row 23, the
        // last row of the bottom-left cell.
        const std::uint32_t from = (~j & 0x17u) | (j & 8u);
        return {(std::size_t{entry} - entry_vertical_mirror) * character_unit +
                    std::size_t{from} * bpp,
                false};
    }
    // Swaps only left and right cells: j = 0 reads from row 8, and `flipped` has the pixels within
    // the row reversed too. An entry below the mirror bit wraps to a huge offset, which share's
    // range check refuses.
    const std::uint32_t from = (~j & 8u) | (j & 0x17u);
    return {(std::size_t{entry} - entry_horizontal_mirror) * character_unit +
                std::size_t{from} * bpp,
            true};
}

namespace {

// Shortens the path as it climbs, pointing each visited place at its grandparent.
std::uint32_t root(std::vector<std::uint32_t>& parent, std::uint32_t k) {
    while (parent[k] != k) {
        parent[k] = parent[parent[k]];
        k = parent[k];
    }
    return k;
}

std::int32_t share(std::span<const std::uint16_t> entries, std::uint32_t width,
                   std::uint32_t height, std::uint16_t bpp, std::uint32_t limit,
                   std::size_t data_size, PlaceSharing& sharing) {
    const std::uint64_t places = std::uint64_t{width} * height;
    if (places == 0 || places > entries.size() || bpp == 0 || bpp % 2 != 0) {
        return ERR_ARG;
    }
    const auto count = static_cast<std::uint32_t>(places);
    // From here on a failure leaves `sharing` empty; the refusal above leaves it as it was.
    sharing = PlaceSharing{};
    sharing.first.assign(data_size, 0);
    std::vector<std::uint32_t> parent(count);
    std::iota(parent.begin(), parent.end(), 0u);
    for (std::uint32_t k = 0; k < count; ++k) {
        for (std::uint32_t j = 0; j < 32; ++j) {
            const CellRowSource source = cell_row_source(entries[k], j, bpp, limit);
            // The first test keeps the subtraction from wrapping, and subtracting avoids a sum
            // that could overflow.
            if (source.offset > data_size || data_size - source.offset < bpp) {
                sharing = PlaceSharing{};
                return ERR_ARG;
            }
            for (std::size_t at = source.offset; at < source.offset + bpp; ++at) {
                std::uint32_t& first = sharing.first[at];
                if (first == 0) {
                    first = k + 1;
                    continue;
                }
                // The earlier place's group takes this one in.
                const std::uint32_t a = root(parent, first - 1);
                const std::uint32_t b = root(parent, k);
                if (a != b) {
                    // The smaller root wins: joining roots 2 and 5 sets parent[5] = 2.
                    parent[a < b ? b : a] = a < b ? a : b;
                }
            }
        }
    }
    // Each root is its group's first place, so numbering the roots in table
    // order numbers the groups by their first places.
    std::vector<std::uint32_t> size(count, 0);
    for (std::uint32_t k = 0; k < count; ++k) {
        ++size[root(parent, k)];
    }
    std::vector<std::uint32_t> number(count, 0);
    sharing.group.assign(count, 0);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t r = root(parent, k);
        if (size[r] < 2) {
            continue;
        }
        // With places 1 and 3 joined, 2 and 4 joined, and 0 alone, `group` becomes 0, 1, 2, 1, 2.
        if (number[r] == 0) {
            number[r] = ++sharing.groups;
            sharing.members.emplace_back();
        }
        sharing.group[k] = number[r];
        sharing.members[number[r] - 1].push_back(k);
    }
    return 0;
}

} // namespace

std::int32_t share_places(std::span<const std::uint16_t> entries, std::uint32_t width,
                          std::uint32_t height, std::uint16_t bpp, std::uint32_t limit,
                          std::size_t data_size, PlaceSharing& sharing) noexcept {
    try {
        return share(entries, width, height, bpp, limit, data_size, sharing);
    } catch (const std::bad_alloc&) {
        sharing = PlaceSharing{};
        return ERR_MEMORY;
    }
}

// Group 2 has hue 1375: sector 2, f = 175, rising = 255 * 175 / 600 = 74, so green 255, blue 74,
// red 0. `group` must be at least 1, as 0 would wrap in the subtraction.
Tint group_tint(std::uint32_t group) {
    // Hue in tenths of a degree; full saturation and value.
    const std::uint32_t hue =
        static_cast<std::uint32_t>((std::uint64_t{group - 1} * 1375u) % 3600u);
    const std::uint32_t sector = hue / 600u;
    const std::uint32_t f = hue % 600u;
    const auto rising = static_cast<std::uint8_t>(255u * f / 600u);
    const auto falling = static_cast<std::uint8_t>(255u - rising);
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    switch (sector) {
    case 0:
        r = 255;
        g = rising;
        break;
    case 1:
        r = falling;
        g = 255;
        break;
    case 2:
        g = 255;
        b = rising;
        break;
    case 3:
        g = falling;
        b = 255;
        break;
    case 4:
        r = rising;
        b = 255;
        break;
    default:
        r = 255;
        b = falling;
        break;
    }
    return Tint{b, g, r};
}

} // namespace veltharion
