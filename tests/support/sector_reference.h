// A plain reference for the EDC and ECC of raw 2,352-byte sectors, written
// from the code's definition alone: the CRC a bit at a time in its
// unreflected form, each P and Q codeword solved from its two check
// equations with a shift-and-add GF(2^8) multiply, and the checks of every
// codeword. Slow, and meant to be: it shares nothing with the encoder.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace veltharion::test::sector_reference {

using Sector = std::array<std::uint8_t, 2352>;

inline std::uint8_t reverse8(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
        r = static_cast<std::uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    }
    return r;
}

inline std::uint32_t reverse32(std::uint32_t v) {
    std::uint32_t r = 0;
    for (int i = 0; i < 32; ++i) {
        r |= ((v >> i) & 1u) << (31 - i);
    }
    return r;
}

// The message as a polynomial, each byte's bit 0 the highest power, divided
// by x^32 + 0x8001801B: the remainder, read back in the same bit order.
inline std::uint32_t edc(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t reg = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = reverse8(bytes[i]);
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = ((reg >> 31) ^ ((b >> bit) & 1u)) != 0;
            reg <<= 1;
            if (top) {
                reg ^= 0x8001801Bu;
            }
        }
    }
    return reverse32(reg);
}

inline std::uint8_t gf_mul(std::uint8_t a, std::uint8_t b) {
    unsigned product = 0;
    unsigned x = a;
    for (int i = 0; i < 8; ++i) {
        if ((b >> i) & 1) {
            product ^= x;
        }
        x <<= 1;
        if (x & 0x100) {
            x ^= 0x11D; // x^8 + x^4 + x^3 + x^2 + 1
        }
    }
    return static_cast<std::uint8_t>(product);
}

inline std::uint8_t gf_pow2(unsigned n) {
    std::uint8_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r = gf_mul(r, 2);
    }
    return r;
}

inline std::uint8_t gf_inverse(std::uint8_t a) {
    for (unsigned y = 1; y < 256; ++y) {
        if (gf_mul(a, static_cast<std::uint8_t>(y)) == 1) {
            return static_cast<std::uint8_t>(y);
        }
    }
    return 0;
}

// Offset in the sector of symbol i of codeword `k` in byte plane `plane`:
// words count from byte 12, low byte first.
inline std::size_t p_symbol(std::size_t k, std::size_t i, std::size_t plane) {
    return 12 + 2 * (43 * i + k) + plane; // i = 24, 25: the P bytes
}
inline std::size_t q_symbol(std::size_t k, std::size_t i, std::size_t plane) {
    const std::size_t word = i < 43 ? (44 * i + 43 * k) % 1118 : 1118 + 26 * (i - 43) + k;
    return 12 + 2 * word + plane;
}

template <typename Symbol>
void solve_parity(std::uint8_t* s, std::size_t vectors, std::size_t n, Symbol symbol) {
    const std::uint8_t one_over_alpha_plus_1 = gf_inverse(3);
    for (std::size_t plane = 0; plane < 2; ++plane) {
        for (std::size_t k = 0; k < vectors; ++k) {
            // v_{n-2} + v_{n-1} = A and alpha v_{n-2} + v_{n-1} = B
            std::uint8_t a = 0;
            std::uint8_t b = 0;
            for (std::size_t i = 0; i + 2 < n; ++i) {
                const std::uint8_t v = s[symbol(k, i, plane)];
                a ^= v;
                b ^= gf_mul(gf_pow2(static_cast<unsigned>(n - 1 - i)), v);
            }
            const std::uint8_t first =
                gf_mul(static_cast<std::uint8_t>(a ^ b), one_over_alpha_plus_1);
            s[symbol(k, n - 2, plane)] = first;
            s[symbol(k, n - 1, plane)] = static_cast<std::uint8_t>(first ^ a);
        }
    }
}

inline std::uint32_t get_le32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

inline void put_le32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// The EDC and ECC of the sector's mode (byte 15) and, for Mode 2, form
// (bit 5 of the submode, byte 18).
inline void encode(Sector& s) {
    if (s[15] == 1) {
        put_le32(s.data() + 2064, edc(s.data(), 2064));
        std::fill(s.begin() + 2068, s.begin() + 2076, 0);
        solve_parity(s.data(), 43, 26, p_symbol);
        solve_parity(s.data(), 26, 45, q_symbol);
    } else if ((s[18] & 0x20) == 0) {
        put_le32(s.data() + 2072, edc(s.data() + 16, 2056));
        Sector zero_header = s;
        std::fill(zero_header.begin() + 12, zero_header.begin() + 16, 0);
        solve_parity(zero_header.data(), 43, 26, p_symbol);
        solve_parity(zero_header.data(), 26, 45, q_symbol);
        std::copy(zero_header.begin() + 2076, zero_header.begin() + 2352, s.begin() + 2076);
    } else {
        put_le32(s.data() + 2348, edc(s.data() + 16, 2332));
    }
}

// Both checks of every codeword: sum(v_i) = 0 and sum(alpha^(n-1-i) v_i) = 0,
// the second by Horner's rule.
template <typename Symbol>
bool codewords_check(const std::uint8_t* s, std::size_t vectors, std::size_t n, Symbol symbol) {
    for (std::size_t plane = 0; plane < 2; ++plane) {
        for (std::size_t k = 0; k < vectors; ++k) {
            std::uint8_t a = 0;
            std::uint8_t b = 0;
            for (std::size_t i = 0; i < n; ++i) {
                a ^= s[symbol(k, i, plane)];
                b = static_cast<std::uint8_t>(gf_mul(b, 2) ^ s[symbol(k, i, plane)]);
            }
            if (a != 0 || b != 0) {
                return false;
            }
        }
    }
    return true;
}

// Every P and Q codeword of the sector checks; for Mode 2 with the four
// header bytes taken as zero, as its parity is made.
inline bool parity_holds(const Sector& sector) {
    Sector s = sector;
    if (s[15] == 2) {
        std::fill(s.begin() + 12, s.begin() + 16, 0);
    }
    return codewords_check(s.data(), 43, 26, p_symbol) &&
           codewords_check(s.data(), 26, 45, q_symbol);
}

// Whether a Mode 1 sector carries its EDC (over bytes 0..2063, at 2064),
// or a Mode 2 Form 1 sector its own (over 16..2071, at 2072), with valid P
// and Q parity.
inline bool mode1_holds(const Sector& s) {
    return get_le32(s.data() + 2064) == edc(s.data(), 2064) && parity_holds(s);
}
inline bool mode2_form1_holds(const Sector& s) {
    return get_le32(s.data() + 2072) == edc(s.data() + 16, 2056) && parity_holds(s);
}

} // namespace veltharion::test::sector_reference
