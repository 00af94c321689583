// The command walk shared by the PRS decoder (decode.cpp) and scanner
// (scan.cpp): one loop takes the control bits and data bytes for both,
// instantiated per mode. The decoder's instance tests nothing; the scanner's
// first instance tests distances only, far from the scan end; its checked
// instance tests before every byte and finishes the scan near the scan end.
#pragma once

#include "copy.h"
#include "prs.h"
#include "status.h"

#include <cstddef>
#include <cstdint>

namespace veltharion::prs {

// The largest decoded size a stream may have.
inline constexpr std::uint32_t max_size = prs_max_decoded_size;

enum class Mode {
    decode,       // writes the output, tests nothing
    scan_early,   // counts and tests distances, until 8,192 bytes are produced
    scan_late,    // counts only: no distance can fail any more
    scan_checked, // counts and tests everything
};

// What walk() and the table scan return when a fast scan stops before the
// end marker, to be resumed by the next one.
inline constexpr std::int32_t left_fast = 1;

struct Walk {
    const std::uint8_t* p;  // read position
    std::uint8_t* o;        // decoder: end of the output
    std::uint32_t produced; // scanner: bytes produced
    std::uint32_t ctrl;     // untaken control bits from bit 0 up, zeros above
    std::uint32_t nbits;    // how many of them there are
};

// Walks commands from a command start until the end marker (0) or an error.
// The fast scans also stop at the first command start at or past `limit`,
// the early one also once 8,192 bytes are produced (left_fast, with `w`
// ready to resume). `limit` is the scan end for the checked scan and unused
// by the decoder. Static, so that each file has its own instances and the
// compiler inlines each into its single caller.
template <Mode M> static inline std::int32_t walk(Walk& w, const std::uint8_t* limit) {
    constexpr bool scan = M != Mode::decode;
    constexpr bool fast = M == Mode::scan_early || M == Mode::scan_late;
    constexpr bool checked = M == Mode::scan_checked;
    constexpr bool distances = M == Mode::scan_early || M == Mode::scan_checked;
    const std::uint8_t* p = w.p;
    std::uint8_t* o = w.o;
    std::uint32_t produced = w.produced;
    std::uint32_t ctrl = w.ctrl;
    std::uint32_t nbits = w.nbits;

    // Missing bytes: fewer than k bytes before the scan end.
    const auto short_of = [&](std::ptrdiff_t k) {
        if constexpr (checked) {
            return limit - p < k;
        } else {
            (void)k;
            return false;
        }
    };
    const auto too_large = [&] {
        if constexpr (checked) {
            return produced > max_size;
        } else {
            return false;
        }
    };

    const auto leave_fast = [&] {
        if constexpr (M == Mode::scan_early) {
            // Hands over to the table scan at a control byte boundary.
            return p >= limit || (produced >= 8192 && nbits == 0);
        } else if constexpr (M == Mode::scan_late) {
            return p >= limit;
        } else {
            return false;
        }
    };

    for (;;) {
        if (leave_fast()) {
            w = {p, o, produced, ctrl, nbits};
            return left_fast;
        }
        if (nbits == 0) {
            // Control bytes of eight literals go whole.
            for (;;) {
                if (short_of(1)) {
                    return ERR_OVERRUN;
                }
                ctrl = *p;
                if (ctrl != 0xFF) {
                    break;
                }
                if constexpr (scan) {
                    if (short_of(9)) {
                        return ERR_OVERRUN;
                    }
                    produced += 8;
                    if (too_large()) {
                        return ERR_OVERRUN;
                    }
                } else {
                    store(o, load<std::uint64_t>(p + 1));
                    o += 8;
                }
                p += 9;
                if constexpr (fast) {
                    if (leave_fast()) {
                        w = {p, o, produced, 0, 0};
                        return left_fast;
                    }
                }
            }
            ++p;
            nbits = 8;
        }
        if (ctrl & 1) {
            // A run of literals up to the next 0 bit or the end of the byte;
            // the bits above the untaken ones are 0, so the run stops there.
            const auto t = static_cast<std::uint32_t>(__builtin_ctz(~ctrl));
            if constexpr (scan) {
                if (short_of(static_cast<std::ptrdiff_t>(t))) {
                    return ERR_OVERRUN;
                }
                produced += t;
                if (too_large()) {
                    return ERR_OVERRUN;
                }
            } else {
                move_1to8(o, p, t);
                o += t;
            }
            p += t;
            ctrl >>= t;
            nbits -= t;
            continue;
        }
        // A copy or the end marker. A command begun at bit 7 takes its other
        // bits from the next control byte, which comes before its data.
        if (nbits < 2) {
            if (short_of(1)) {
                return ERR_OVERRUN;
            }
            ctrl |= static_cast<std::uint32_t>(*p++) << 1;
            nbits += 8;
        }
        std::uint32_t count;
        std::uint32_t distance;
        if (ctrl & 2) {
            ctrl >>= 2;
            nbits -= 2;
            if (short_of(2)) {
                return ERR_OVERRUN;
            }
            const std::uint32_t word = load<std::uint16_t>(p); // little-endian A + 256 B
            p += 2;
            if (word == 0) {
                break;
            }
            distance = 8192 - (word >> 3);
            count = word & 7;
            if (count != 0) {
                count += 2;
            } else {
                if (short_of(1)) {
                    return ERR_OVERRUN;
                }
                count = *p++ + 1u;
            }
        } else {
            if (nbits < 4) {
                if (short_of(1)) {
                    return ERR_OVERRUN;
                }
                ctrl |= static_cast<std::uint32_t>(*p++) << nbits;
                nbits += 8;
            }
            count = ((ctrl >> 1) & 2) + ((ctrl >> 3) & 1) + 2; // 2h + l + 2
            ctrl >>= 4;
            nbits -= 4;
            if (short_of(1)) {
                return ERR_OVERRUN;
            }
            distance = 256u - *p++;
        }
        if constexpr (scan) {
            if (distances && distance > produced) {
                return ERR_REFERENCE;
            }
            produced += count;
            if (too_large()) {
                return ERR_OVERRUN;
            }
        } else {
            copy_back(o, distance, count);
            o += count;
        }
    }
    w = {p, o, produced, ctrl, nbits};
    return 0;
}
} // namespace veltharion::prs
