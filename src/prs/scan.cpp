// The PRS scanner, check_prs. Far from the scan end it tests one position
// per command instead of every byte, and only distances until 8,192 bytes are
// produced; from there no distance can fail, and it takes whole control bytes
// with one table lookup each (scan_table), the table being built from the
// same bit rules as walk(). The table scan measured about 1.6 times as fast
// as walk() on smooth and on noisy screens, where the command kinds mix too
// unpredictably for branches. Near the scan end the checked walk finishes.
// The tests and the fuzz target hold every path to a plain reference decoder.
#include "prs.h"

#include "status.h"
#include "walk.h"

#include <array>
#include <cstddef>
#include <cstdint>

using veltharion::prs::left_fast;
using veltharion::prs::load;
using veltharion::prs::max_size;
using veltharion::prs::Mode;
using veltharion::prs::Walk;
using veltharion::prs::walk;

namespace {

// The fast scans stop this many bytes before the scan end. One command, with
// a new control byte before it and one inside it, takes at most 9 bytes; one
// control byte's commands at most 14, and the table scan reads a few bytes
// ahead of them.
constexpr std::ptrdiff_t fast_margin = 32;

// Below this many stream bytes the decoded size cannot pass max_size: a
// command makes at most 256 bytes from at least 3 data bytes.
constexpr std::ptrdiff_t fast_span = max_size / 86;

// The table scan: one lookup per control byte, used once 8,192 bytes are
// produced and far from the scan end. It takes the same bits as walk(), a
// whole control byte at a time. The command state carried into a byte is
// one of these; the rest of the byte is in the table.
enum Carry : std::uint8_t {
    at_start,   // no command under way
    copy_bit,   // a 0 taken: copy announced
    short_bits, // 0 0 taken: short copy, h and l to come
    short_h0,   // 0 0 0 taken: l to come
    short_h1,   // 0 0 1 taken: l to come
};

struct ByteCommands {
    // Long copies completed in the byte, in order: bit 7 set for a real one,
    // bits 0..6 the offset of its byte A after the control byte, as if no
    // earlier long copy of the byte had an extended count.
    std::uint8_t slot[4];
    std::uint8_t length; // data bytes, extended counts not included
    std::int8_t fixed;   // bytes made by the literals and short copies, less
                         // no_copy_count for each slot without a long copy
    std::uint8_t next;   // Carry after bit 7
    std::uint8_t pad;
};

// What an empty slot reads: a compact copy of no_copy_count bytes.
constexpr std::uint8_t no_copy[3] = {0x01, 0x00, 0x00};
constexpr std::uint32_t no_copy_count = 3;

constexpr auto byte_table = [] {
    std::array<ByteCommands, 5 * 256> table{};
    for (unsigned carry = 0; carry < 5; ++carry) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            ByteCommands e{};
            unsigned state = carry;
            unsigned longs = 0;
            int fixed = 0;
            for (unsigned bit = 0; bit < 8; ++bit) {
                const bool b = ((byte >> bit) & 1) != 0;
                switch (state) {
                case at_start:
                    if (b) {
                        ++e.length; // literal
                        ++fixed;
                    } else {
                        state = copy_bit;
                    }
                    break;
                case copy_bit:
                    if (b) {
                        e.slot[longs++] = static_cast<std::uint8_t>(0x80 | e.length);
                        e.length += 2;
                        state = at_start;
                    } else {
                        state = short_bits;
                    }
                    break;
                case short_bits:
                    state = b ? short_h1 : short_h0;
                    break;
                default: // l of a short copy: count 2h + l + 2, then D
                    fixed += (state == short_h1 ? 2 : 0) + (b ? 1 : 0) + 2;
                    e.length += 1;
                    state = at_start;
                    break;
                }
            }
            e.next = static_cast<std::uint8_t>(state);
            e.fixed =
                static_cast<std::int8_t>(fixed - static_cast<int>((4 - longs) * no_copy_count));
            table[carry * 256 + byte] = e;
        }
    }
    return table;
}();

// The untaken bits walk() holds for a carried command state.
inline void carry_to_bits(Walk& w, unsigned carry) {
    constexpr std::uint8_t bits[5] = {0, 1, 2, 3, 3};
    w.ctrl = carry == short_h1 ? 4u : 0u; // h sits at bit 2 after 0 0
    w.nbits = bits[carry];
}

// Scans whole control bytes from a control byte boundary with no command
// under way, while the read position is before `limit` (fast_margin before
// the scan end). Counts only: no distance can fail after 8,192 bytes, and
// within fast_span the size bound cannot be passed. Finishes the byte that
// holds the end marker with walk().
inline std::int32_t scan_table(Walk& w, const std::uint8_t* limit) {
    const std::uint8_t* p = w.p;
    std::uint32_t produced = w.produced;
    unsigned carry = at_start;
    while (p < limit) {
        const std::uint8_t c = *p;
        if (c == 0xFF && carry == at_start) {
            p += 9;
            produced += 8;
            continue;
        }
        const ByteCommands& e = byte_table[carry * 256 + c];
        const std::uint8_t* const data = p + 1;
        std::uint32_t shift = 0; // extended counts so far in this byte
        // Wraps around to the right sum: `fixed` may be below zero.
        auto made = static_cast<std::uint32_t>(static_cast<std::int32_t>(e.fixed));
        std::uint32_t ends = 0;
        for (const std::uint8_t slot : e.slot) {
            // No branch on the kind of copy: the kinds mix unpredictably. A
            // slot without a copy reads no_copy, whose count the table has
            // already taken off `fixed`.
            const std::uint8_t* const a = slot != 0 ? data + (slot & 0x7F) + shift : no_copy;
            const std::uint32_t word = load<std::uint16_t>(a);
            const std::uint32_t field = word & 7;
            const std::uint32_t extended = field == 0 ? 1 : 0;
            made += extended != 0 ? a[2] + 1u : field + 2;
            ends |= word == 0 ? 1 : 0;
            shift += extended;
        }
        if (ends != 0) {
            break;
        }
        p = data + e.length + shift;
        produced += made;
        carry = e.next;
    }
    w.p = p;
    w.produced = produced;
    carry_to_bits(w, carry);
    if (p < limit) {
        return walk<Mode::scan_late>(w, limit);
    }
    return left_fast;
}

} // namespace

std::int32_t check_prs(const std::uint8_t* start, const std::uint8_t* end, std::uint32_t* length,
                       std::uint32_t* size) {
    if (start == nullptr || end == nullptr ||
        reinterpret_cast<std::uintptr_t>(end) < reinterpret_cast<std::uintptr_t>(start)) {
        return ERR_ARG;
    }
    Walk w{start, nullptr, 0, 0, 0};
    std::int32_t status = left_fast;
    const std::ptrdiff_t window = end - start;
    if (window > fast_margin) {
        const std::uint8_t* const limit =
            start + (window - fast_margin < fast_span ? window - fast_margin : fast_span);
        status = walk<Mode::scan_early>(w, limit);
        if (status == left_fast && w.p < limit) {
            status = scan_table(w, limit);
        }
    }
    if (status == left_fast) {
        status = walk<Mode::scan_checked>(w, end);
    }
    if (status != 0) {
        return status;
    }
    if (length != nullptr) {
        *length = static_cast<std::uint32_t>(w.p - start);
    }
    if (size != nullptr) {
        *size = w.produced;
    }
    return 0;
}
