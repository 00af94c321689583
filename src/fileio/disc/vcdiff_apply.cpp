// Every field is checked before it is used: lengths against what is left of
// the patch (before anything is allocated for them) and against the limits,
// sizes against the window, addresses against the position they are read
// at, so that a hostile patch gets a message and no read or write outside a
// buffer.
#include "vcdiff_apply.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion {
namespace {

// Applies a delta to a source one window at a time and hands each finished target window to a
// DeltaOut. The patch's fields and sections come through PatchReader; Decoder expands each
// window's instructions with a 256-entry code table, and AddressCache turns COPY addresses into
// places in the source or in the window being built. A window is written once its sizes, sections
// and checksum, if it has one, agree, so a failure can leave earlier windows in the output.
// Position, output total and buffers carry over between windows, so one Decoder serves one run.
constexpr std::uint8_t vcd_decompress = 0x01;      // header: a secondary compressor's id follows
constexpr std::uint8_t vcd_codetable = 0x02;       // header: a code table of the application's
constexpr std::uint8_t vcd_appheader = 0x04;       // header: xdelta3's application data
// The window bits reuse the values 0x01, 0x02 and 0x04 of the header bits above. They are tested
// on a different byte, the indicator that opens each window, so the two sets must not be mixed.
constexpr std::uint8_t vcd_source = 0x01;          // window: the segment is of the source
constexpr std::uint8_t vcd_target = 0x02;          // window: the segment is of the earlier target
constexpr std::uint8_t vcd_adler32 = 0x04;         // window: xdelta3's checksum of the target
// A mask of three bits, not one flag: bits outside it make the patch malformed, while a bit inside
// it means a compressed section, which window() refuses.
constexpr std::uint8_t sections_compressed = 0x07; // Delta_Indicator: data, inst, addr

// ---- The default code table

enum class Op : std::uint8_t { noop, add, run, copy };

// One instruction of a table entry. A default Half is a noop, which decode() skips, so an entry
// with a single instruction leaves its other half as {}. The mode matters to a COPY alone.
struct Half {
    Op op = Op::noop;
    std::uint8_t size = 0; // 0: the size follows in the instructions
    std::uint8_t mode = 0;
};

// The halves are carried out in order, first then second, so one index byte can stand for two
// instructions, such as an ADD of 1 and a COPY of 4.
struct Code {
    Half first;
    Half second;
};

// Fills the table in index order, so the order of the loops is the format itself: swapping or
// resizing one shifts the meaning of every index after it. The groups take 1 + 18 + 144 + 72 + 12
// + 9 = 256 entries, which fills the array exactly.
constexpr std::array<Code, 256> default_code_table() {
    std::array<Code, 256> t{};
    std::size_t i = 0;
    t[i++] = {{Op::run, 0, 0}, {}};
    // Size 0 comes first and means that the size follows, so index 1 is the ADD of any size and an
    // ADD of size s from 1 to 17 is at index 1 + s.
    for (std::uint8_t size = 0; size <= 17; ++size) {
        t[i++] = {{Op::add, size, 0}, {}};
    }
    // Each mode takes 16 entries: one for any size, then sizes 4 to 18. Mode m starts at 19 + 16 *
    // m, so mode 8 starts at 147 and its size 18 is at 162, as asserted below.
    for (std::uint8_t mode = 0; mode <= 8; ++mode) {
        t[i++] = {{Op::copy, 0, mode}, {}};
        for (std::uint8_t size = 4; size <= 18; ++size) {
            t[i++] = {{Op::copy, size, mode}, {}};
        }
    }
    // Indexes 163 to 234: an ADD of 1 to 4 with a COPY of 4 to 6, at 163 + 12 * mode + 3 * (add -
    // 1) + (copy - 4). ADD 2 with COPY 5 in mode 1 is at 163 + 12 + 3 + 1 = 179.
    for (std::uint8_t mode = 0; mode <= 5; ++mode) {
        for (std::uint8_t add = 1; add <= 4; ++add) {
            for (std::uint8_t copy = 4; copy <= 6; ++copy) {
                t[i++] = {{Op::add, add, 0}, {Op::copy, copy, mode}};
            }
        }
    }
    // Indexes 235 to 246: the modes of the same cache pair an ADD with a COPY of 4 alone, so they
    // take 4 entries each instead of 12.
    for (std::uint8_t mode = 6; mode <= 8; ++mode) {
        for (std::uint8_t add = 1; add <= 4; ++add) {
            t[i++] = {{Op::add, add, 0}, {Op::copy, 4, mode}};
        }
    }
    // Indexes 247 to 255, the one group with the COPY first. The ADD's bytes therefore land after
    // the copied ones.
    for (std::uint8_t mode = 0; mode <= 8; ++mode) {
        t[i++] = {{Op::copy, 4, mode}, {Op::add, 1, 0}};
    }
    return t;
}

constexpr std::array<Code, 256> code_table = default_code_table();
// These check the ends of the groups at build time: a loop bound changed by mistake moves at least
// one of the later entries and stops the build.
static_assert(code_table[19].first.op == Op::copy && code_table[19].first.size == 0);
static_assert(code_table[162].first.mode == 8 && code_table[162].first.size == 18);
static_assert(code_table[255].first.mode == 8 && code_table[255].second.op == Op::add);

// ---- Failures

struct Failure {
    // Stays ok until fail() sets it together with the message. run() copies both to the result
    // when header() or window() returns false.
    PatchStatus status;
    std::string message;
};

std::string number(std::uint64_t n) {
    return std::to_string(n);
}

std::string hex_byte(std::uint8_t b) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

// ---- Reading the patch

enum class Got : std::uint8_t { ok, end, error, overflow };

// Reads the patch forward through a buffer for single bytes, while bulk reads go past that buffer
// straight to the caller's memory. It keeps a reference to the ByteSource, which must outlive it.
class PatchReader {
  public:
    PatchReader(ByteSource& in, std::uint64_t size) : in_(in), size_(size) {}

    [[nodiscard]] std::uint64_t position() const { return position_; }
    // Cannot wrap below zero: byte() and bytes() move position_ forward only after checking that
    // it stays within size_.
    [[nodiscard]] std::uint64_t left() const { return size_ - position_; }

    [[nodiscard]] Got byte(std::uint8_t& b) {
        if (position_ >= size_) {
            return Got::end;
        }
        // True also for an empty buffer, as at the start or after a failed read, since the range
        // then holds no position. The position may also lie past the buffer because bytes() moves
        // on without refilling it.
        if (position_ < buffer_start_ || position_ >= buffer_start_ + buffer_.size()) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, left()));
            buffer_.resize(count);
            if (!in_.read_at(position_, buffer_)) {
                // The buffer was already resized for the new chunk while buffer_start_ still names
                // the old one. Emptying it keeps a later call from taking those bytes for patch
                // data.
                buffer_.clear();
                return Got::error;
            }
            buffer_start_ = position_;
        }
        b = buffer_[static_cast<std::size_t>(position_ - buffer_start_)];
        ++position_;
        return Got::ok;
    }

    // Gives the whole span or leaves the position where it was. A request longer than the rest of
    // the patch is refused before a byte is copied.
    [[nodiscard]] Got bytes(std::span<std::uint8_t> dst) {
        if (dst.size() > left()) {
            return Got::end;
        }
        if (dst.empty()) { // a window without sections has no buffer for them
            return Got::ok;
        }
        std::size_t done = 0;
        // Takes what the buffer still holds from the current position on, then reads the remainder
        // directly. With 100 buffered bytes left and 300 wanted, 100 are copied and 200 are read
        // from position_ + 100.
        if (position_ >= buffer_start_ && position_ < buffer_start_ + buffer_.size()) {
            const auto from = static_cast<std::size_t>(position_ - buffer_start_);
            done = std::min(dst.size(), buffer_.size() - from);
            std::memcpy(dst.data(), buffer_.data() + from, done);
        }
        if (done < dst.size() && !in_.read_at(position_ + done, dst.subspan(done))) {
            return Got::error;
        }
        position_ += dst.size();
        return Got::ok;
    }

  private:
    static constexpr std::size_t chunk = 64 * 1024;
    ByteSource& in_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t buffer_start_ = 0;
};

// Base-128 integers, most significant digit first; at most 64 bits.
// `overflow`: more than 64 bits, or more than 10 digits.
class Varints {
  public:
    // Takes its bytes from `next`, so the same decoding serves the patch itself and a section in
    // memory. Each digit moves the value up by 7 bits: 0x82 0x2C gives 2, then 2 * 128 + 44 = 300.
    // A result other than ok from `next` is passed on, and `value` then holds a partial number
    // that must not be used.
    template <typename Next> static Got read(Next&& next, std::uint64_t& value) {
        value = 0;
        for (int digits = 0; digits < 10; ++digits) {
            std::uint8_t b = 0;
            if (const Got got = next(b); got != Got::ok) {
                return got;
            }
            // Tested before the shift, which would push bits out at the top: a value below 2^57
            // still fits in 64 bits after moving up by 7.
            if (value >> 57 != 0) {
                return Got::overflow;
            }
            value = value << 7 | (b & 0x7F);
            if ((b & 0x80) == 0) {
                return Got::ok;
            }
        }
        // Ten digits all had bit 7 set. The limit also ends a run of leading 0x80 digits, which
        // would keep the value at 0 and never trip the test above.
        return Got::overflow;
    }
};

// A section of the window in memory.
class Section {
  public:
    // Only a view: the bytes belong to the decoder's delta_ buffer, so a Section must not be used
    // after the next window resizes it.
    explicit Section(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    [[nodiscard]] std::size_t left() const { return bytes_.size() - at_; }
    [[nodiscard]] Got byte(std::uint8_t& b) {
        if (at_ >= bytes_.size()) {
            return Got::end;
        }
        b = bytes_[at_++];
        return Got::ok;
    }
    [[nodiscard]] Got varint(std::uint64_t& value) {
        return Varints::read([this](std::uint8_t& b) { return byte(b); }, value);
    }
    // The next `count` bytes (count <= left()).
    [[nodiscard]] std::span<const std::uint8_t> take(std::size_t count) {
        // There is no check here: a count beyond left() is undefined behaviour in subspan, so
        // decode() compares the size with left() first.
        const auto s = bytes_.subspan(at_, count);
        at_ += count;
        return s;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// ---- The source, read through a cache for the many short copies of a
// fine-grained delta

class SourceReader {
  public:
    // Needs the true size of the source, since a refill near the end is cut to what remains there.
    SourceReader(ByteSource& source, std::uint64_t size) : source_(source), size_(size) {}

    // `offset` + dst.size() <= the source's size.
    [[nodiscard]] bool read(std::uint64_t offset, std::span<std::uint8_t> dst) {
        // A large copy goes straight to its destination. It would gain little from the cache and
        // would replace a block that small copies may still be using.
        if (dst.size() >= block_bytes / 2) {
            return source_.read_at(offset, dst);
        }
        while (!dst.empty()) {
            if (offset < cached_start_ || offset >= cached_start_ + cached_.size()) {
                // Blocks start on a multiple of 4096: an offset of 10000 loads from 8192, and the
                // copy begins 1808 bytes in. At most 4095 bytes of the block lie before the
                // offset, so a request of under half a block is complete after one refill.
                const std::uint64_t start = offset - offset % 4096;
                cached_.resize(
                    static_cast<std::size_t>(std::min<std::uint64_t>(block_bytes, size_ - start)));
                if (!source_.read_at(start, cached_)) {
                    // The size was already changed but cached_start_ was not, so the contents must
                    // go, or a later read in the old range would return wrong bytes.
                    cached_.clear();
                    return false;
                }
                cached_start_ = start;
            }
            const auto from = static_cast<std::size_t>(offset - cached_start_);
            const std::size_t n = std::min(dst.size(), cached_.size() - from);
            std::memcpy(dst.data(), cached_.data() + from, n);
            dst = dst.subspan(n);
            offset += n;
        }
        return true;
    }

  private:
    static constexpr std::size_t block_bytes = std::size_t{1} << 20;
    ByteSource& source_;
    std::uint64_t size_;
    std::vector<std::uint8_t> cached_;
    std::uint64_t cached_start_ = 0;
};

// ---- Addresses: the caches of RFC 3284 section 5.1, of 4 near and 3 same slots

class AddressCache {
  public:
    // Each window starts with empty caches. The same cache's slots count as
    // empty unless set in this window, so that a patch of many tiny windows
    // costs no clearing of all 768 slots for each.
    void reset() {
        near_.fill(0);
        next_ = 0;
        // Raising the number makes every same slot stale at once, because decode() trusts a slot
        // only when its mark equals window_. Marks start at 0, so 0 must never be a current
        // number: when the counter wraps, all marks are cleared and counting resumes at 1.
        if (++window_ == 0) {
            set_in_.fill(0);
            window_ = 1;
        }
    }

    // The address of a COPY at `here` in mode `mode`, from `addresses`; an
    // empty string, or what is wrong.
    [[nodiscard]] std::string decode(std::uint8_t mode, std::uint64_t here, Section& addresses,
                                     std::uint64_t& address) {
        std::uint64_t value = 0;
        // Modes 0 to 5 read a varint here. Modes 6 to 8 take a single byte from the same section
        // further down, so nothing may be read for them yet.
        if (mode < 2 + near_slots) {
            const Got got = addresses.varint(value);
            if (got == Got::end) {
                return "the address section ends inside an address";
            }
            if (got != Got::ok) {
                return "an address of more than 64 bits";
            }
        }
        if (mode == 0) { // VCD_SELF
            address = value;
        } else if (mode == 1) { // VCD_HERE
            if (value > here) {
                return "a COPY (mode VCD_HERE) reaches " + number(value) +
                       " bytes back from position " + number(here);
            }
            address = here - value;
        } else if (mode < 2 + near_slots) {
            // Modes 2 to 5 select near slots 0 to 3, and the value is added to the address kept
            // there: a slot holding 5000 and a value of 20 give 5020. The sum is checked before it
            // is made, so it cannot wrap to a small address.
            const std::uint64_t base = near_[mode - 2u];
            if (value > UINT64_MAX - base) {
                return "a COPY address (near mode) beyond 64 bits";
            }
            address = base + value;
        } else if (mode < 2 + near_slots + same_slots) {
            std::uint8_t b = 0;
            if (addresses.byte(b) != Got::ok) {
                return "the address section ends inside an address";
            }
            // Mode 6 covers slots 0 to 255, mode 7 slots 256 to 511 and mode 8 slots 512 to 767.
            // Mode 8 with byte 88 is slot 2 * 256 + 88 = 600.
            const std::size_t slot = (mode - 2u - near_slots) * 256u + b;
            // A slot last set in an earlier window reads as 0, the value it would have had if
            // reset() had cleared it.
            address = set_in_[slot] == window_ ? same_[slot] : 0;
        } else {
            return "address mode " + number(mode) + " is none of the 9 of the default code table";
        }
        // Addresses count through the source segment and then the target made so far, and `here`
        // is the end of both. A COPY must start before it, so the first COPY of a window without a
        // segment fails whatever its address.
        if (address >= here) {
            return "a COPY from address " + number(address) + ", not before its position " +
                   number(here);
        }
        // Both caches take the address in every mode, and only after it has passed the checks. The
        // encoder updates its caches in the same way, so a skipped or extra update would turn
        // later addresses in the window into different ones. The near slots form a ring that
        // overwrites the oldest.
        near_[next_] = address;
        next_ = static_cast<std::uint8_t>((next_ + 1) % near_slots);
        // The slot follows from the address itself: 1000 goes to 1000 - 768 = 232, which mode 6
        // with byte 232 finds again.
        const std::size_t slot = address % (same_slots * 256);
        same_[slot] = address;
        set_in_[slot] = window_;
        return {};
    }

  private:
    static constexpr std::uint8_t near_slots = 4;
    static constexpr std::uint8_t same_slots = 3;
    std::array<std::uint64_t, near_slots> near_{};
    std::array<std::uint64_t, same_slots * 256> same_{};
    std::array<std::uint32_t, same_slots * 256> set_in_{}; // the window that set a slot
    std::uint32_t window_ = 0;
    std::uint8_t next_ = 0;
};

// ---- The decoder

const char* compressor_name(std::uint8_t id) {
    // The name serves the refusal message alone. An id not listed still gets a usable message,
    // since the caller prints the number as well.
    switch (id) {
    case 1:
        return "djw";
    case 2:
        return "lzma";
    case 16:
        return "fgk";
    default:
        return "unknown";
    }
}

// Other patch formats a user may hold instead, told by their openings.
const char* other_format(std::span<const std::uint8_t> head) {
    struct Magic {
        std::string_view bytes;
        const char* name;
    };
    // header() passes at most 5 bytes, so an opening longer than that could never match here. The
    // names are string literals, so the returned pointer stays valid after this local table is
    // gone.
    constexpr std::array<Magic, 5> magics{{{"PATCH", "an IPS patch"},
                                           {"BPS1", "a BPS patch"},
                                           {"UPS1", "a UPS patch"},
                                           {"%XDZ", "an xdelta 1 patch"},
                                           {"PPF", "a PPF patch"}}};
    for (const Magic& m : magics) {
        if (head.size() >= m.bytes.size() &&
            std::equal(m.bytes.begin(), m.bytes.end(), head.begin(),
                       [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; })) {
            return m.name;
        }
    }
    return nullptr;
}

// Holds what lasts for a whole patch: both readers, the limits, the totals and the buffers.
// Source, patch and output are kept by reference and must outlive it, while the limits are copied.
class Decoder {
  public:
    Decoder(ByteSource& source, std::uint64_t source_size, ByteSource& patch,
            std::uint64_t patch_size, DeltaOut& out, const PatchLimits& limits)
        : source_(source, source_size), source_size_(source_size), patch_(patch, patch_size),
          out_(out), limits_(limits) {}

    // Reads the header, then windows until the patch has no bytes left, as the format carries no
    // count of windows. The first failure ends the run, and the totals then describe the windows
    // finished before it.
    PatchResult run() {
        PatchResult result;
        Failure failure{PatchStatus::ok, {}};
        if (!header(failure)) {
            result.status = failure.status;
            result.message = std::move(failure.message);
            return result;
        }
        bool all_checked = true;
        while (patch_.left() > 0) {
            bool checked = false;
            if (!window(failure, checked)) {
                result.status = failure.status;
                // windows_ counts finished windows, so the one that failed is windows_ + 1.
                // window_start_ was set on entry to window() and gives the offset of its indicator
                // byte.
                result.message = "window " + number(windows_ + 1) + " (at byte " +
                                 number(window_start_) + "): " + failure.message;
                break;
            }
            all_checked = all_checked && checked;
            ++windows_;
        }
        result.target_bytes = written_;
        result.windows = windows_;
        // Claims a checked target only if the run succeeded and every window carried a checksum. A
        // patch without windows makes no such claim, though all_checked is still true then.
        result.checksums = result.status == PatchStatus::ok && windows_ > 0 && all_checked;
        return result;
    }

  private:
    // Returns false so that a caller can record the failure and leave in one statement.
    static bool fail(Failure& f, PatchStatus status, std::string message) {
        f.status = status;
        f.message = std::move(message);
        return false;
    }

    bool patch_byte(Failure& f, std::uint8_t& b, const char* what) {
        const Got got = patch_.byte(b);
        if (got == Got::ok) {
            return true;
        }
        return got == Got::end ? fail(f, PatchStatus::malformed,
                                      std::string("the patch is cut short in ") + what)
                               : fail(f, PatchStatus::read_error, "the patch cannot be read");
    }

    // A cut-off patch, a failed read and a number too large are told apart here, because
    // Varints::read reports them all as something other than ok. `what` names the field in the
    // message.
    bool patch_varint(Failure& f, std::uint64_t& value, const char* what) {
        const Got got = Varints::read([this](std::uint8_t& b) { return patch_.byte(b); }, value);
        if (got == Got::ok) {
            return true;
        }
        if (got == Got::end) {
            return fail(f, PatchStatus::malformed,
                        std::string("the patch is cut short in ") + what);
        }
        if (got == Got::error) {
            return fail(f, PatchStatus::read_error, "the patch cannot be read");
        }
        return fail(f, PatchStatus::malformed, std::string(what) + " is more than 64 bits");
    }

    // Reads up to the first window's indicator. The optional parts must be taken in their order in
    // the patch, compressor id before application data, or the bytes of one would be read as the
    // other.
    bool header(Failure& f) {
        std::array<std::uint8_t, 5> head{};
        // A patch shorter than 5 bytes is read as far as it goes, so that it can still be
        // recognised as another format or reported as cut short.
        const auto have = static_cast<std::size_t>(std::min<std::uint64_t>(5, patch_.left()));
        if (const Got got = patch_.bytes(std::span(head).first(have)); got == Got::error) {
            return fail(f, PatchStatus::read_error, "the patch cannot be read");
        }
        if (have < 3 || head[0] != 0xD6 || head[1] != 0xC3 || head[2] != 0xC4) {
            const char* other = other_format(std::span(head).first(have));
            return fail(f, PatchStatus::malformed,
                        other != nullptr
                            ? std::string(other) + ", not a VCDIFF delta: only VCDIFF is applied"
                            : std::string("not a VCDIFF delta (it does not begin with D6 C3 C4)"));
        }
        if (have < 5) {
            return fail(f, PatchStatus::malformed, "the patch is cut short in its header");
        }
        if (head[3] != 0) {
            return fail(f, PatchStatus::unsupported,
                        "VCDIFF version " + hex_byte(head[3]) + " is not supported (only 0x00)");
        }
        const std::uint8_t indicator = head[4];
        if ((indicator & ~(vcd_decompress | vcd_codetable | vcd_appheader)) != 0) {
            return fail(f, PatchStatus::malformed,
                        "the header's indicator " + hex_byte(indicator) + " has unknown bits");
        }
        if ((indicator & vcd_decompress) != 0 &&
            !patch_byte(f, compressor_, "the header's compressor id")) {
            return false;
        }
        // Naming a compressor is not refused here, since each window says for itself whether its
        // sections are compressed. A patch that names one and never uses it is applied.
        compressed_ = (indicator & vcd_decompress) != 0;
        if ((indicator & vcd_codetable) != 0) {
            return fail(f, PatchStatus::unsupported,
                        "an application-defined code table (VCD_CODETABLE) is not supported: "
                        "only the default code table is");
        }
        if ((indicator & vcd_appheader) != 0) {
            std::uint64_t length = 0;
            if (!patch_varint(f, length, "the application header's length")) {
                return false;
            }
            // Checked before skip(), which relies on the bytes being there and would otherwise
            // report a cut-off patch as a read error.
            if (length > patch_.left()) {
                return fail(f, PatchStatus::malformed,
                            "the patch is cut short in its application header");
            }
            if (!skip(length)) {
                return fail(f, PatchStatus::read_error, "the patch cannot be read");
            }
        }
        return true;
    }

    // Past `count` bytes of the patch that are known to be there.
    bool skip(std::uint64_t count) {
        std::array<std::uint8_t, 256> scrap{};
        while (count > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, scrap.size()));
            if (patch_.bytes(std::span(scrap).first(n)) != Got::ok) {
                return false;
            }
            count -= n;
        }
        return true;
    }

    // Handles one window in the order of its fields: segment, lengths, sections, decoding,
    // checksum, output. `checked` tells run() whether a checksum was present, and it counts only
    // when the result is true.
    bool window(Failure& f, bool& checked) {
        window_start_ = patch_.position();
        std::uint8_t indicator = 0;
        if (!patch_byte(f, indicator, "the window's indicator")) {
            return false;
        }
        if ((indicator & ~(vcd_source | vcd_target | vcd_adler32)) != 0) {
            return fail(f, PatchStatus::malformed,
                        "the window's indicator " + hex_byte(indicator) + " has unknown bits");
        }
        if ((indicator & vcd_source) != 0 && (indicator & vcd_target) != 0) {
            return fail(f, PatchStatus::malformed,
                        "the window copies from both the source and the target");
        }
        if ((indicator & vcd_target) != 0) {
            return fail(f, PatchStatus::unsupported,
                        "windows copying from the earlier target (VCD_TARGET) are not supported");
        }
        std::uint64_t segment_size = 0;
        std::uint64_t segment_at = 0;
        if ((indicator & vcd_source) != 0) {
            if (!patch_varint(f, segment_size, "the source segment's size") ||
                !patch_varint(f, segment_at, "the source segment's position")) {
                return false;
            }
            // Written as a subtraction so that two large numbers cannot wrap around: with a source
            // of 100 bytes, a segment at 90 may have 10 bytes but not 11. It is reported as the
            // wrong source because the patch may be sound and made for a longer file.
            if (segment_at > source_size_ || segment_size > source_size_ - segment_at) {
                return fail(f, PatchStatus::wrong_source,
                            "its source segment of " + number(segment_size) + " bytes at " +
                                number(segment_at) + " reaches past the end of the source (" +
                                number(source_size_) + " bytes)");
            }
        }
        std::uint64_t encoding_length = 0;
        if (!patch_varint(f, encoding_length, "the delta encoding's length")) {
            return false;
        }
        if (encoding_length > patch_.left()) {
            return fail(f, PatchStatus::malformed,
                        "the patch is cut short: the window's delta encoding is " +
                            number(encoding_length) + " bytes, " + number(patch_.left()) +
                            " are left");
        }
        // The encoding's length counts from here, after its own digits. The count of field bytes
        // made below must start at the same place.
        const std::uint64_t encoding_start = patch_.position();
        std::uint64_t target_size = 0;
        if (!patch_varint(f, target_size, "the target window's size")) {
            return false;
        }
        // Both limits are tested before target_ is resized to this size.
        if (target_size > limits_.target_window) {
            return fail(f, PatchStatus::too_large,
                        "a target window of " + number(target_size) + " bytes, more than the " +
                            number(limits_.target_window) + " taken");
        }
        // written_ never exceeds target_total, because each window passes this test before it is
        // added, so the subtraction cannot wrap.
        if (target_size > limits_.target_total - written_) {
            return fail(f, PatchStatus::too_large,
                        "the target grows past the " + number(limits_.target_total) +
                            " bytes taken");
        }
        std::uint8_t delta_indicator = 0;
        if (!patch_byte(f, delta_indicator, "the delta indicator")) {
            return false;
        }
        if ((delta_indicator & ~sections_compressed) != 0) {
            return fail(f, PatchStatus::malformed,
                        "the delta indicator " + hex_byte(delta_indicator) + " has unknown bits");
        }
        if (delta_indicator != 0) {
            if (!compressed_) {
                return fail(f, PatchStatus::malformed,
                            "compressed sections, but the header names no compressor");
            }
            return fail(f, PatchStatus::unsupported,
                        std::string("secondary compression (") + compressor_name(compressor_) +
                            ", id " + number(compressor_) +
                            ") is not supported: make the patch without it (xdelta3 -S none)");
        }
        std::uint64_t data = 0;
        std::uint64_t instructions = 0;
        std::uint64_t addresses = 0;
        if (!patch_varint(f, data, "the data section's length") ||
            !patch_varint(f, instructions, "the instruction section's length") ||
            !patch_varint(f, addresses, "the address section's length")) {
            return false;
        }
        std::uint32_t checksum = 0;
        checked = (indicator & vcd_adler32) != 0;
        if (checked) {
            std::array<std::uint8_t, 4> b{};
            if (const Got got = patch_.bytes(b); got != Got::ok) {
                return got == Got::end
                           ? fail(f, PatchStatus::malformed, "the patch is cut short in a checksum")
                           : fail(f, PatchStatus::read_error, "the patch cannot be read");
            }
            // The checksum is stored with its most significant byte first: 00 06 00 04 is read as
            // 0x00060004.
            checksum = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                       std::uint32_t{b[2]} << 8 | b[3];
        }
        // Covers everything from the target size through the checksum. A target size of 300 takes
        // 2 bytes, the delta indicator 1 and three short lengths 3, so 6, or 10 with a checksum.
        const std::uint64_t fields = patch_.position() - encoding_start;
        // Each length is compared with what the ones before it leave, so the sum below cannot
        // overflow. With a limit of 100, data of 60 and instructions of 30, addresses of 11 are
        // refused, as 10 remain.
        if (data > limits_.delta_window || instructions > limits_.delta_window - data ||
            addresses > limits_.delta_window - data - instructions) {
            return fail(f, PatchStatus::too_large,
                        "sections of more than the " + number(limits_.delta_window) +
                            " bytes taken");
        }
        const std::uint64_t sections = data + instructions + addresses;
        // Ties the section lengths to encoding_length, which is known to fit in the patch, so
        // delta_ is never sized beyond bytes that the patch holds. With 6 bytes of fields and
        // sections of 5, 3 and 2, the length must be 16.
        if (encoding_length < fields || encoding_length - fields != sections) {
            return fail(f, PatchStatus::malformed,
                        "the delta encoding's length (" + number(encoding_length) +
                            ") disagrees with its parts (" + number(fields) + " + " +
                            number(sections) + ")");
        }
        delta_.resize(static_cast<std::size_t>(sections));
        if (const Got got = patch_.bytes(delta_); got != Got::ok) {
            return got == Got::end ? fail(f, PatchStatus::malformed, "the patch is cut short")
                                   : fail(f, PatchStatus::read_error, "the patch cannot be read");
        }
        // Bytes of the previous window may remain in the buffer. They never reach the output,
        // because decode() succeeds only after making every byte and a COPY cannot start at a byte
        // not yet made.
        target_.resize(static_cast<std::size_t>(target_size));
        const std::span<const std::uint8_t> all(delta_);
        // The sections lie one after the other in delta_: data, then instructions, then addresses.
        Section data_section(all.first(static_cast<std::size_t>(data)));
        Section instruction_section(
            all.subspan(static_cast<std::size_t>(data), static_cast<std::size_t>(instructions)));
        Section address_section(all.subspan(static_cast<std::size_t>(data + instructions)));
        if (!decode(f, segment_size, segment_at, data_section, instruction_section,
                    address_section)) {
            return false;
        }
        if (checked) {
            // By now the window has decoded without a structural error, so a difference is put
            // down to the source. The test comes before the write, so the mismatching window is
            // not output.
            if (const std::uint32_t sum = adler32(target_); sum != checksum) {
                return fail(f, PatchStatus::wrong_source,
                            "the target's Adler-32 is " + hex32(sum) + ", the patch says " +
                                hex32(checksum));
            }
        }
        if (!target_.empty() && !out_.write(target_)) {
            return fail(f, PatchStatus::write_error, "the target cannot be written");
        }
        // Counted only after the write succeeded, so target_bytes leaves out a window that failed.
        written_ += target_.size();
        return true;
    }

    // Goes from the highest four bits to the lowest and keeps leading zeros, so the result always
    // has 8 digits: 6 becomes 0x00000006.
    static std::string hex32(std::uint32_t v) {
        std::string s = "0x";
        for (int shift = 28; shift >= 0; shift -= 4) {
            s += "0123456789ABCDEF"[(v >> shift) & 15];
        }
        return s;
    }

    // Runs the instructions until their section is used up, filling target_ from front to back.
    // `at` never passes target_size, and all three sections must come out exactly used and the
    // window exactly full.
    bool decode(Failure& f, std::uint64_t segment_size, std::uint64_t segment_at, Section& data,
                Section& instructions, Section& addresses) {
        cache_.reset();
        const std::uint64_t target_size = target_.size();
        std::uint64_t at = 0; // target bytes made
        while (instructions.left() > 0) {
            std::uint8_t index = 0;
            // The result can be ignored because the loop condition has just shown that a byte is
            // left. Every value of a byte is a valid index into the 256 entries.
            static_cast<void>(instructions.byte(index));
            const Code& code = code_table[index];
            for (const Half& half : {code.first, code.second}) {
                if (half.op == Op::noop) {
                    continue;
                }
                std::uint64_t size = half.size;
                // The size is read before the instruction's data or address, and for a pair only
                // when its own half is reached. A size read this way may itself be 0, which the
                // steps below allow.
                if (size == 0) {
                    const Got got = instructions.varint(size);
                    if (got != Got::ok) {
                        return fail(f, PatchStatus::malformed,
                                    got == Got::end ? "the instruction section ends inside a size"
                                                    : "an instruction's size is more than 64 bits");
                    }
                }
                // Compares with the room left instead of adding to `at`, since a size near 2^64
                // would wrap. It comes before the narrowing to size_t and before a pointer into
                // the buffer is used.
                if (size > target_size - at) {
                    return fail(f, PatchStatus::malformed,
                                "an instruction of " + number(size) + " bytes at " + number(at) +
                                    " runs past the target window's " + number(target_size) +
                                    " bytes");
                }
                const auto n = static_cast<std::size_t>(size);
                std::uint8_t* dst = target_.data() + at;
                if (half.op == Op::add) {
                    if (n > data.left()) {
                        return fail(f, PatchStatus::malformed,
                                    "an ADD of " + number(n) + " bytes runs past the data section");
                    }
                    if (n != 0) { // an empty window has no buffer at all
                        std::memcpy(dst, data.take(n).data(), n);
                    }
                } else if (half.op == Op::run) {
                    std::uint8_t b = 0;
                    // A RUN uses up its one data byte even when its size is 0, so the data section
                    // stays in step with the instructions.
                    if (data.byte(b) != Got::ok) {
                        return fail(f, PatchStatus::malformed,
                                    "a RUN's byte is past the data section");
                    }
                    if (n != 0) {
                        std::memset(dst, b, n);
                    }
                } else if (!copy(f, half.mode, segment_size, segment_at, at, n, addresses)) {
                    return false;
                }
                at += size;
            }
        }
        if (at != target_size) {
            return fail(f, PatchStatus::malformed,
                        "the instructions make " + number(at) + " bytes of the " +
                            number(target_size) + " the window declares");
        }
        // Leftover bytes mean that the sections and the instructions disagree, so the window is
        // refused although it is full.
        if (data.left() != 0 || addresses.left() != 0) {
            return fail(f, PatchStatus::malformed,
                        "bytes left unused: " + number(data.left()) + " of data, " +
                            number(addresses.left()) + " of addresses");
        }
        return true;
    }

    // A COPY of `n` bytes to target position `at`, from the source segment
    // or from the target window, which the addresses follow: never from both.
    bool copy(Failure& f, std::uint8_t mode, std::uint64_t segment_size, std::uint64_t segment_at,
              std::uint64_t at, std::size_t n, Section& addresses) {
        std::uint64_t address = 0;
        // The position given is the segment's size plus the bytes made so far: with a segment of
        // 1000 and 50 bytes made, addresses 0 to 999 are the source and 1000 to 1049 the target.
        if (std::string wrong = cache_.decode(mode, segment_size + at, addresses, address);
            !wrong.empty()) {
            return fail(f, PatchStatus::malformed, std::move(wrong));
        }
        // Leaves only after the address was decoded: even an empty COPY has an address in its
        // section and enters it in the caches.
        if (n == 0) {
            return true;
        }
        std::uint8_t* dst = target_.data() + at;
        if (address < segment_size) {
            if (n > segment_size - address) {
                return fail(f, PatchStatus::malformed,
                            "a COPY of " + number(n) + " bytes from address " + number(address) +
                                " runs past the source segment's " + number(segment_size) +
                                " bytes into the target");
            }
            // The address is relative to the segment, so its position in the source is added. The
            // range lies inside the source, as window() checked the segment and the test above
            // keeps the copy within it.
            if (!source_.read(segment_at + address, {dst, n})) {
                return fail(f, PatchStatus::read_error,
                            "the source cannot be read at byte " + number(segment_at + address));
            }
            return true;
        }
        // From earlier in the window; overlapping its own output (a repeated
        // pattern), byte by byte.
        const std::uint64_t from = address - segment_size;
        const std::uint8_t* src = target_.data() + from;
        // memcpy must not be given overlapping ranges, so it is used only when the bytes read end
        // at or before the first one written.
        if (from + n <= at) {
            std::memcpy(dst, src, n);
        } else {
            // The forward order matters, as later steps read bytes that earlier ones wrote. With
            // AB made and a COPY of 6 from the start of the target, the window becomes ABABABAB.
            for (std::size_t i = 0; i < n; ++i) {
                dst[i] = src[i];
            }
        }
        return true;
    }

    SourceReader source_;
    std::uint64_t source_size_;
    PatchReader patch_;
    DeltaOut& out_;
    PatchLimits limits_;
    AddressCache cache_;
    // Both buffers are members so that their memory is reused from window to window.
    std::vector<std::uint8_t> delta_;
    std::vector<std::uint8_t> target_;
    std::uint8_t compressor_ = 0;
    bool compressed_ = false;
    std::uint64_t window_start_ = 0;
    std::uint64_t windows_ = 0;
    std::uint64_t written_ = 0;
};

// Offers a span as a ByteSource without copying it, so the bytes must stay in place while it is in
// use. A read gives the whole range or fails without touching dst.
class SpanBytes final : public ByteSource {
  public:
    explicit SpanBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    [[nodiscard]] bool read_at(std::uint64_t offset, std::span<std::uint8_t> dst) override {
        // The offset is tested first, so the subtraction after it cannot wrap.
        if (offset > bytes_.size() || dst.size() > bytes_.size() - offset) {
            return false;
        }
        if (!dst.empty()) {
            std::memcpy(dst.data(), bytes_.data() + offset, dst.size());
        }
        return true;
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

class VectorOut final : public DeltaOut {
  public:
    explicit VectorOut(std::vector<std::uint8_t>& to) : to_(to) {}
    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes) noexcept override {
        // write() is noexcept, so running out of memory has to be turned into false here. Decoder
        // reports that as a write error, which the vector form of apply_vcdiff changes to a memory
        // error.
        try {
            to_.insert(to_.end(), bytes.begin(), bytes.end());
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

  private:
    std::vector<std::uint8_t>& to_;
};

} // namespace

// `a` is 1 plus the sum of the bytes and `b` the sum of all the values `a` has taken, both modulo
// 65521. The bytes 1 and 2 make a = 2 then 4 and b = 2 then 6, giving 0x00060004. No bytes at all
// give 1.
std::uint32_t adler32(std::span<const std::uint8_t> bytes) noexcept {
    constexpr std::uint32_t mod = 65521;
    // 5552 bytes at most between reductions keep the sums within 32 bits.
    constexpr std::size_t run = 5552;
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    while (!bytes.empty()) {
        const std::size_t n = std::min(run, bytes.size());
        for (const std::uint8_t byte : bytes.first(n)) {
            a += byte;
            b += a;
        }
        a %= mod;
        b %= mod;
        bytes = bytes.subspan(n);
    }
    return b << 16 | a;
}

// Builds a new Decoder for each call, inside the try, so that an allocation failing anywhere in
// the decoding becomes a status instead of leaving this noexcept function.
PatchResult apply_vcdiff(ByteSource& source, std::uint64_t source_size, ByteSource& patch,
                         std::uint64_t patch_size, DeltaOut& target,
                         const PatchLimits& limits) noexcept {
    try {
        Decoder decoder(source, source_size, patch, patch_size, target, limits);
        return decoder.run();
    } catch (const std::bad_alloc&) {
        // A new result, since the one in run() is lost with the exception. Its counts are not
        // filled in, although windows may already have gone to the target.
        PatchResult result;
        result.status = PatchStatus::memory;
        // Setting the message may itself run out of memory. The status is already in place, so the
        // result is then returned without this text.
        try {
            result.message = "memory cannot be obtained for a window";
        } catch (const std::bad_alloc&) {
        }
        return result;
    }
}

// Works in memory and, unlike the streaming form, keeps nothing of a failed run: `target` is
// either the whole result or empty.
PatchResult apply_vcdiff(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch,
                         std::vector<std::uint8_t>& target, const PatchLimits& limits) noexcept {
    // Done before the spans are read, and the vector may move as it grows, so neither `source` nor
    // `patch` may view the memory of `target`.
    target.clear();
    SpanBytes source_bytes(source);
    SpanBytes patch_bytes(patch);
    VectorOut out(target);
    PatchResult result =
        apply_vcdiff(source_bytes, source.size(), patch_bytes, patch.size(), out, limits);
    if (result.status == PatchStatus::ok) {
        return result;
    }
    // VectorOut fails only when memory runs out, so a write error here means exactly that and is
    // reported as such.
    if (result.status == PatchStatus::write_error) {
        result.status = PatchStatus::memory;
        try {
            result.message = "memory cannot be obtained for the target";
        } catch (const std::bad_alloc&) {
        }
    }
    target.clear();
    // clear() keeps the capacity, so this asks for the memory of the partial target to be given
    // back as well.
    target.shrink_to_fit();
    return result;
}

} // namespace veltharion
