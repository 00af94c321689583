// Which character places of a drawn table name the same character bytes.
//
// A place (one entry of the table, one 16 x 16 character of the picture)
// shows the bytes its entry names, plain or mirrored. Two places that name a
// common byte cannot be drawn apart: whatever one shows, the other shows
// too. The title's aids tint such places (--title-aids), and the rebuild
// requires them to agree; both take the groups from share_places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace veltharion {

// Where cell row j (0 to 31, in the character's storage order) of a place
// with the normalised entry `entry` is read from, as dec_ss_tile reads it
// with `limit` at `bpp` bits per pixel: the offset of its bpp bytes in the
// character data, and whether it is mirrored left to right on the way.
struct CellRowSource {
    std::size_t offset = 0;
    bool flipped = false;
};
[[nodiscard]] CellRowSource cell_row_source(std::uint16_t entry, std::uint32_t j, std::uint16_t bpp,
                                            std::uint32_t limit);

struct PlaceSharing {
    // For each byte of the character data: 1 + the first place (in table
    // order) that names it, or 0 when no place does.
    std::vector<std::uint32_t> first;
    // For each place: its group, numbered 1, 2, ... in the order of each
    // group's first place; 0 for a place that shares no byte with another.
    std::vector<std::uint32_t> group;
    std::uint32_t groups = 0;
    // For each group (index group - 1): its places in table order.
    std::vector<std::vector<std::uint32_t>> members;
};

// The groups of the width x height table `entries` (normalised, before
// dec_ss_tile rewrites its mirrored entries) over `data_size` bytes of
// character data: places that name a common byte are in one group, and so,
// by a chain of such pairs, are the places that reach each other. 0;
// ERR_ARG for an empty or short table, an odd depth, or a place that names
// bytes at or past `data_size` (as dec_ss_tile refuses it); ERR_MEMORY.
[[nodiscard]] std::int32_t share_places(std::span<const std::uint16_t> entries, std::uint32_t width,
                                        std::uint32_t height, std::uint16_t bpp,
                                        std::uint32_t limit, std::size_t data_size,
                                        PlaceSharing& sharing) noexcept;

// The tint of group `group` (1 and up) in the places picture, as blue,
// green, red: hues a golden angle (137.5 degrees) apart, starting at red,
// so that groups near each other in number differ clearly.
struct Tint {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;
};
[[nodiscard]] Tint group_tint(std::uint32_t group);

} // namespace veltharion
