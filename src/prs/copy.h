// Byte moves for the PRS decoder: fixed-shape moves of short lengths and
// copy_back, which appends a copy of earlier output. Every move reads and
// writes only the bytes it is given, so the decoder can fill a buffer of
// exactly the decoded size.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltharion::prs {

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
inline constexpr auto cover = [] {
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
    const Cover& c = cover[n];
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
inline constexpr std::uint8_t pattern_step[16] = {0,  16, 16, 15, 16, 15, 12, 14,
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
        const std::uint32_t step = pattern_step[d];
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
} // namespace veltharion::prs
