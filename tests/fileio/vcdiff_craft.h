// VCDIFF deltas put together field by field, for the decoder's tests: each
// field can be set to what a hostile or a foreign encoder would write.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace veltharion::test {

using Bytes = std::vector<std::uint8_t>;

// Writes base 128 with the highest digit first and the high bit set on all digits but the last.
// The digits come out lowest first, so they are collected and then reversed: 300 splits into 44
// and 2 and is written as 0x82 0x2C.
inline void put_varint(Bytes& to, std::uint64_t value) {
    // Ten digits of 7 bits hold 70 bits, enough for any 64-bit value.
    std::uint8_t digits[10];
    int n = 0;
    // Tested at the end, so that 0 still gives one digit.
    do {
        digits[n++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n-- > 0) {
        to.push_back(static_cast<std::uint8_t>(digits[n] | (n != 0 ? 0x80 : 0)));
    }
}

// Instructions of the default code table, with their sizes and addresses.
struct Instructions {
    Bytes data;
    Bytes inst;
    Bytes addr;

    // Sizes 1 to 17 have codes of their own, 2 to 18, so 3 bytes give code 4. Other sizes, 0
    // included, use code 1 with the size after it.
    Instructions& add(const Bytes& bytes) {
        if (bytes.size() >= 1 && bytes.size() <= 17) {
            inst.push_back(static_cast<std::uint8_t>(1 + bytes.size()));
        } else {
            inst.push_back(1);
            put_varint(inst, bytes.size());
        }
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // One data byte is added whatever the size, even for a run of 0.
    Instructions& run(std::uint64_t size, std::uint8_t byte) {
        inst.push_back(0);
        put_varint(inst, size);
        data.push_back(byte);
        return *this;
    }
    // Mode 0 VCD_SELF, 1 VCD_HERE, 2..5 near, 6..8 same (its address one byte).
    Instructions& copy(std::uint64_t size, std::uint8_t mode, std::uint64_t address) {
        // Each mode has 16 codes in a row, starting at 19: the first has its size following, the
        // other 15 stand for sizes 4 to 18. In mode 2 the base is 51, so a COPY of 4 is code 52.
        const std::uint8_t base = static_cast<std::uint8_t>(19 + 16 * mode);
        if (size >= 4 && size <= 18) {
            inst.push_back(static_cast<std::uint8_t>(base + size - 3));
        } else {
            inst.push_back(base);
            put_varint(inst, size);
        }
        if (mode >= 6) {
            addr.push_back(static_cast<std::uint8_t>(address));
        } else {
            put_varint(addr, address);
        }
        return *this;
    }
};

struct CraftedWindow {
    std::uint8_t indicator = 0; // VCD_SOURCE 1, VCD_TARGET 2, VCD_ADLER32 4
    std::uint64_t segment_size = 0;
    std::uint64_t segment_at = 0;
    std::uint64_t target_size = 0;
    std::uint8_t delta_indicator = 0;
    Instructions parts;
    std::uint32_t adler = 0;
    std::optional<std::uint64_t> encoding_length; // none: the right one
};

// The encoding is built first because its length is written before it. The section lengths come
// from the parts as they stand, so edited parts still give a well-framed window.
inline Bytes crafted_window(const CraftedWindow& w) {
    Bytes encoding;
    put_varint(encoding, w.target_size);
    encoding.push_back(w.delta_indicator);
    put_varint(encoding, w.parts.data.size());
    put_varint(encoding, w.parts.inst.size());
    put_varint(encoding, w.parts.addr.size());
    // The sum goes between the lengths and the sections, highest byte first.
    if ((w.indicator & 4) != 0) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            encoding.push_back(static_cast<std::uint8_t>(w.adler >> shift));
        }
    }
    for (const Bytes* part : {&w.parts.data, &w.parts.inst, &w.parts.addr}) {
        encoding.insert(encoding.end(), part->begin(), part->end());
    }
    Bytes out{w.indicator};
    if ((w.indicator & 3) != 0) {
        put_varint(out, w.segment_size);
        put_varint(out, w.segment_at);
    }
    put_varint(out, w.encoding_length.value_or(encoding.size()));
    out.insert(out.end(), encoding.begin(), encoding.end());
    return out;
}

// The plain file header: version 0, no indicator bits.
inline Bytes vcdiff_header(std::uint8_t indicator = 0) {
    return {0xD6, 0xC3, 0xC4, 0x00, indicator};
}

// The header is used as given, so one with extra fields can be passed. No windows leave just the
// header.
inline Bytes crafted_patch(const std::vector<CraftedWindow>& windows,
                           Bytes header = vcdiff_header()) {
    for (const CraftedWindow& w : windows) {
        const Bytes b = crafted_window(w);
        header.insert(header.end(), b.begin(), b.end());
    }
    return header;
}

} // namespace veltharion::test
