// PRS streams. One command walk, walk(), takes the control bits and data
// bytes for the decoder and for the scanner alike, instantiated per mode:
// the decoder's tests nothing; the scanner's first instance tests distances
// only, far from the scan end; its checked instance tests before every byte
// and finishes the scan near the scan end. In between, once 8,192 bytes are
// produced and no distance can fail, the scanner takes whole control bytes
// with one table lookup each (scan_table), the table being built from the
// same bit rules; it measured about 1.6 times as fast as walk() on smooth
// and on noisy screens, where the command kinds mix too unpredictably for
// branches. The tests and the fuzz
// target hold every path to a plain reference decoder.
#include "prs.h"

#include "status.h"

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint32_t kMaxSize = 0x40000000;

// The fast scans stop this many bytes before the scan end. One command, with
// a new control byte before it and one inside it, takes at most 9 bytes; one
// control byte's commands at most 14, and the table scan reads a few bytes
// ahead of them.
constexpr std::ptrdiff_t kFastMargin = 32;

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

inline void move16(std::uint8_t* dst, const std::uint8_t* src) {
    std::uint8_t tmp[16];
    std::memcpy(tmp, src, 16);
    std::memcpy(dst, tmp, 16);
}

// Fixed-shape moves for the short lengths that dominate noisy data: the same
// instructions for every length, so no branch on the length to mispredict.
// Five 2-byte moves at these offsets cover [0, n) exactly, for n 2..10.
struct Cover {
    std::uint8_t at[5];
};
constexpr auto kCover = [] {
    std::array<Cover, 11> table{};
    for (unsigned n = 2; n <= 10; ++n) {
        for (unsigned i = 0; i < 5; ++i) {
            table[n].at[i] = static_cast<std::uint8_t>(i * 2 < n - 2 ? i * 2 : n - 2);
        }
    }
    return table;
}();

// Moves 2..10 bytes from a source that does not overlap the destination.
inline void move_2to10(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n) {
    const Cover& c = kCover[n];
    std::uint16_t v[5];
    for (unsigned i = 0; i < 5; ++i) {
        v[i] = load<std::uint16_t>(src + c.at[i]);
    }
    for (unsigned i = 0; i < 5; ++i) {
        store(dst + c.at[i], v[i]);
    }
}

// Moves 1..8 bytes: a pair of 4-byte moves for 4..8, three 1-byte moves
// for 1..3. Both run every time; the pair that does not fit the length
// moves bytes within a scratch block instead.
inline void move_1to8(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n) {
    std::uint8_t scratch[8] = {};
    const bool wide = n >= 4;
    std::uint8_t* const wd = wide ? dst : scratch;
    const std::uint8_t* const ws = wide ? src : scratch;
    const std::uint32_t wn = wide ? n : 4;
    const auto a = load<std::uint32_t>(ws);
    const auto b = load<std::uint32_t>(ws + wn - 4);
    store(wd, a);
    store(wd + wn - 4, b);
    std::uint8_t* const nd = wide ? scratch : dst;
    const std::uint8_t* const ns = wide ? scratch : src;
    const std::uint32_t nn = wide ? 1 : n;
    nd[0] = ns[0];
    nd[nn >> 1] = ns[nn >> 1];
    nd[nn - 1] = ns[nn - 1];
}

// Sixteen bytes of a periodic run, kept in a register where the target has
// one: the store loop of a short-distance copy then touches no other memory.
#if defined(__SSE2__)
using Pattern = __m128i;
inline Pattern pattern_of(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void put(std::uint8_t* p, Pattern v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// The d bytes at s repeated; d is 1, 2, 4 or 8.
inline Pattern splat(const std::uint8_t* s, std::uint32_t d) {
    switch (d) {
    case 1:
        return _mm_set1_epi8(static_cast<char>(s[0]));
    case 2:
        return _mm_set1_epi16(static_cast<short>(load<std::uint16_t>(s)));
    case 4:
        return _mm_set1_epi32(static_cast<int>(load<std::uint32_t>(s)));
    default:
        return _mm_set1_epi64x(static_cast<long long>(load<std::uint64_t>(s)));
    }
}
#else
struct Pattern {
    std::uint8_t b[16];
};
inline Pattern pattern_of(const std::uint8_t* p) {
    Pattern v;
    std::memcpy(v.b, p, 16);
    return v;
}
inline void put(std::uint8_t* p, const Pattern& v) {
    std::memcpy(p, v.b, 16);
}
inline Pattern splat(const std::uint8_t* s, std::uint32_t d) {
    Pattern v;
    for (std::uint32_t i = 0; i < 16; ++i) {
        v.b[i] = s[i % d];
    }
    return v;
}
#endif

// The largest multiple of d up to 16, for d below 16.
constexpr std::uint8_t kPatternStep[16] = {0,  16, 16, 15, 16, 15, 12, 14,
                                           16, 9,  10, 11, 12, 13, 14, 15};

// Appends n bytes, each a copy of the byte d before it, with the same result
// as taking them one at a time in increasing order.
inline void copy_back(std::uint8_t* o, std::uint32_t d, std::uint32_t n) {
    const std::uint8_t* s = o - d;
    if (d >= n && n <= 10 && n >= 2) {
        move_2to10(o, s, n);
        return;
    }
    if (n <= 16 && d >= n) {
        move_upto16(o, s, n);
        return;
    }
    if (d >= 16) {
        // 16 bytes at a time: each move's source ends at least 16 bytes
        // before its destination ends, so it reads only final bytes; the
        // last move ends exactly at o + n. Up to 64 bytes without a loop.
        if (n <= 32) {
            move16(o, s);
            move16(o + n - 16, s + n - 16);
            return;
        }
        if (n <= 64) {
            move16(o, s);
            move16(o + 16, s + 16);
            move16(o + n - 32, s + n - 32);
            move16(o + n - 16, s + n - 16);
            return;
        }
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
    std::uint32_t q = 0;
    Pattern pat;
    if ((d & (d - 1)) == 0) {
        // d divides 16: the pattern fits again every 16 bytes.
        pat = splat(s, d);
        for (; q + 128 <= n; q += 128) {
            for (unsigned i = 0; i < 128; i += 16) {
                put(o + q + i, pat);
            }
        }
        for (; q + 16 <= n; q += 16) {
            put(o + q, pat);
        }
    } else {
        std::uint8_t head[16];
        for (std::uint32_t i = 0; i < 16; ++i) {
            head[i] = s[i % d];
        }
        pat = pattern_of(head);
        const std::uint32_t step = kPatternStep[d];
        for (; q + 3 * step + 16 <= n; q += 4 * step) {
            put(o + q, pat);
            put(o + q + step, pat);
            put(o + q + 2 * step, pat);
            put(o + q + 3 * step, pat);
        }
        for (; q + 16 <= n; q += step) {
            put(o + q, pat);
        }
    }
    // What is left starts at a multiple of d: the head of the pattern.
    if (q < n) {
        std::uint8_t head[16];
        put(head, pat);
        move_upto16(o + q, head, n - q);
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

// The table scan: one lookup per control byte, used once 8,192 bytes are
// produced and far from the scan end. It takes the same bits as walk(), a
// whole control byte at a time. The command state carried into a byte is
// one of these; the rest of the byte is in the table.
enum Carry : std::uint8_t {
    kAtStart,   // no command under way
    kCopyBit,   // a 0 taken: copy announced
    kShortBits, // 0 0 taken: short copy, h and l to come
    kShortH0,   // 0 0 0 taken: l to come
    kShortH1,   // 0 0 1 taken: l to come
};

struct ByteCommands {
    // Long copies completed in the byte, in order: bit 7 set for a real one,
    // bits 0..6 the offset of its byte A after the control byte, as if no
    // earlier long copy of the byte had an extended count.
    std::uint8_t slot[4];
    std::uint8_t length; // data bytes, extended counts not included
    std::int8_t fixed;   // bytes made by the literals and short copies, less
                         // kNoCopyCount for each slot without a long copy
    std::uint8_t next;   // Carry after bit 7
    std::uint8_t pad;
};

// What an empty slot reads: a compact copy of kNoCopyCount bytes.
constexpr std::uint8_t kNoCopy[3] = {0x01, 0x00, 0x00};
constexpr std::uint32_t kNoCopyCount = 3;

constexpr auto kByteTable = [] {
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
                case kAtStart:
                    if (b) {
                        ++e.length; // literal
                        ++fixed;
                    } else {
                        state = kCopyBit;
                    }
                    break;
                case kCopyBit:
                    if (b) {
                        e.slot[longs++] = static_cast<std::uint8_t>(0x80 | e.length);
                        e.length += 2;
                        state = kAtStart;
                    } else {
                        state = kShortBits;
                    }
                    break;
                case kShortBits:
                    state = b ? kShortH1 : kShortH0;
                    break;
                default: // l of a short copy: count 2h + l + 2, then D
                    fixed += (state == kShortH1 ? 2 : 0) + (b ? 1 : 0) + 2;
                    e.length += 1;
                    state = kAtStart;
                    break;
                }
            }
            e.next = static_cast<std::uint8_t>(state);
            e.fixed =
                static_cast<std::int8_t>(fixed - static_cast<int>((4 - longs) * kNoCopyCount));
            table[carry * 256 + byte] = e;
        }
    }
    return table;
}();

// The untaken bits walk() holds for a carried command state.
inline void carry_to_bits(Walk& w, unsigned carry) {
    constexpr std::uint8_t bits[5] = {0, 1, 2, 3, 3};
    w.ctrl = carry == kShortH1 ? 4u : 0u; // h sits at bit 2 after 0 0
    w.nbits = bits[carry];
}

// Scans whole control bytes from a control byte boundary with no command
// under way, while the read position is before `limit` (kFastMargin before
// the scan end). Counts only: no distance can fail after 8,192 bytes, and
// within kFastSpan the size bound cannot be passed. Finishes the byte that
// holds the end marker with walk().
inline std::int32_t scan_table(Walk& w, const std::uint8_t* limit) {
    const std::uint8_t* p = w.p;
    std::uint32_t produced = w.produced;
    unsigned carry = kAtStart;
    while (p < limit) {
        const std::uint8_t c = *p;
        if (c == 0xFF && carry == kAtStart) {
            p += 9;
            produced += 8;
            continue;
        }
        const ByteCommands& e = kByteTable[carry * 256 + c];
        const std::uint8_t* const data = p + 1;
        std::uint32_t shift = 0; // extended counts so far in this byte
        // Wraps around to the right sum: `fixed` may be below zero.
        auto made = static_cast<std::uint32_t>(static_cast<std::int32_t>(e.fixed));
        std::uint32_t ends = 0;
        for (const std::uint8_t slot : e.slot) {
            // No branch on the kind of copy: the kinds mix unpredictably. A
            // slot without a copy reads kNoCopy, whose count the table has
            // already taken off `fixed`.
            const std::uint8_t* const a = slot != 0 ? data + (slot & 0x7F) + shift : kNoCopy;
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
    return kLeftFast;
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
            status = scan_table(w, limit);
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

// The unchecked decoder. Entry assumptions: check_prs accepted the stream at
// src, which proved that every control bit and data byte the commands take,
// through the end marker, lies inside the stream, that no copy reaches
// before the first output byte, and so gave the decoded size; the caller made
// dst hold that many bytes. So walk() in decode mode tests nothing: it writes
// exactly the decoded size, each copy reading only bytes already written,
// and stops at the end marker.
std::int32_t dec_prs(const std::uint8_t* src, std::uint8_t* dst) {
    if (src == nullptr || dst == nullptr) {
        return ERR_ARG;
    }
    Walk w{src, dst, 0, 0, 0};
    return walk<Mode::decode>(w, nullptr);
}
