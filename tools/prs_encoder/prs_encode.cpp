/*
 * Writes PRS streams, either one command at a time or by compressing a whole buffer. Each command
 * puts its control bits into a shared control byte and then appends its data bytes, so bits go out
 * before data. The compressor walks the input once: a matcher that remembers earlier positions
 * proposes a copy, the proposal is trimmed to what a command can encode, and the cheapest fitting
 * command is emitted, or a literal when none fits.
 */
#include "prs_encode.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace veltharion::prs_tools {

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        throw std::invalid_argument(std::string("PrsBuilder: ") + what);
    }
}

} // namespace

void PrsBuilder::bit(bool value) {
    // Bits fill a control byte from the lowest up. The byte is reserved at the end of the stream
    // and kept by index, since later data bytes may reallocate `out_` before its remaining bits
    // are set.
    if (bits_used_ == 8) {
        ctrl_pos_ = out_.size();
        out_.push_back(0);
        bits_used_ = 0;
    }
    if (value) {
        out_[ctrl_pos_] = static_cast<std::uint8_t>(out_[ctrl_pos_] | (1u << bits_used_));
    }
    ++bits_used_;
}

void PrsBuilder::byte(std::uint8_t value) {
    out_.push_back(value);
}

void PrsBuilder::literal(std::uint8_t value) {
    bit(true);
    byte(value);
    ++produced_;
    if (track_) {
        expected_.push_back(value);
    }
}

void PrsBuilder::copy(std::uint32_t distance, std::uint32_t count) {
    // Checked before `produced_` grows, because a copy must start within the bytes that precede
    // it. The flag stays false until finish(); while it is true and tracking is on, `expected_`
    // holds `produced_` bytes, so the index below stays in range.
    if (distance > produced_) {
        refs_ok_ = false;
    }
    produced_ += count;
    if (!track_) {
        return;
    }
    if (!refs_ok_) {
        expected_.clear();
        return;
    }
    // Byte by byte: an overlapping copy repeats what it has just written.
    for (std::uint32_t i = 0; i < count; ++i) {
        expected_.push_back(expected_[expected_.size() - distance]);
    }
}

void PrsBuilder::long_copy(std::uint32_t distance, std::uint32_t count) {
    if (count >= 3 && count <= 9 && distance >= 1 && distance <= 8192) {
        long_copy_compact(distance, count);
    } else {
        long_copy_extended(distance, count);
    }
}

void PrsBuilder::long_copy_compact(std::uint32_t distance, std::uint32_t count) {
    require(count >= 3 && count <= 9, "compact long copy count must be 3..9");
    require(distance >= 1 && distance <= 8192, "compact long copy distance must be 1..8192");
    // Thirteen bits of distance sit above three bits of count. The count field is 1..7 here, never
    // 0, which marks the extended form. Distance 1, count 3 gives 0xFFF9, written F9 FF.
    const std::uint32_t w = ((8192 - distance) << 3) | (count - 2);
    bit(false);
    bit(true);
    byte(static_cast<std::uint8_t>(w & 0xFF));
    byte(static_cast<std::uint8_t>(w >> 8));
    copy(distance, count);
}

void PrsBuilder::long_copy_extended(std::uint32_t distance, std::uint32_t count) {
    require(count >= 1 && count <= 256, "extended long copy count must be 1..256");
    // Distance 8192 would make the first two data bytes 00 00, the same as the end marker, hence
    // the limit of 8191.
    require(distance >= 1 && distance <= 8191, "extended long copy distance must be 1..8191");
    const std::uint32_t w = (8192 - distance) << 3;
    bit(false);
    bit(true);
    byte(static_cast<std::uint8_t>(w & 0xFF));
    byte(static_cast<std::uint8_t>(w >> 8));
    byte(static_cast<std::uint8_t>(count - 1));
    copy(distance, count);
}

void PrsBuilder::short_copy(std::uint32_t distance, std::uint32_t count) {
    require(count >= 2 && count <= 5, "short copy count must be 2..5");
    require(distance >= 1 && distance <= 256, "short copy distance must be 1..256");
    const std::uint32_t n = count - 2;
    bit(false);
    bit(false);
    bit((n & 2) != 0);
    bit((n & 1) != 0);
    byte(static_cast<std::uint8_t>(256 - distance));
    copy(distance, count);
}

void PrsBuilder::end() {
    bit(false);
    bit(true);
    byte(0);
    byte(0);
}

std::vector<std::uint8_t> PrsBuilder::finish() {
    // The reset after this move keeps only the tracking choice. `bits_used_` must return to 8 so
    // that the next bit reserves a control byte instead of writing into the emptied vector.
    std::vector<std::uint8_t> stream = std::move(out_);
    *this = PrsBuilder(track_);
    return stream;
}

namespace {

constexpr std::size_t window = 8192;
constexpr std::size_t max_count = 256;
constexpr std::size_t short_window = 256;
constexpr unsigned hash_bits = 16;
constexpr unsigned chain_depth = 48;
constexpr std::int32_t no_index = -1;

struct Match {
    std::size_t length = 0;
    std::size_t distance = 0;
};

// Hash chains over three-byte prefixes, plus the last position of every
// two-byte pair for the short copy of two bytes.
class Matcher {
  public:
    explicit Matcher(std::span<const std::uint8_t> data)
        : data_(data), head_(std::size_t{1} << hash_bits, no_index), prev_(data.size(), no_index),
          pair_(65536, no_index) {}

    void insert(std::size_t pos) {
        // Each chain runs from `head_` back through `prev_`, newest first, so positions must go in
        // once each, in rising order, and only after find() has run for them: a position already
        // inserted would match itself at distance 0.
        if (pos + 3 <= data_.size()) {
            const std::uint32_t h = hash(pos);
            prev_[pos] = head_[h];
            head_[h] = static_cast<std::int32_t>(pos);
        }
        if (pos + 2 <= data_.size()) {
            pair_[pair_key(pos)] = static_cast<std::int32_t>(pos);
        }
    }

    // Longest match at `pos` (nearest on ties) among the positions inserted.
    [[nodiscard]] Match find(std::size_t pos) const {
        Match best;
        const std::size_t limit = std::min(max_count, data_.size() - pos);
        if (limit >= 3) {
            std::int32_t cand = head_[hash(pos)];
            // Distances only grow along the chain, so the first one past the window ends the
            // search. The depth cap bounds the time spent on repetitive data, at the price of
            // missing an older, longer match.
            for (unsigned depth = 0; cand != no_index && depth < chain_depth; ++depth) {
                const auto c = static_cast<std::size_t>(cand);
                const std::size_t distance = pos - c;
                if (distance > window) {
                    break;
                }
                std::size_t len = 0;
                // Counts from 0 since different prefixes can share a hash. A match may run past
                // `pos`: in AAAA, position 1 matches position 0 for 3 bytes at distance 1.
                while (len < limit && data_[c + len] == data_[pos + len]) {
                    ++len;
                }
                if (len > best.length) {
                    best = {len, distance};
                    if (len == limit) {
                        break;
                    }
                }
                cand = prev_[c];
            }
        }
        if (best.length < 2 && limit >= 2) {
            const std::int32_t cand = pair_[pair_key(pos)];
            if (cand != no_index && pos - static_cast<std::size_t>(cand) <= short_window) {
                best = {2, pos - static_cast<std::size_t>(cand)};
            }
        }
        return best;
    }

  private:
    [[nodiscard]] std::uint32_t hash(std::size_t pos) const {
        const std::uint32_t v = (std::uint32_t{data_[pos]} << 16) |
                                (std::uint32_t{data_[pos + 1]} << 8) | data_[pos + 2];
        return (v * 2654435761u) >> (32 - hash_bits);
    }
    [[nodiscard]] std::uint32_t pair_key(std::size_t pos) const {
        return (std::uint32_t{data_[pos]} << 8) | data_[pos + 1];
    }

    std::span<const std::uint8_t> data_;
    std::vector<std::int32_t> head_;
    std::vector<std::int32_t> prev_;
    std::vector<std::int32_t> pair_;
};

// A match the commands can carry: trims it to what the cheapest fitting
// command encodes, or length 0 when a literal is better.
Match usable(Match m) {
    if (m.length >= 3) {
        if (m.length > 9 && m.distance == window) {
            m.length = 9; // only the compact count reaches back 8,192
        }
        return m;
    }
    // Two bytes from further back would need the extended form, 26 bits against 18 for two
    // literals.
    if (m.length == 2 && m.distance <= short_window) {
        return m;
    }
    return {};
}

void emit(PrsBuilder& out, Match m) {
    const auto d = static_cast<std::uint32_t>(m.distance);
    const auto n = static_cast<std::uint32_t>(m.length);
    // Tried in order of cost: 12 bits, then 18, then 26. usable() has ruled out length 2 beyond
    // distance 256 and length 10 or more at distance 8192, so the arguments fit the command
    // chosen.
    if (n <= 5 && d <= short_window) {
        out.short_copy(d, n);
    } else if (n <= 9) {
        out.long_copy_compact(d, n);
    } else {
        out.long_copy_extended(d, n);
    }
}

} // namespace

std::vector<std::uint8_t> prs_compress(std::span<const std::uint8_t> data) {
    PrsBuilder out(false);
    Matcher matcher(data);
    std::size_t pos = 0;
    while (pos < data.size()) {
        Match m = usable(matcher.find(pos));
        if (m.length != 0 && pos + 1 < data.size()) {
            // One step of lazy matching: a longer match one byte on beats
            // taking this one now.
            matcher.insert(pos);
            const Match next = usable(matcher.find(pos + 1));
            // On a tie the present match wins. After the literal the loop searches again from the
            // new `pos`, so a run of growing matches can be put off repeatedly.
            if (next.length > m.length) {
                out.literal(data[pos]);
                ++pos;
                continue;
            }
            emit(out, m);
            for (std::size_t i = 1; i < m.length; ++i) {
                matcher.insert(pos + i);
            }
            pos += m.length;
            continue;
        }
        matcher.insert(pos);
        if (m.length != 0) {
            emit(out, m);
            pos += m.length;
        } else {
            out.literal(data[pos]);
            ++pos;
        }
    }
    out.end();
    return out.finish();
}

} // namespace veltharion::prs_tools
