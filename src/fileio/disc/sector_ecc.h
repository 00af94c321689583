// The error detection and correction bytes of a raw 2,352-byte CD-ROM
// sector: the EDC (a 32-bit CRC) and the P and Q parity of the Reed-Solomon
// product code, as a rewritten sector needs them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace veltharion {

inline constexpr std::size_t raw_sector_bytes = 2352;

// The CRC of `bytes` that sectors carry: polynomial 0x8001801B taken
// least significant bit first, starting from 0, no final inversion.
[[nodiscard]] std::uint32_t sector_edc(std::span<const std::uint8_t> bytes);

// Rewrites the EDC and ECC of a raw sector after its user data changed,
// keeping sync, header, subheader and data as they are. The mode is read
// from the header's fourth byte (offset 15):
//  - Mode 1: EDC over bytes 0..2063 at 2064, eight zero bytes at 2068, P
//    and Q parity over bytes 12..2075 at 2076 and 2248;
//  - Mode 2 Form 1: EDC over the subheader and data, bytes 16..2071, at
//    2072; P and Q parity over 12..2075 with the four header bytes taken as
//    zero, so that the header can change without the parity;
//  - Mode 2 Form 2 (bit 5 of the submode, offset 18): no parity, EDC over
//    bytes 16..2347 at 2348.
// A sector of another mode is left as it is.
void encode_sector_edc_ecc(std::span<std::uint8_t, raw_sector_bytes> sector);

// The layouts a sector's user data may have been read in.
enum class SectorCoding : std::uint8_t {
    mode1,       // data at 16
    mode2_form1, // subheader at 16, data at 24
};

// The same in the layout given, whatever the header's mode byte says (an
// image may carry Mode 2 Form 1 sectors marked Mode 1): the header is kept.
void encode_sector_as(std::span<std::uint8_t, raw_sector_bytes> sector, SectorCoding coding);

} // namespace veltharion
