/*
 * Decodes a PRS stream to give the tests a result to hold check_prs and dec_prs against. One
 * reader hands out control bits and data bytes from a shared position, and the main loop turns
 * them into commands: 1 is a literal, 01 a long copy or the end marker, 00 a short copy. Only the
 * end marker ends the loop with success; every other exit goes through fail.
 */
#include "prs_reference.h"

#include "status.h"

namespace veltharion::prs_test {

namespace {

constexpr std::uint64_t max_size = 0x40000000;

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> window) : window_(window) {}

    // False when the byte lies at or past the end of the window.
    bool next_byte(std::uint8_t& out) {
        if (pos_ >= window_.size()) {
            return false;
        }
        out = window_[pos_++];
        return true;
    }

    // Takes bits lowest first and fetches a control byte only when a bit is wanted and none is
    // left, so after FF come eight literal bytes and then the next control byte.
    bool next_bit(bool& out) {
        if (bits_left_ == 0) {
            if (!next_byte(control_)) {
                return false;
            }
            bits_left_ = 8;
        }
        out = (control_ & 1) != 0;
        control_ = static_cast<std::uint8_t>(control_ >> 1);
        --bits_left_;
        return true;
    }

    [[nodiscard]] std::size_t position() const { return pos_; }

  private:
    std::span<const std::uint8_t> window_;
    std::size_t pos_ = 0;
    std::uint8_t control_ = 0;
    unsigned bits_left_ = 0;
};

} // namespace

ReferenceResult reference_decode(std::span<const std::uint8_t> window, bool keep_output) {
    ReferenceResult r;
    Reader in(window);
    std::uint64_t produced = 0;

    // Drops the partial output but keeps the command counts; length and size are still 0, as only
    // the end marker sets them.
    auto fail = [&r](std::int32_t code) {
        r.status = code;
        r.output.clear();
        return r;
    };
    // Goes byte by byte so that a distance below the count repeats bytes just written. The
    // distance must already be checked against produced.
    auto copy = [&](std::uint64_t distance, std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) {
            if (keep_output) {
                r.output.push_back(r.output[r.output.size() - distance]);
            }
        }
        produced += count;
    };

    for (;;) {
        bool b = false;
        if (!in.next_bit(b)) {
            return fail(ERR_OVERRUN);
        }
        if (b) {
            std::uint8_t value = 0;
            if (!in.next_byte(value)) {
                return fail(ERR_OVERRUN);
            }
            if (keep_output) {
                r.output.push_back(value);
            }
            ++produced;
            ++r.literals;
        } else {
            if (!in.next_bit(b)) {
                return fail(ERR_OVERRUN);
            }
            std::uint64_t count = 0;
            std::uint64_t distance = 0;
            if (b) {
                std::uint8_t a = 0;
                std::uint8_t hi = 0;
                if (!in.next_byte(a) || !in.next_byte(hi)) {
                    return fail(ERR_OVERRUN);
                }
                const unsigned w = a + 256u * hi;
                if (w == 0) {
                    r.length = in.position();
                    r.size = produced;
                    return r;
                }
                // Bytes FF FF give w = 65535: distance 8192 - 8191 = 1, count 7 + 2 = 9. An
                // extended copy reaches back 8191 at most, since 8192 would make w 0, the end
                // marker.
                distance = 8192 - (w >> 3);
                if ((w & 7) != 0) {
                    count = (w & 7) + 2;
                    ++r.compact_copies;
                } else {
                    std::uint8_t c = 0;
                    if (!in.next_byte(c)) {
                        return fail(ERR_OVERRUN);
                    }
                    count = c + 1u;
                    ++r.extended_copies;
                }
            } else {
                bool h = false;
                bool l = false;
                if (!in.next_bit(h) || !in.next_bit(l)) {
                    return fail(ERR_OVERRUN);
                }
                std::uint8_t d = 0;
                if (!in.next_byte(d)) {
                    return fail(ERR_OVERRUN);
                }
                count = 2u * h + l + 2u;
                distance = 256u - d;
                ++r.short_copies;
            }
            // Compared with produced because the output stays empty when keep_output is false.
            if (distance > produced) {
                return fail(ERR_REFERENCE);
            }
            copy(distance, count);
        }
        // Exactly max_size passes; one byte more fails before the next command is read.
        if (produced > max_size) {
            return fail(ERR_OVERRUN);
        }
    }
}

} // namespace veltharion::prs_test
