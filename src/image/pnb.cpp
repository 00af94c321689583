// Joining and normalising pattern-name tables.
#include "image.h"
#include "status.h"

#include <array>
#include <cstring>

namespace {

constexpr std::size_t joined_size = 4096; // two 32 × 32 tables of 16-bit entries
constexpr std::size_t table_row = 64;     // 32 entries

} // namespace

std::int32_t double_pnb(const std::uint8_t* src, std::uint8_t* dst) {
    if (src == nullptr || dst == nullptr) {
        return ERR_ARG;
    }
    // A fixed private copy makes any overlap of source and destination safe
    // without asking for memory.
    std::array<std::uint8_t, joined_size> copy;
    std::memcpy(copy.data(), src, joined_size);
    for (std::size_t i = 0; i < 64; ++i) {
        const std::size_t to = (i % 32) * 2 + i / 32;
        std::memcpy(dst + table_row * to, copy.data() + table_row * i, table_row);
    }
    return 0;
}

std::int32_t opti_ss_pnb(std::uint16_t* table, std::uint16_t* bpp, std::uint32_t count) {
    if (table == nullptr || bpp == nullptr) {
        return ERR_ARG;
    }
    if (count == 0) {
        return ERR_ARG;
    }

    // The entries arrive as stored bytes; each is read through its bytes and
    // written back in host order.
    const auto* stored = reinterpret_cast<const unsigned char*>(table);
    const auto stored_entry = [stored](std::size_t i) {
        return static_cast<std::uint16_t>((stored[2 * i] << 8) | stored[2 * i + 1]);
    };

    const std::uint16_t reference = stored_entry(0) & 0xF000u;
    std::uint16_t any_bits = 0;
    std::uint16_t minimum = 0xFFFF;
    bool agree = true;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t value = stored_entry(i);
        table[i] = value;
        any_bits = static_cast<std::uint16_t>(any_bits | value);
        if ((value & 0x0FFFu) < minimum) {
            minimum = static_cast<std::uint16_t>(value & 0x0FFFu);
        }
        if ((value & 0xF000u) != reference) {
            agree = false;
        }
    }

    // The lowest set bit of the character fields tells the character size in
    // units of 128 bytes: 1, 2 or 4.
    std::uint16_t depth = 0;
    if (any_bits & 1u) {
        depth = 4;
    } else if (any_bits & 2u) {
        depth = 8;
    } else if (any_bits & 4u) {
        depth = 16;
    } else {
        return ERR_ARG;
    }

    // Upper fields that differ are kept, and the odd depth makes the tile
    // decoder refuse the table.
    std::uint16_t subtrahend = minimum;
    if (agree) {
        subtrahend = static_cast<std::uint16_t>(minimum | reference);
        *bpp = depth;
    } else {
        *bpp = static_cast<std::uint16_t>(depth + 1);
    }
    for (std::size_t i = 0; i < count; ++i) {
        table[i] = static_cast<std::uint16_t>(table[i] - subtrahend);
    }
    return 0;
}
