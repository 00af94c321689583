// PRS writers. Three passes over the input:
//
// 1. Matches. For every position, the longest match within 256 bytes back
//    (short copies), within 8,191 (extended copies, and compact ones) and at
//    exactly 8,192 (compact copies only). For the cost of a parse only the
//    lengths matter, and any shorter prefix of a match is a match at the same
//    distance, so these three lengths say which commands a position allows.
//    They come from a binary tree of the suffixes in the window, per pair of
//    leading bytes, kept with the newest suffix at the root: the search path
//    of a suffix then passes, for every length, the nearest suffix sharing
//    that many bytes with it, so the lengths are exact, not heuristic.
// 2. Costs, from the end backwards: for every position and control-bit phase,
//    the fewest bytes that encode the rest of the input and the end marker.
//    From a given phase that cost never grows with the position (cutting the
//    first byte off a parse leaves a parse of the rest with no more bits and
//    no more bytes), so of the counts a copy kind allows at a position the
//    longest is the cheapest: four candidates per position and phase.
// 3. The stream, from the front, taking at each step a command whose cost
//    plus the cost after it equals the cost here (plus the slack still to
//    spend, when fitting a length).
#include "compress.h"
#include "prs.h"

#include "status.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

constexpr std::size_t max_size = prs_max_decoded_size;
constexpr std::uint32_t short_window = 256;
constexpr std::uint32_t long_window = 8191;  // extended copies, and the match tree
constexpr std::uint32_t far_distance = 8192; // compact copies only
constexpr std::uint32_t max_count = 256;
constexpr std::uint32_t max_short = 5;
constexpr std::uint32_t max_compact = 9;
// Below this count a compact copy (same bits, one byte fewer) or literals do
// better than an extended copy, so the shortest stream never needs one.
constexpr std::uint32_t min_useful_extended = 10;
constexpr std::uint32_t phases = 8;

// Control bytes that `bits` more control bits open when `phase` bits of the
// current control byte are taken (0: none open, the next bit opens one).
constexpr std::uint32_t opens(std::uint32_t phase, std::uint32_t bits) {
    return ((phase + bits + 7) >> 3) - ((phase + 7) >> 3);
}

enum class Kind : std::uint8_t { literal, short_copy, compact, extended };

struct Shape {
    std::uint32_t bits;
    std::uint32_t bytes;
};
constexpr Shape shapes[] = {{1, 1}, {4, 1}, {2, 2}, {2, 3}};
constexpr Shape end_marker = {2, 2};

constexpr Shape shape(Kind k) {
    return shapes[static_cast<unsigned>(k)];
}

// Bytes of a command of kind k from phase p, and the phase after it.
constexpr std::uint32_t cost(Kind k, std::uint32_t p) {
    return shape(k).bytes + opens(p, shape(k).bits);
}
constexpr std::uint32_t after(Kind k, std::uint32_t p) {
    return (p + shape(k).bits) & 7;
}

struct Match {
    std::uint16_t long_len = 0; // within 8,191 back, 0..256; 1 when only the byte itself recurs
    std::uint16_t long_dist = 0;
    std::uint16_t short_dist = 0;
    std::uint8_t short_len = 0; // within 256 back, capped at 5; 0 or 2..5
    std::uint8_t far_len = 0;   // exactly 8,192 back, capped at 9; 0 or 3..9
};

// Longest compact count at a position, and its distance.
std::uint32_t compact_len(const Match& m) {
    return std::max<std::uint32_t>(std::min<std::uint32_t>(m.long_len, max_compact), m.far_len);
}
std::uint32_t compact_dist(const Match& m, std::uint32_t len) {
    return len <= m.long_len ? m.long_dist : far_distance;
}

// Common prefix of a and b from `len` on, at most `limit`.
std::uint32_t extend(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t len,
                     std::uint32_t limit) {
    if constexpr (std::endian::native == std::endian::little) {
        while (len + 8 <= limit) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, a + len, 8);
            std::memcpy(&y, b + len, 8);
            if (x != y) {
                return len + static_cast<std::uint32_t>(std::countr_zero(x ^ y)) / 8;
            }
            len += 8;
        }
    }
    while (len < limit && a[len] == b[len]) {
        ++len;
    }
    return len;
}

// Suffix trees per leading byte pair (see the top of the file). Keys are the
// suffixes cut at 256 bytes; a suffix that the input's end cuts shorter sorts
// before the longer ones it begins. Two equal keys cannot both be worth
// keeping: the newer one is nearer for every later position, so the older
// leaves the tree and the newer takes its children.
class MatchTree {
  public:
    // Small inputs get tables to their size: the bucket key is then a hash of
    // the leading pair, and a tree may mix pairs.
    MatchTree(const std::uint8_t* data, std::size_t size)
        : data_(data), size_(size),
          bucket_bits_(size >= 32768 ? 16
                                     : static_cast<int>(
                                           std::clamp<std::size_t>(std::bit_width(size), 4, 15))),
          known_(bucket_bits_ == 16 ? 2 : 0), ring_mask_(ring_size(size) - 1),
          head_(std::size_t{1} << bucket_bits_, no_index), left_(ring_size(size)),
          right_(ring_size(size)) {
        last_.fill(no_index);
    }

    // Inserts `pos` and returns the matches found for it. Positions come in
    // increasing order.
    Match step(std::uint32_t pos) {
        Match m;
        const std::uint8_t* const cur = data_ + pos;
        const auto limit =
            static_cast<std::uint32_t>(std::min<std::size_t>(max_count, size_ - pos));
        if (limit >= 2) {
            search(pos, limit, m);
        }
        const std::uint32_t seen = last_[cur[0]];
        last_[cur[0]] = pos;
        if (m.long_len == 0 && seen != no_index && pos - seen <= long_window) {
            m.long_len = 1;
            m.long_dist = static_cast<std::uint16_t>(pos - seen);
        }
        if (pos >= far_distance) {
            const std::uint32_t n =
                extend(cur, cur - far_distance, 0, std::min(limit, max_compact));
            m.far_len = static_cast<std::uint8_t>(n >= 3 ? n : 0);
        }
        return m;
    }

  private:
    static constexpr std::uint32_t no_index = std::numeric_limits<std::uint32_t>::max();

    // Slots for every position in the window, or in the input if smaller.
    static std::size_t ring_size(std::size_t size) {
        return std::bit_ceil(std::clamp<std::size_t>(size, 1, long_window + 1));
    }

    void search(std::uint32_t pos, std::uint32_t limit, Match& m) {
        const std::uint8_t* const cur = data_ + pos;
        std::uint32_t key = (std::uint32_t{cur[0]} << 8) | cur[1];
        if (bucket_bits_ < 16) {
            key = (key * 2654435761u) >> (32 - bucket_bits_);
        }
        std::uint32_t cand = head_[key];
        head_[key] = pos;
        // Where the next smaller and the next greater suffix hang.
        std::uint32_t* smaller = &left_[pos & ring_mask_];
        std::uint32_t* greater = &right_[pos & ring_mask_];
        // Every suffix still below lies between the last smaller and the last
        // greater one, so shares the shorter of their prefixes with `pos`.
        std::uint32_t len_smaller = known_;
        std::uint32_t len_greater = known_;
        std::uint32_t best_long = 0;
        std::uint32_t best_short = 0;
        while (cand != no_index && pos - cand <= long_window) {
            const std::uint32_t dist = pos - cand;
            const std::uint8_t* const other = data_ + cand;
            const std::uint32_t len = extend(cur, other, std::min(len_smaller, len_greater), limit);
            // The path meets nearer suffixes first, so the first at a length
            // is the nearest.
            if (len > best_long) {
                best_long = len;
                m.long_len = static_cast<std::uint16_t>(len);
                m.long_dist = static_cast<std::uint16_t>(dist);
            }
            if (dist <= short_window && len > best_short) {
                best_short = len;
                m.short_dist = static_cast<std::uint16_t>(dist);
            }
            if (len == max_count) {
                *smaller = left_[cand & ring_mask_];
                *greater = right_[cand & ring_mask_];
                set_short(m, best_short);
                return;
            }
            // At len == limit the input ends within `pos`'s key: it sorts first.
            if (len < limit && other[len] < cur[len]) {
                *smaller = cand;
                smaller = &right_[cand & ring_mask_];
                cand = *smaller;
                len_smaller = len;
            } else {
                *greater = cand;
                greater = &left_[cand & ring_mask_];
                cand = *greater;
                len_greater = len;
            }
        }
        *smaller = no_index;
        *greater = no_index;
        set_short(m, best_short);
    }

    static void set_short(Match& m, std::uint32_t len) {
        m.short_len = static_cast<std::uint8_t>(len >= 2 ? std::min(len, max_short) : 0);
    }

    const std::uint8_t* data_;
    std::size_t size_;
    int bucket_bits_;
    std::uint32_t known_; // bytes every suffix of a tree shares
    std::size_t ring_mask_;
    std::vector<std::uint32_t> head_;
    std::vector<std::uint32_t> left_;
    std::vector<std::uint32_t> right_;
    std::array<std::uint32_t, 256> last_{};
};

std::vector<Match> find_matches(const std::uint8_t* data, std::size_t size) {
    std::vector<Match> matches(size);
    MatchTree tree(data, size);
    for (std::size_t pos = 0; pos < size; ++pos) {
        matches[pos] = tree.step(static_cast<std::uint32_t>(pos));
    }
    return matches;
}

using Cost = std::int32_t; // signed, for the vector compares of plain SSE2

// Fewest bytes from each position and phase to the end of the stream. From
// one position the phases differ by one byte at most (a parse taken from
// another phase opens at most one control byte more or less), so each
// position keeps the least of its eight costs and a bit per phase that is
// set where that phase costs one more: 5 bytes a position, not 32.
class Costs {
  public:
    explicit Costs(std::size_t size) : base_(size + 1), up_(size + 1) {}

    [[nodiscard]] std::uint32_t operator()(std::size_t pos, std::uint32_t phase) const {
        return base_[pos] + ((up_[pos] >> phase) & 1u);
    }
    void set(std::size_t pos, const Cost* row) {
        const Cost least = *std::min_element(row, row + phases);
        std::uint8_t up = 0;
        for (std::uint32_t p = 0; p < phases; ++p) {
            up = static_cast<std::uint8_t>(up | (row[p] != least ? 1u << p : 0u));
        }
        base_[pos] = static_cast<std::uint32_t>(least);
        up_[pos] = up;
    }

  private:
    std::vector<std::uint32_t> base_;
    std::vector<std::uint8_t> up_;
};

// The rows of the last positions done, in full, for the backward pass: a
// command reaches at most 256 positions ahead.
class CostRing {
  public:
    [[nodiscard]] Cost* row(std::size_t pos) { return &rows_[(pos & (rows - 1)) * phases]; }

  private:
    static constexpr std::size_t rows = 512;
    static_assert(rows > max_count);
    std::array<Cost, rows * phases> rows_{};
};

Costs min_costs(const std::vector<Match>& matches, std::size_t size) {
    Costs costs(size);
    const auto ring = std::make_unique<CostRing>();
    {
        Cost* const end = ring->row(size);
        for (std::uint32_t p = 0; p < phases; ++p) {
            end[p] = static_cast<Cost>(end_marker.bytes + opens(p, end_marker.bits));
        }
        costs.set(size, end);
    }

    constexpr auto table = [](Kind k) {
        std::array<Cost, phases> c{};
        for (std::uint32_t p = 0; p < phases; ++p) {
            c[p] = static_cast<Cost>(cost(k, p));
        }
        return c;
    };
    constexpr auto lit = table(Kind::literal);
    constexpr auto shrt = table(Kind::short_copy);
    constexpr auto cmp = table(Kind::compact);
    constexpr auto ext = table(Kind::extended);

    for (std::size_t pos = size; pos-- > 0;) {
        const Match& m = matches[pos];
        Cost* const row = ring->row(pos);
        const Cost* const next = ring->row(pos + 1);
        Cost best[phases];
        for (std::uint32_t p = 0; p < phases; ++p) {
            best[p] = lit[p] + next[(p + 1) & 7];
        }
        if (m.short_len != 0) {
            const Cost* const to = ring->row(pos + m.short_len);
            for (std::uint32_t p = 0; p < phases; ++p) {
                best[p] = std::min(best[p], shrt[p] + to[(p + 4) & 7]);
            }
        }
        const std::uint32_t compact = compact_len(m);
        if (compact >= 3) {
            const Cost* const to = ring->row(pos + compact);
            for (std::uint32_t p = 0; p < phases; ++p) {
                best[p] = std::min(best[p], cmp[p] + to[(p + 2) & 7]);
            }
        }
        if (m.long_len >= min_useful_extended) {
            const Cost* const to = ring->row(pos + m.long_len);
            for (std::uint32_t p = 0; p < phases; ++p) {
                best[p] = std::min(best[p], ext[p] + to[(p + 2) & 7]);
            }
        }
        for (std::uint32_t p = 0; p < phases; ++p) {
            row[p] = best[p];
        }
        costs.set(pos, row);
    }
    return costs;
}

// What a command visitor wants next.
enum class Next { more, shorter_too_dear, done };

// Calls f(kind, count, distance) for every command that can start at a
// position, each kind from its longest count down, so that a visitor can
// drop the rest of a kind once one count costs too much: the cost after a
// copy never grows with its count. With `all` false, only the commands a
// shortest stream may use.
template <class F> void for_each_command(const Match& m, bool all, F&& f) {
    if (f(Kind::literal, 1u, 0u) == Next::done) {
        return;
    }
    for (std::uint32_t len = m.short_len; len >= 2; --len) {
        const Next n = f(Kind::short_copy, len, std::uint32_t{m.short_dist});
        if (n == Next::done) {
            return;
        }
        if (n == Next::shorter_too_dear) {
            break;
        }
    }
    for (std::uint32_t len = compact_len(m); len >= 3; --len) {
        const Next n = f(Kind::compact, len, compact_dist(m, len));
        if (n == Next::done) {
            return;
        }
        if (n == Next::shorter_too_dear) {
            break;
        }
    }
    const std::uint32_t shortest = all ? 1 : min_useful_extended;
    for (std::uint32_t len = m.long_len; len >= shortest; --len) {
        const Next n = f(Kind::extended, len, std::uint32_t{m.long_dist});
        if (n != Next::more) {
            return;
        }
    }
}

// Appends control bits and data bytes in the decoder's order.
class Writer {
  public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    void command(Kind kind, std::uint32_t count, std::uint32_t distance, std::uint8_t literal) {
        switch (kind) {
        case Kind::literal:
            bit(true);
            out_.push_back(literal);
            break;
        case Kind::short_copy:
            bit(false);
            bit(false);
            bit(((count - 2) & 2) != 0);
            bit(((count - 2) & 1) != 0);
            out_.push_back(static_cast<std::uint8_t>(short_window - distance));
            break;
        case Kind::compact:
            word(((far_distance - distance) << 3) | (count - 2));
            break;
        case Kind::extended:
            word((far_distance - distance) << 3);
            out_.push_back(static_cast<std::uint8_t>(count - 1));
            break;
        }
    }

    void end() { word(0); }

  private:
    void word(std::uint32_t w) {
        bit(false);
        bit(true);
        out_.push_back(static_cast<std::uint8_t>(w & 0xFF));
        out_.push_back(static_cast<std::uint8_t>(w >> 8));
    }

    void bit(bool value) {
        if (used_ == 8) {
            control_ = out_.size();
            out_.push_back(0);
            used_ = 0;
        }
        if (value) {
            out_[control_] = static_cast<std::uint8_t>(out_[control_] | (1u << used_));
        }
        ++used_;
    }

    std::vector<std::uint8_t>& out_;
    std::size_t control_ = 0;
    unsigned used_ = 8;
};

// Writes the stream from `pos` and `phase` on (the commands before them
// already in `w`). At each position takes the first command whose slack (its
// cost plus the cost after it, over the cost here) fits what is left to
// spend and after which `reachable(pos, phase, spend)` holds.
template <class Reachable>
bool write_stream(Writer& w, const std::uint8_t* data, std::size_t size, std::size_t pos,
                  std::uint32_t phase, const std::vector<Match>& matches, const Costs& g,
                  std::uint64_t spend, bool all, Reachable&& reachable) {
    while (pos < size) {
        const std::uint32_t here = g(pos, phase);
        bool found = false;
        for_each_command(matches[pos], all, [&](Kind k, std::uint32_t len, std::uint32_t dist) {
            const std::uint32_t p2 = after(k, phase);
            const std::uint64_t slack = std::uint64_t{cost(k, phase)} + g(pos + len, p2) - here;
            if (slack > spend) {
                return Next::shorter_too_dear;
            }
            if (!reachable(pos + len, p2, spend - slack)) {
                return Next::more;
            }
            w.command(k, len, dist, data[pos]);
            pos += len;
            phase = p2;
            spend -= slack;
            found = true;
            return Next::done;
        });
        if (!found) {
            return false;
        }
    }
    w.end();
    return spend == 0;
}

bool valid_args(const std::uint8_t* data, std::size_t size) {
    return size <= max_size && (data != nullptr || size == 0);
}

// The longest command that carries the byte at a position alone: an
// extended copy of count 1 where the byte occurred within the window, else
// a literal.
Kind longest_alone(const Match& m) {
    return m.long_len >= 1 ? Kind::extended : Kind::literal;
}

// Longest stream: each byte alone, by the larger of the commands that can
// carry it.
std::size_t max_length(const std::vector<Match>& matches) {
    std::uint64_t bits = end_marker.bits;
    std::uint64_t bytes = end_marker.bytes;
    for (const Match& m : matches) {
        const Shape s = shape(longest_alone(m));
        bits += s.bits;
        bytes += s.bytes;
    }
    return static_cast<std::size_t>((bits + 7) / 8 + bytes);
}

// The excess over the fewest bytes that the fitted part of a stream may
// take: bit e of a set says that the rest of the input from its position
// and phase can be encoded in exactly e bytes more than the fewest.
constexpr std::uint32_t max_slack = 7;
// Positions the fitted part covers at first; past them the stream is the
// shortest. Only where no fit is found so is the fitted part taken to the end.
constexpr std::size_t fit_window = 4096;

// The sets for positions from..end (one byte a phase); at `end` and past it
// only the shortest rest (excess 0) is taken, which is always there.
class SlackSets {
  public:
    SlackSets(std::size_t from, std::size_t end)
        : from_(from), end_(end), sets_((end - from) * phases) {}

    [[nodiscard]] std::uint8_t get(std::size_t pos, std::uint32_t phase) const {
        return pos >= end_ ? std::uint8_t{1} : sets_[(pos - from_) * phases + phase];
    }
    [[nodiscard]] bool has(std::size_t pos, std::uint32_t phase, std::uint64_t e) const {
        return e <= max_slack && ((get(pos, phase) >> e) & 1u) != 0;
    }
    void put(std::size_t pos, std::uint32_t phase, std::uint8_t set) {
        sets_[(pos - from_) * phases + phase] = set;
    }
    [[nodiscard]] std::size_t from() const { return from_; }
    [[nodiscard]] std::size_t end() const { return end_; }

  private:
    std::size_t from_;
    std::size_t end_;
    std::vector<std::uint8_t> sets_;
};

SlackSets slack_sets(const std::vector<Match>& matches, const Costs& g, std::size_t from,
                     std::size_t end) {
    SlackSets sets(from, end);
    for (std::size_t pos = end; pos-- > from;) {
        for (std::uint32_t p = 0; p < phases; ++p) {
            const std::uint32_t here = g(pos, p);
            unsigned set = 0;
            for_each_command(matches[pos], true, [&](Kind k, std::uint32_t len, std::uint32_t) {
                const std::uint32_t p2 = after(k, p);
                const std::uint64_t slack = std::uint64_t{cost(k, p)} + g(pos + len, p2) - here;
                if (slack > max_slack) {
                    return Next::shorter_too_dear;
                }
                set |= unsigned{sets.get(pos + len, p2)} << slack;
                return Next::more;
            });
            sets.put(pos, p, static_cast<std::uint8_t>(set));
        }
    }
    return sets;
}

// Where the stream may stop taking each byte alone: after `pos` bytes so
// taken (in `bytes` bytes, control bytes counted, leaving `phase`), the
// shortest rest makes `total`.
struct Lead {
    std::size_t pos;
    std::uint32_t phase;
    std::size_t total;
};

// A stream of exactly `target` bytes: its first bytes each alone by the
// longest command that carries it, the rest fitted from the sets. Every lead
// adds at most five bytes to the total of the one before it (four for the
// command, one for a phase of the rest), never less than none, from the
// shortest stream (no lead) to the longest (all of it), so every length
// in between lies within max_slack of some lead's total; the rest then
// needs a stream of that much excess.
std::int32_t fit(const std::uint8_t* data, std::size_t size, std::size_t target,
                 std::vector<std::uint8_t>& out, std::size_t* minimum, std::size_t* maximum) {
    const std::vector<Match> matches = find_matches(data, size);
    const Costs g = min_costs(matches, size);
    const std::size_t lo = g(0, 0);
    const std::size_t hi = max_length(matches);
    if (minimum != nullptr) {
        *minimum = lo;
    }
    if (maximum != nullptr) {
        *maximum = hi;
    }
    if (target < lo || target > hi) {
        return ERR_ARG;
    }
    // The leads whose totals lie within reach of the target.
    std::vector<Lead> leads;
    {
        std::size_t bytes = 0;
        std::uint32_t phase = 0;
        for (std::size_t pos = 0;; ++pos) {
            const std::size_t total = bytes + g(pos, phase);
            if (total > target) {
                break;
            }
            if (target - total <= max_slack) {
                leads.push_back(Lead{pos, phase, total});
            }
            if (pos == size) {
                break;
            }
            const Kind k = longest_alone(matches[pos]);
            bytes += cost(k, phase);
            phase = after(k, phase);
        }
    }
    if (leads.empty()) {
        return ERR_ARG;
    }
    const std::size_t first = leads.front().pos;
    const std::size_t last = leads.back().pos;
    for (const std::size_t window : {fit_window, size}) {
        const std::size_t end = std::min(size, last + window);
        const SlackSets sets = slack_sets(matches, g, first, end);
        for (const Lead& lead : leads) {
            const std::size_t excess = target - lead.total;
            if (!sets.has(lead.pos, lead.phase, excess)) {
                continue;
            }
            out.reserve(target);
            Writer w(out);
            for (std::size_t pos = 0; pos < lead.pos; ++pos) {
                const Match& m = matches[pos];
                w.command(longest_alone(m), 1, m.long_dist, data[pos]);
            }
            const bool ok =
                write_stream(w, data, size, lead.pos, lead.phase, matches, g, excess, true,
                             [&](std::size_t pos, std::uint32_t p, std::uint64_t e) {
                                 return sets.has(pos, p, e);
                             });
            return ok && out.size() == target ? 0 : ERR_ARG;
        }
        if (end == size) {
            break;
        }
    }
    return ERR_ARG;
}

} // namespace

std::int32_t prs_compress(const std::uint8_t* data, std::size_t size,
                          std::vector<std::uint8_t>& out) {
    out.clear();
    if (!valid_args(data, size)) {
        return ERR_ARG;
    }
    try {
        const std::vector<Match> matches = find_matches(data, size);
        const Costs g = min_costs(matches, size);
        out.reserve(g(0, 0));
        Writer w(out);
        const bool ok =
            write_stream(w, data, size, 0, 0, matches, g, 0, false,
                         [](std::size_t, std::uint32_t, std::uint64_t) { return true; });
        if (!ok || out.size() != g(0, 0)) {
            out.clear(); // cannot happen: the costs always leave a way on
            return ERR_ARG;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        out.clear();
        out.shrink_to_fit();
        return ERR_MEMORY;
    }
}

std::int32_t prs_compress_fit(const std::uint8_t* data, std::size_t size, std::size_t target,
                              std::vector<std::uint8_t>& out, std::size_t* minimum,
                              std::size_t* maximum) {
    out.clear();
    if (!valid_args(data, size)) {
        return ERR_ARG;
    }
    try {
        const std::int32_t status = fit(data, size, target, out, minimum, maximum);
        if (status != 0) {
            out.clear();
        }
        return status;
    } catch (const std::bad_alloc&) {
        out.clear();
        out.shrink_to_fit();
        return ERR_MEMORY;
    }
}
