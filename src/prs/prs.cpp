// PRS streams: the scanner and the decoder share one command walk, so the
// bits, data bytes and counts they take cannot drift apart. The scanner's
// instance tests every bound; the decoder's has no tests at all.
#include "prs.h"

#include "driver.h"

#include <cstring>

namespace {

constexpr std::uint32_t kMaxSize = 0x40000000;

inline void copy_bytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    std::memcpy(dst, src, n);
}

// Moves 1..16 bytes whose source lies wholly before the destination, with
// overlapping pairs of fixed-size moves so nothing outside [dst, dst + n) is
// written and nothing outside [src, src + n) is read.
inline void move_upto16(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n) {
    if (n >= 8) {
        std::uint64_t a;
        std::uint64_t b;
        copy_bytes(reinterpret_cast<std::uint8_t*>(&a), src, 8);
        copy_bytes(reinterpret_cast<std::uint8_t*>(&b), src + n - 8, 8);
        copy_bytes(dst, reinterpret_cast<std::uint8_t*>(&a), 8);
        copy_bytes(dst + n - 8, reinterpret_cast<std::uint8_t*>(&b), 8);
    } else if (n >= 4) {
        std::uint32_t a;
        std::uint32_t b;
        copy_bytes(reinterpret_cast<std::uint8_t*>(&a), src, 4);
        copy_bytes(reinterpret_cast<std::uint8_t*>(&b), src + n - 4, 4);
        copy_bytes(dst, reinterpret_cast<std::uint8_t*>(&a), 4);
        copy_bytes(dst + n - 4, reinterpret_cast<std::uint8_t*>(&b), 4);
    } else if (n >= 2) {
        std::uint16_t a;
        std::uint16_t b;
        copy_bytes(reinterpret_cast<std::uint8_t*>(&a), src, 2);
        copy_bytes(reinterpret_cast<std::uint8_t*>(&b), src + n - 2, 2);
        copy_bytes(dst, reinterpret_cast<std::uint8_t*>(&a), 2);
        copy_bytes(dst + n - 2, reinterpret_cast<std::uint8_t*>(&b), 2);
    } else {
        *dst = *src;
    }
}

// Appends n bytes that repeat the last d, exactly as d-back byte copies
// taken one at a time would.
inline void copy_back(std::uint8_t* o, std::uint32_t d, std::uint32_t n) {
    const std::uint8_t* s = o - d;
    if (d >= 16 || (d >= n && n <= 16)) {
        if (n <= 16) {
            move_upto16(o, s, n);
            return;
        }
        // 16-byte moves: each reads only bytes that are final, as the source
        // ends at least 16 bytes before the end of what has been written.
        std::uint8_t* const last = o + n - 16;
        const std::uint8_t* const last_src = s + n - 16;
        do {
            copy_bytes(o, s, 16);
            o += 16;
            s += 16;
        } while (o < last);
        copy_bytes(last, last_src, 16);
        return;
    }
    if (n < 16) {
        for (std::uint32_t i = 0; i < n; ++i) {
            o[i] = s[i];
        }
        return;
    }
    // Distance below 16, count of at least 16: the output is periodic, so the
    // first 16 bytes can be stored again at every multiple of d up to 16.
    std::uint8_t pat[16];
    std::uint64_t v = 0;
    switch (d) {
    case 1:
        v = s[0] * 0x0101010101010101ull;
        break;
    case 2: {
        std::uint16_t h;
        copy_bytes(reinterpret_cast<std::uint8_t*>(&h), s, 2);
        v = h * 0x0001000100010001ull;
        break;
    }
    case 4: {
        std::uint32_t h;
        copy_bytes(reinterpret_cast<std::uint8_t*>(&h), s, 4);
        v = h * 0x0000000100000001ull;
        break;
    }
    case 8:
        copy_bytes(reinterpret_cast<std::uint8_t*>(&v), s, 8);
        break;
    default:
        for (std::uint32_t i = 0; i < 16; ++i) {
            pat[i] = s[i % d];
        }
        break;
    }
    if ((d & (d - 1)) == 0) {
        copy_bytes(pat, reinterpret_cast<std::uint8_t*>(&v), 8);
        copy_bytes(pat + 8, reinterpret_cast<std::uint8_t*>(&v), 8);
    }
    const std::uint32_t step = 16 - 16 % d;
    std::uint32_t q = 0;
    do {
        copy_bytes(o + q, pat, 16);
        q += step;
    } while (q + 16 <= n);
    // The rest starts at a multiple of d, so it is the pattern's head.
    if (q < n) {
        move_upto16(o + q, pat, n - q);
    }
}

// Copies 1..8 literal bytes.
inline void literals(std::uint8_t* o, const std::uint8_t* p, std::uint32_t t) {
    if (t == 8) {
        copy_bytes(o, p, 8);
    } else {
        move_upto16(o, p, t);
    }
}

template <bool Scan>
inline std::int32_t walk(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* o,
                         std::uint32_t* length, std::uint32_t* size) {
    const std::uint8_t* const start = p;
    std::uint32_t produced = 0; // the scanner's count; the decoder has o
    std::uint32_t ctrl = 0;     // untaken control bits from bit 0 up, zeros above
    std::uint32_t nbits = 0;    // how many of them there are

    // True when fewer than k bytes are left before the scan end.
    const auto short_of = [&](std::ptrdiff_t k) {
        if constexpr (Scan) {
            return end - p < k;
        } else {
            (void)k;
            return false;
        }
    };

    for (;;) {
        if (nbits == 0) {
            if (short_of(1)) {
                return ERR_OVERRUN;
            }
            ctrl = *p++;
            nbits = 8;
        }
        if (ctrl & 1) {
            // A run of literals, up to the first 0 bit or the end of the byte.
            const auto t = static_cast<std::uint32_t>(__builtin_ctz(~ctrl));
            if constexpr (Scan) {
                if (short_of(t)) {
                    return ERR_OVERRUN;
                }
                produced += t;
                if (produced > kMaxSize) {
                    return ERR_OVERRUN;
                }
            } else {
                literals(o, p, t);
                o += t;
            }
            p += t;
            ctrl >>= t;
            nbits -= t;
            continue;
        }
        // A copy or the end marker. A command begun at bit 7 takes its other
        // bits from the next control byte, which precedes its data bytes.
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
            const std::uint32_t w = p[0] | static_cast<std::uint32_t>(p[1]) << 8;
            p += 2;
            if (w == 0) {
                break;
            }
            distance = 8192 - (w >> 3);
            count = w & 7;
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
        if constexpr (Scan) {
            if (distance > produced) {
                return ERR_REFERENCE;
            }
            produced += count;
            if (produced > kMaxSize) {
                return ERR_OVERRUN;
            }
        } else {
            copy_back(o, distance, count);
            o += count;
        }
    }
    if constexpr (Scan) {
        if (length != nullptr) {
            *length = static_cast<std::uint32_t>(p - start);
        }
        if (size != nullptr) {
            *size = produced;
        }
    }
    return 0;
}

} // namespace

std::int32_t check_prs(const std::uint8_t* start, const std::uint8_t* end, std::uint32_t* length,
                       std::uint32_t* size) {
    if (start == nullptr || end == nullptr ||
        reinterpret_cast<std::uintptr_t>(end) < reinterpret_cast<std::uintptr_t>(start)) {
        return ERR_ARG;
    }
    return walk<true>(start, end, nullptr, length, size);
}

std::int32_t dec_prs(const std::uint8_t* src, std::uint8_t* dst) {
    if (src == nullptr || dst == nullptr) {
        return ERR_ARG;
    }
    return walk<false>(src, nullptr, dst, nullptr, nullptr);
}
