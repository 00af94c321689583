// encode_sector_edc_ecc against a plain reference written from the code's
// definition alone (tests/support/sector_reference.h): the CRC a bit at a
// time in its unreflected form, and each P and Q codeword solved from its
// two check equations with a shift-and-add GF(2^8) multiply; then every
// codeword's checks verified.
#include "sector_ecc.h"
#include "sector_reference.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

namespace ref = veltharion::test::sector_reference;
using ref::Sector;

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
            ref::encode(expected);
            ASSERT_EQ(encoded, expected);
            if (kind.mode == 1) {
                ASSERT_TRUE(ref::codewords_check(encoded.data(), 43, 26, ref::p_symbol));
                ASSERT_TRUE(ref::codewords_check(encoded.data(), 26, 45, ref::q_symbol));
            } else if (!kind.form_2) {
                Sector zero_header = encoded;
                std::fill(zero_header.begin() + 12, zero_header.begin() + 16, 0);
                ASSERT_TRUE(ref::codewords_check(zero_header.data(), 43, 26, ref::p_symbol));
                ASSERT_TRUE(ref::codewords_check(zero_header.data(), 26, 45, ref::q_symbol));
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
    EXPECT_EQ(edc, ref::edc(bytes.data(), bytes.size()));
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
