// PRS streams: the scanner and the decoder run one command walk, so the
// control bits, data bytes and counts they take cannot drift apart. The walk
// comes in three instances: the decoder's, with no tests at all; the
// scanner's fast one, far from the scan end, whose only test is one compare
// per command; and the scanner's fully checked one, which tests before every
// byte and finishes the walk near the scan end.
#include "prs.h"

#include "driver.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr std::uint32_t kMaxSize = 0x40000000;

// The fast scan stops this many bytes before the scan end: one command, with
// a new control byte before it and one inside it, takes at most 9 bytes.
constexpr std::ptrdiff_t kFastMargin = 16;

// Below this many stream bytes the decoded size cannot pass kMaxSize: a
// command makes at most 256 bytes from at least 3 data bytes.
constexpr std::ptrdiff_t kFastSpan = kMaxSize / 86;

template <class T> inline T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T> inline void store(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Moves 1..16 bytes from a source that does not overlap the destination as
// two overlapping moves of one fixed size, so that nothing outside
// [src, src + n) is read and nothing outside [dst, dst + n) is written.
inline void move_upto16(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n) {
    if (n >= 8) {
        const auto a = load<std::uint64_t>(src);
        const auto b = load<std::uint64_t>(src + n - 8);
        store(dst, a);
        store(dst + n - 8, b);
    } else if (n >= 4) {
        const auto a = load<std::uint32_t>(src);
        const auto b = load<std::uint32_t>(src + n - 4);
        store(dst, a);
        store(dst + n - 4, b);
    } else if (n >= 2) {
        const auto a = load<std::uint16_t>(src);
        const auto b = load<std::uint16_t>(src + n - 2);
        store(dst, a);
        store(dst + n - 2, b);
    } else {
        *dst = *src;
    }
}

struct Bytes16 {
    std::uint64_t lo;
    std::uint64_t hi;
};

inline void move16(std::uint8_t* dst, const std::uint8_t* src) {
    std::uint8_t tmp[16];
    std::memcpy(tmp, src, 16);
    std::memcpy(dst, tmp, 16);
}

// The largest multiple of d up to 16, for d below 16.
constexpr std::uint8_t kPatternStep[16] = {0,  16, 16, 15, 16, 15, 12, 14,
                                           16, 9,  10, 11, 12, 13, 14, 15};

// Appends n bytes, each a copy of the byte d before it, with the same result
// as taking them one at a time in increasing order.
inline void copy_back(std::uint8_t* o, std::uint32_t d, std::uint32_t n) {
    const std::uint8_t* s = o - d;
    if (n <= 16 && d >= n) {
        move_upto16(o, s, n);
        return;
    }
    if (d >= 16) {
        // 16 bytes at a time: each move's source ends at least 16 bytes
        // before its destination ends, so it reads only final bytes; the
        // last move ends exactly at o + n.
        std::uint8_t* const last = o + n - 16;
        const std::uint8_t* const last_src = s + n - 16;
        do {
            move16(o, s);
            o += 16;
            s += 16;
        } while (o < last);
        move16(last, last_src);
        return;
    }
    if (n < 16) {
        for (std::uint32_t i = 0; i < n; ++i) {
            o[i] = s[i];
        }
        return;
    }
    // A distance below 16 and at least 16 bytes: the output repeats with
    // period d, so its first 16 bytes fit again at every multiple of d.
    std::uint8_t pat[16];
    if ((d & (d - 1)) == 0) {
        std::uint64_t v;
        if (d == 1) {
            v = s[0] * 0x0101010101010101ull;
        } else if (d == 2) {
            v = load<std::uint16_t>(s) * 0x0001000100010001ull;
        } else if (d == 4) {
            v = load<std::uint32_t>(s) * 0x0000000100000001ull;
        } else {
            v = load<std::uint64_t>(s);
        }
        store(pat, v);
        store(pat + 8, v);
    } else {
        for (std::uint32_t i = 0; i < 16; ++i) {
            pat[i] = s[i % d];
        }
    }
    const std::uint32_t step = kPatternStep[d];
    std::uint32_t q = 0;
    do {
        std::memcpy(o + q, pat, 16);
        q += step;
    } while (q + 16 <= n);
    // What is left starts at a multiple of d: the head of the pattern.
    if (q < n) {
        move_upto16(o + q, pat, n - q);
    }
}

enum class Mode {
    decode,       // writes the output, tests nothing
    scan_early,   // counts and tests distances, until 8,192 bytes are produced
    scan_late,    // counts only: no distance can fail any more
    scan_checked, // counts and tests everything
};

constexpr std::int32_t kLeftFast = 1;

struct Walk {
    const std::uint8_t* p;  // read position
    std::uint8_t* o;        // decoder: end of the output
    std::uint32_t produced; // scanner: bytes produced
    std::uint32_t ctrl;     // untaken control bits from bit 0 up, zeros above
    std::uint32_t nbits;    // how many of them there are
};

// Walks commands from a command start until the end marker (0) or an error.
// The fast scans also stop at the first command start at or past `limit`,
// the early one also once 8,192 bytes are produced (kLeftFast, with `w`
// ready to resume). `limit` is the scan end for the checked scan and unused
// by the decoder.
template <Mode M> inline std::int32_t walk(Walk& w, const std::uint8_t* limit) {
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
            return produced > kMaxSize;
        } else {
            return false;
        }
    };

    const auto leave_fast = [&] {
        if constexpr (M == Mode::scan_early) {
            return p >= limit || produced >= 8192;
        } else if constexpr (M == Mode::scan_late) {
            return p >= limit;
        } else {
            return false;
        }
    };

    for (;;) {
        if (leave_fast()) {
            w = {p, o, produced, ctrl, nbits};
            return kLeftFast;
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
                        return kLeftFast;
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
                if (short_of(t)) {
                    return ERR_OVERRUN;
                }
                produced += t;
                if (too_large()) {
                    return ERR_OVERRUN;
                }
            } else {
                move_upto16(o, p, t);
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

} // namespace

std::int32_t check_prs(const std::uint8_t* start, const std::uint8_t* end, std::uint32_t* length,
                       std::uint32_t* size) {
    if (start == nullptr || end == nullptr ||
        reinterpret_cast<std::uintptr_t>(end) < reinterpret_cast<std::uintptr_t>(start)) {
        return ERR_ARG;
    }
    Walk w{start, nullptr, 0, 0, 0};
    std::int32_t status = kLeftFast;
    const std::ptrdiff_t window = end - start;
    if (window > kFastMargin) {
        const std::uint8_t* const limit =
            start + (window - kFastMargin < kFastSpan ? window - kFastMargin : kFastSpan);
        status = walk<Mode::scan_early>(w, limit);
        if (status == kLeftFast && w.p < limit) {
            status = walk<Mode::scan_late>(w, limit);
        }
    }
    if (status == kLeftFast) {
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

// Entry assumptions, which check_prs established for this stream and the
// caller for dst: every byte the commands take, up to the end marker, lies
// in the stream; every copy's distance is at most the bytes produced before
// it; dst holds the decoded size. The walk therefore tests nothing, and stops
// only at the end marker.
std::int32_t dec_prs(const std::uint8_t* src, std::uint8_t* dst) {
    if (src == nullptr || dst == nullptr) {
        return ERR_ARG;
    }
    Walk w{src, dst, 0, 0, 0};
    return walk<Mode::decode>(w, nullptr);
}
