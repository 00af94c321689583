// encode_sector_edc_ecc against a plain reference written from the code's
// definition alone: the CRC a bit at a time in its unreflected form, and
// each P and Q codeword solved from its two check equations with a
// shift-and-add GF(2^8) multiply; then every codeword's checks verified.
#include "sector_ecc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Sector = std::array<std::uint8_t, 2352>;

// --- the reference ----------------------------------------------------------

std::uint8_t reverse8(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
        r = static_cast<std::uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    }
    return r;
}

std::uint32_t reverse32(std::uint32_t v) {
    std::uint32_t r = 0;
    for (int i = 0; i < 32; ++i) {
        r |= ((v >> i) & 1u) << (31 - i);
    }
    return r;
}

// The message as a polynomial, each byte's bit 0 the highest power, divided
// by x^32 + 0x8001801B: the remainder, read back in the same bit order.
std::uint32_t reference_edc(const std::uint8_t* bytes, std::size_t count) {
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

std::uint8_t gf_mul(std::uint8_t a, std::uint8_t b) {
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

std::uint8_t gf_pow2(unsigned n) {
    std::uint8_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r = gf_mul(r, 2);
    }
    return r;
}

std::uint8_t gf_inverse(std::uint8_t a) {
    for (unsigned y = 1; y < 256; ++y) {
        if (gf_mul(a, static_cast<std::uint8_t>(y)) == 1) {
            return static_cast<std::uint8_t>(y);
        }
    }
    return 0;
}

// Offset in the sector of symbol i of codeword `k` in byte plane `plane`:
// words count from byte 12, low byte first.
std::size_t p_symbol(std::size_t k, std::size_t i, std::size_t plane) {
    return 12 + 2 * (43 * i + k) + plane; // i = 24, 25: the P bytes
}
std::size_t q_symbol(std::size_t k, std::size_t i, std::size_t plane) {
    const std::size_t word = i < 43 ? (44 * i + 43 * k) % 1118 : 1118 + 26 * (i - 43) + k;
    return 12 + 2 * word + plane;
}

template <typename Symbol>
void reference_parity(std::uint8_t* s, std::size_t vectors, std::size_t n, Symbol symbol) {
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

void put_le32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

void reference_encode(Sector& s) {
    if (s[15] == 1) {
        put_le32(s.data() + 2064, reference_edc(s.data(), 2064));
        std::fill(s.begin() + 2068, s.begin() + 2076, 0);
        reference_parity(s.data(), 43, 26, p_symbol);
        reference_parity(s.data(), 26, 45, q_symbol);
    } else if ((s[18] & 0x20) == 0) {
        put_le32(s.data() + 2072, reference_edc(s.data() + 16, 2056));
        Sector zero_header = s;
        std::fill(zero_header.begin() + 12, zero_header.begin() + 16, 0);
        reference_parity(zero_header.data(), 43, 26, p_symbol);
        reference_parity(zero_header.data(), 26, 45, q_symbol);
        std::copy(zero_header.begin() + 2076, zero_header.begin() + 2352, s.begin() + 2076);
    } else {
        put_le32(s.data() + 2348, reference_edc(s.data() + 16, 2332));
    }
}

// Both checks of every codeword: sum(v_i) = 0 and sum(alpha^(n-1-i) v_i) = 0.
template <typename Symbol>
bool codewords_check(const std::uint8_t* s, std::size_t vectors, std::size_t n, Symbol symbol) {
    for (std::size_t plane = 0; plane < 2; ++plane) {
        for (std::size_t k = 0; k < vectors; ++k) {
            std::uint8_t a = 0;
            std::uint8_t b = 0;
            for (std::size_t i = 0; i < n; ++i) {
                a ^= s[symbol(k, i, plane)];
                b ^= gf_mul(gf_pow2(static_cast<unsigned>(n - 1 - i)), s[symbol(k, i, plane)]);
            }
            if (a != 0 || b != 0) {
                return false;
            }
        }
    }
    return true;
}

// --- the sectors ------------------------------------------------------------

Sector random_sector(std::mt19937& random, std::uint8_t mode, bool form_2) {
    Sector s{};
    for (auto& b : s) {
        b = static_cast<std::uint8_t>(random());
    }
    s[0] = 0;
    std::fill(s.begin() + 1, s.begin() + 11, 0xFF);
    s[11] = 0;
    s[15] = mode;
    if (mode == 2) {
        // The subheader is written twice; the submode's form bit set or not.
        s[18] = static_cast<std::uint8_t>(form_2 ? (s[18] | 0x20) : (s[18] & ~0x20));
        std::copy(s.begin() + 16, s.begin() + 20, s.begin() + 20);
    }
    return s;
}

TEST(SectorEccTest, RandomSectorsMatchTheReference) {
    std::mt19937 random(14);
    struct Kind {
        std::uint8_t mode;
        bool form_2;
    };
    for (const Kind kind : {Kind{1, false}, Kind{2, false}, Kind{2, true}}) {
        for (int n = 0; n < 20; ++n) {
            SCOPED_TRACE(testing::Message() << "mode " << int{kind.mode} << " form "
                                            << (kind.form_2 ? 2 : 1) << " sector " << n);
            Sector encoded = random_sector(random, kind.mode, kind.form_2);
            Sector expected = encoded;
            veltharion::encode_sector_edc_ecc(encoded);
            reference_encode(expected);
            ASSERT_EQ(encoded, expected);
            if (kind.mode == 1) {
                ASSERT_TRUE(codewords_check(encoded.data(), 43, 26, p_symbol));
                ASSERT_TRUE(codewords_check(encoded.data(), 26, 45, q_symbol));
            } else if (!kind.form_2) {
                Sector zero_header = encoded;
                std::fill(zero_header.begin() + 12, zero_header.begin() + 16, 0);
                ASSERT_TRUE(codewords_check(zero_header.data(), 43, 26, p_symbol));
                ASSERT_TRUE(codewords_check(zero_header.data(), 26, 45, q_symbol));
            }
        }
    }
}

TEST(SectorEccTest, EdcOfMessageAndItsEdcIsZero) {
    // A remainder appended (low byte first) leaves a remainder of zero: a
    // check that needs neither implementation to be right about the other.
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(300);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    const std::uint32_t edc = veltharion::sector_edc(bytes);
    EXPECT_EQ(edc, reference_edc(bytes.data(), bytes.size()));
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(edc >> (8 * i)));
    }
    EXPECT_EQ(veltharion::sector_edc(bytes), 0u);
}

TEST(SectorEccTest, KeepsEverythingButEdcAndEcc) {
    std::mt19937 random(3);
    for (const std::uint8_t mode : std::initializer_list<std::uint8_t>{1, 2}) {
        const Sector before = random_sector(random, mode, false);
        Sector after = before;
        veltharion::encode_sector_edc_ecc(after);
        const std::size_t kept = mode == 1 ? 2064 : 2072;
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + kept, after.begin())) << int{mode};
    }
}

TEST(SectorEccTest, KnownSectors) {
    // Derived by hand: a Mode 2 Form 1 sector whose subheader and data are
    // zero has a zero EDC (the CRC starts from 0 and zero bytes keep it
    // there), and, the header being taken as zero, zero P and Q (the code is
    // linear), whatever its header says.
    Sector s{};
    std::fill(s.begin() + 1, s.begin() + 11, 0xFF);
    s[12] = 0x00;
    s[13] = 0x02;
    s[14] = 0x16;
    s[15] = 2;
    Sector expected = s;
    std::fill(s.begin() + 2072, s.begin() + 2352, 0xA5);
    veltharion::encode_sector_edc_ecc(s);
    EXPECT_EQ(s, expected);

    // A sector of no known mode (mode 0, an empty sector) is left alone.
    Sector mode_0{};
    mode_0[2100] = 9;
    const Sector kept = mode_0;
    veltharion::encode_sector_edc_ecc(mode_0);
    EXPECT_EQ(mode_0, kept);
}

} // namespace
