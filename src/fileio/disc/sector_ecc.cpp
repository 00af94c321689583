// EDC by a byte-wide CRC table; P and Q parity by tables of multiplication
// in GF(2^8) (x^8 + x^4 + x^3 + x^2 + 1, alpha = 2).
//
// The parity covers the sector from the header on, as two planes of bytes
// (even offsets and odd offsets from byte 12) coded the same way. In each
// plane the 1,032 data bytes and 86 P bytes form 26 rows of 43: every one of
// the 43 columns (24 bytes and 2 P bytes) and every one of the 26 diagonals
// (43 bytes and 2 Q bytes, stepping 44 places with wrap-around over the
// 1,118) is a codeword v with sum(v_i) = 0 and sum(alpha^(n-1-i) v_i) = 0.
#include "sector_ecc.h"

#include <array>
#include <cstdint>

namespace veltharion {
namespace {

constexpr std::uint32_t edc_polynomial = 0xD8018001; // 0x8001801B bit-reversed

constexpr std::array<std::uint32_t, 256> make_edc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? edc_polynomial : 0);
        }
        table[i] = crc;
    }
    return table;
}
constexpr auto edc_table = make_edc_table();

constexpr std::uint8_t times_alpha(std::uint8_t x) {
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1D : 0));
}

// mul_alpha[x] = alpha * x; div_alpha_plus_1[x] = x / (alpha + 1).
constexpr std::array<std::uint8_t, 256> make_mul_alpha() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned x = 0; x < 256; ++x) {
        table[x] = times_alpha(static_cast<std::uint8_t>(x));
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> make_div_alpha_plus_1() {
    // y * (alpha + 1) = x, so table[x] = y for every y.
    std::array<std::uint8_t, 256> table{};
    for (unsigned y = 0; y < 256; ++y) {
        const auto v = static_cast<std::uint8_t>(y);
        table[static_cast<std::uint8_t>(times_alpha(v) ^ v)] = v;
    }
    return table;
}
constexpr auto mul_alpha = make_mul_alpha();
constexpr auto div_alpha_plus_1 = make_div_alpha_plus_1();

constexpr std::uint8_t form_2_bit = 0x20; // in the submode byte
constexpr std::size_t ecc_start = 12;
constexpr std::size_t p_start = 2076;
constexpr std::size_t q_start = 2248;
constexpr std::size_t plane_bytes = 1118; // data and P, in one plane
constexpr std::size_t columns = 43;
constexpr std::size_t diagonals = 26;

struct Code {
    std::size_t vectors; // codewords per plane
    std::size_t data;    // data symbols per codeword
    std::size_t first;   // plane index of the first symbol of vector k: k * first
    std::size_t step;    // between symbols, modulo plane_bytes
    std::size_t parity;  // where the first parity byte of vector 0 lies
};
constexpr Code p_code{columns, 24, 1, columns, p_start};
constexpr Code q_code{diagonals, 43, columns, columns + 1, q_start};

// The two parity symbols (p1 at position n-2, p2 at n-1) from the sums
// s0 = sum(v_i) and s1 = sum(alpha^(n-1-i) v_i) over the data: p1 + p2 = s0
// and alpha p1 + p2 = s1, so p1 = (s0 + s1) / (alpha + 1).
void encode_code(const std::uint8_t* area, std::uint8_t* sector, const Code& code) {
    for (std::size_t plane = 0; plane < 2; ++plane) {
        for (std::size_t k = 0; k < code.vectors; ++k) {
            std::size_t at = k * code.first;
            std::uint8_t s0 = 0;
            std::uint8_t horner = 0; // sum(alpha^(data-i) v_i) once done
            for (std::size_t i = 0; i < code.data; ++i) {
                const std::uint8_t v = area[2 * at + plane];
                s0 ^= v;
                horner = mul_alpha[horner ^ v];
                at += code.step;
                if (at >= plane_bytes) {
                    at -= plane_bytes;
                }
            }
            const std::uint8_t s1 = mul_alpha[horner];
            const std::uint8_t p1 = div_alpha_plus_1[s0 ^ s1];
            sector[code.parity + 2 * k + plane] = p1;
            sector[code.parity + 2 * (code.vectors + k) + plane] =
                static_cast<std::uint8_t>(p1 ^ s0);
        }
    }
}

void put_le32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

} // namespace

std::uint32_t sector_edc(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0;
    for (const std::uint8_t b : bytes) {
        crc = (crc >> 8) ^ edc_table[(crc ^ b) & 0xFF];
    }
    return crc;
}

void encode_sector_as(std::span<std::uint8_t, raw_sector_bytes> sector, SectorCoding coding) {
    std::uint8_t* s = sector.data();
    if (coding == SectorCoding::mode1) {
        put_le32(s + 2064, sector_edc(sector.first(2064)));
        for (std::size_t i = 2068; i < 2076; ++i) {
            s[i] = 0;
        }
        encode_code(s + ecc_start, s, p_code);
        encode_code(s + ecc_start, s, q_code); // Q covers the P bytes just made
        return;
    }
    put_le32(s + 2072, sector_edc(sector.subspan(16, 2056)));
    // The parity is of the sector with a zero header: the header is set
    // aside, zeroed for the coding, and put back.
    std::array<std::uint8_t, 4> header{};
    for (std::size_t i = 0; i < 4; ++i) {
        header[i] = s[ecc_start + i];
        s[ecc_start + i] = 0;
    }
    encode_code(s + ecc_start, s, p_code);
    encode_code(s + ecc_start, s, q_code);
    for (std::size_t i = 0; i < 4; ++i) {
        s[ecc_start + i] = header[i];
    }
}

void encode_sector_edc_ecc(std::span<std::uint8_t, raw_sector_bytes> sector) {
    std::uint8_t* s = sector.data();
    const std::uint8_t mode = s[15];
    if (mode == 1) {
        encode_sector_as(sector, SectorCoding::mode1);
    } else if (mode == 2 && (s[18] & form_2_bit) != 0) {
        put_le32(s + 2348, sector_edc(sector.subspan(16, 2332)));
    } else if (mode == 2) {
        encode_sector_as(sector, SectorCoding::mode2_form1);
    }
}

} // namespace veltharion
