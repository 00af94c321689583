// Fuzz target for the title run's chain of transforms on arbitrary tables and
// character data: (double_pnb) -> opti_ss_pnb -> cut_0img -> dec_ss_tile.
//
// Input: a flag byte (bit 0: a 64 x 32 table joined from two halves with
// double_pnb first), the table width - 1 and height - 1 (taken modulo 64 and
// 32), the tile limit (4 bytes, little-endian), the table as stored (2 bytes
// per entry, zero-padded when the input is short), and the character data:
// the rest of the input.
//
// Besides the sanitizers, each in-place step must agree with the same step
// into another buffer, and a failed step must leave its destination alone.
// The character data lies in a block of exactly its size, so a read past it
// is caught.
#include "driver.h"
#include "image.h"
#include "run_harness.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using veltharion::fuzz::require;

constexpr std::uint8_t untouched = 0xA5;

bool all_untouched(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == untouched; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t header = 7;
    if (size < header) {
        return 0;
    }
    const bool joined = (data[0] & 1) != 0;
    const std::uint32_t width = joined ? 64 : data[1] % 64u + 1;
    const std::uint32_t height = joined ? 32 : data[2] % 32u + 1;
    const std::uint32_t limit = veltharion::fuzz::le32(data + 3);
    const std::uint32_t count = width * height;
    const std::size_t table_bytes = std::size_t{2} * count;
    const std::size_t given = std::min(table_bytes, size - header);

    std::vector<std::uint16_t> table(count, 0);
    std::memcpy(table.data(), data + header, given);
    const std::size_t char_size = size - header - given;
    const auto chars = std::make_unique<std::uint8_t[]>(char_size);
    std::memcpy(chars.get(), data + header + given, char_size);
    auto* const bytes = reinterpret_cast<std::uint8_t*>(table.data());

    if (joined) {
        std::vector<std::uint8_t> apart(table_bytes);
        require(double_pnb(bytes, apart.data()) == 0, "double_pnb failed");
        require(double_pnb(bytes, bytes) == 0, "double_pnb in place failed");
        require(std::memcmp(apart.data(), bytes, table_bytes) == 0, "double_pnb in place differs");
    }

    std::uint16_t bpp = 0xA5A5;
    const std::int32_t normalised = opti_ss_pnb(table.data(), &bpp, count);
    require(normalised == 0 || normalised == ERR_ARG, "opti_ss_pnb status");
    if (normalised != 0) {
        require(bpp == 0xA5A5, "opti_ss_pnb stored a depth on failure");
        return 0;
    }
    require(bpp == 4 || bpp == 8 || bpp == 16 || bpp == 5 || bpp == 9 || bpp == 17,
            "opti_ss_pnb depth", std::to_string(bpp));

    std::vector<std::uint8_t> trimmed(table_bytes, untouched);
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    const std::int32_t cut = cut_0img(bytes, trimmed.data(), &w, &h, width, height, 16);
    std::uint32_t w2 = 0;
    std::uint32_t h2 = 0;
    const std::int32_t cut_in_place = cut_0img(bytes, bytes, &w2, &h2, width, height, 16);
    require(cut == cut_in_place, "cut_0img in place disagrees");
    require(cut == 0 || cut == ERR_ARG, "cut_0img status");
    if (cut != 0) {
        require(all_untouched(trimmed.data(), trimmed.size()), "cut_0img wrote on failure");
        return 0;
    }
    require(w == w2 && h == h2 && w >= 1 && w <= width && h >= 1 && h <= height, "cut_0img sizes");
    const std::size_t kept = std::size_t{2} * w * h;
    require(std::memcmp(trimmed.data(), bytes, kept) == 0, "cut_0img in place differs");
    require(all_untouched(trimmed.data() + kept, table_bytes - kept), "cut_0img wrote too much");

    // Into another buffer of exactly the picture's size, and in place over the
    // characters, each with its own copy of the table (the decoder rewrites it).
    const std::size_t picture = std::size_t{32} * bpp * w * h;
    const auto out = std::make_unique<std::uint8_t[]>(picture);
    std::memset(out.get(), untouched, picture);
    std::vector<std::uint16_t> table_apart(table.begin(), table.begin() + w * h);
    const std::int32_t drawn = dec_ss_tile(chars.get(), out.get(), table_apart.data(), limit, w, h,
                                           bpp, static_cast<std::uint32_t>(char_size));
    require(drawn == 0 || drawn == ERR_ARG || drawn == ERR_UNSUPPORTED, "dec_ss_tile status",
            std::to_string(drawn));

    const std::size_t room = std::max(char_size, picture);
    const auto in_place = std::make_unique<std::uint8_t[]>(room);
    std::memset(in_place.get(), untouched, room);
    std::memcpy(in_place.get(), chars.get(), char_size);
    std::vector<std::uint16_t> table_in_place(table.begin(), table.begin() + w * h);
    const std::int32_t drawn_in_place =
        dec_ss_tile(in_place.get(), in_place.get(), table_in_place.data(), limit, w, h, bpp,
                    static_cast<std::uint32_t>(char_size));
    require(drawn == drawn_in_place, "dec_ss_tile in place disagrees on the status");
    require(table_apart == table_in_place, "dec_ss_tile in place rewrote the table otherwise");
    if (drawn == 0) {
        require(std::memcmp(out.get(), in_place.get(), picture) == 0,
                "dec_ss_tile in place drew another picture");
    } else {
        require(all_untouched(out.get(), picture), "dec_ss_tile wrote on failure");
        require(std::memcmp(in_place.get(), chars.get(), char_size) == 0,
                "dec_ss_tile in place changed the characters on failure");
    }
    return 0;
}
