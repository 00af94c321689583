// The delta uses the default code table and no secondary compression: each
// window holds single ADD and COPY instructions, the COPY addresses in mode
// VCD_SELF (absolute in the source segment), and no checksum, since the
// unchanged bytes are not known here.
#include "vcdiff.h"

#include "pending_file.h"
#include "status.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <vector>

namespace veltharion {
namespace {

constexpr std::array<std::uint8_t, 5> file_header{0xD6, 0xC3, 0xC4, 0x00, 0x00};
constexpr std::uint8_t vcd_source = 0x01;

// Default code table: ADD of size 1..17 at 2..18, any size at 1 (size
// follows); COPY mode 0 of size 4..18 at 20..34, any size at 19.
constexpr std::uint8_t add_any = 1;
constexpr std::uint8_t copy_any = 19;

// Base-128, most significant digit first, bit 7 set on all but the last.
void put_varint(std::vector<std::uint8_t>& to, std::uint64_t value) {
    std::array<std::uint8_t, 10> digits{};
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n-- > 0) {
        to.push_back(static_cast<std::uint8_t>(digits[n] | (n != 0 ? 0x80 : 0)));
    }
}

class Window {
  public:
    void reserve(std::uint32_t bytes) {
        data_.reserve(bytes);
        head_.reserve(64);
    }
    void clear() {
        data_.clear();
        instructions_.clear();
        addresses_.clear();
        copies_ = false;
    }
    void add(std::span<const std::uint8_t> bytes) {
        if (bytes.size() <= 17) {
            instructions_.push_back(static_cast<std::uint8_t>(1 + bytes.size()));
        } else {
            instructions_.push_back(add_any);
            put_varint(instructions_, bytes.size());
        }
        data_.insert(data_.end(), bytes.begin(), bytes.end());
    }
    void copy(std::uint32_t from, std::uint32_t size) {
        if (size >= 4 && size <= 18) {
            instructions_.push_back(static_cast<std::uint8_t>(16 + size));
        } else {
            instructions_.push_back(copy_any);
            put_varint(instructions_, size);
        }
        put_varint(addresses_, from);
        copies_ = true;
    }
    // The window for the target bytes [start, start + size), whose source
    // segment is the same range of the source when it is copied from.
    [[nodiscard]] bool write(DeltaOut& out, std::uint64_t start, std::uint32_t size) {
        std::vector<std::uint8_t> encoding_head;
        put_varint(encoding_head, size);
        encoding_head.push_back(0); // Delta_Indicator: no section compressed
        put_varint(encoding_head, data_.size());
        put_varint(encoding_head, instructions_.size());
        put_varint(encoding_head, addresses_.size());
        head_.clear();
        head_.push_back(copies_ ? vcd_source : 0);
        if (copies_) {
            put_varint(head_, size);
            put_varint(head_, start);
        }
        put_varint(head_,
                   encoding_head.size() + data_.size() + instructions_.size() + addresses_.size());
        head_.insert(head_.end(), encoding_head.begin(), encoding_head.end());
        return out.write(head_) && out.write(data_) && out.write(instructions_) &&
               out.write(addresses_);
    }

  private:
    std::vector<std::uint8_t> head_;
    std::vector<std::uint8_t> data_;
    std::vector<std::uint8_t> instructions_;
    std::vector<std::uint8_t> addresses_;
    bool copies_ = false;
};

bool changes_in_order(std::uint64_t source_size, std::span<const DeltaChange> changes) {
    std::uint64_t end = 0;
    for (const DeltaChange& c : changes) {
        if (c.offset < end || c.offset > source_size || c.bytes.size() > source_size - c.offset) {
            return false;
        }
        end = c.offset + c.bytes.size();
    }
    return true;
}

std::int32_t write_windows(std::uint64_t source_size, std::span<const DeltaChange> changes,
                           DeltaOut& out, std::uint32_t window_bytes) {
    if (!out.write(file_header)) {
        return ERR_WRITE;
    }
    Window window;
    if (source_size == 0) {
        // xdelta3 takes a delta without windows for no output at all.
        return window.write(out, 0, 0) ? 0 : ERR_WRITE;
    }
    window.reserve(static_cast<std::uint32_t>(std::min<std::uint64_t>(window_bytes, source_size)));
    std::size_t next = 0;   // the first change not wholly written
    std::uint64_t done = 0; // bytes of changes[next] written in earlier windows
    for (std::uint64_t start = 0; start < source_size; start += window_bytes) {
        const auto size =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(window_bytes, source_size - start));
        const std::uint64_t end = start + size;
        window.clear();
        std::uint64_t at = start; // target bytes before `at` are in the window
        while (next < changes.size() && changes[next].offset + done < end) {
            const DeltaChange& c = changes[next];
            const std::uint64_t from = c.offset + done;
            const std::uint64_t to = std::min<std::uint64_t>(c.offset + c.bytes.size(), end);
            if (from > at) {
                window.copy(static_cast<std::uint32_t>(at - start),
                            static_cast<std::uint32_t>(from - at));
            }
            if (to > from) {
                window.add(c.bytes.subspan(done, to - from));
            }
            at = to;
            if (to == c.offset + c.bytes.size()) {
                ++next;
                done = 0;
            } else {
                done = to - c.offset; // goes on in the next window
            }
        }
        if (at < end) {
            window.copy(static_cast<std::uint32_t>(at - start),
                        static_cast<std::uint32_t>(end - at));
        }
        if (!window.write(out, start, size)) {
            return ERR_WRITE;
        }
    }
    return 0;
}

class FileOut final : public DeltaOut {
  public:
    explicit FileOut(PendingFile& file) : file_(file) {}
    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes) noexcept override {
        return bytes.empty() || file_.write(bytes.data(), bytes.size());
    }

  private:
    PendingFile& file_;
};

} // namespace

std::int32_t write_vcdiff(std::uint64_t source_size, std::span<const DeltaChange> changes,
                          DeltaOut& out, std::uint32_t window_bytes) noexcept {
    if (window_bytes == 0 || !changes_in_order(source_size, changes)) {
        return ERR_ARG;
    }
    try {
        return write_windows(source_size, changes, out, window_bytes);
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY;
    }
}

std::int32_t write_vcdiff(std::uint64_t source_size, std::span<const DeltaChange> changes,
                          PendingFile& file, std::uint32_t window_bytes) noexcept {
    if (!file.is_open()) {
        return ERR_WRITE;
    }
    FileOut out(file);
    return write_vcdiff(source_size, changes, out, window_bytes);
}

std::int32_t write_vcdiff_file(const std::string& path, std::uint64_t source_size,
                               std::span<const DeltaChange> changes,
                               std::uint32_t window_bytes) noexcept {
    if (window_bytes == 0 || !changes_in_order(source_size, changes)) {
        return ERR_ARG;
    }
    try {
        PendingFile file(path);
        if (const std::int32_t status = write_vcdiff(source_size, changes, file, window_bytes);
            status != 0) {
            return status;
        }
        return file.commit() ? 0 : ERR_WRITE;
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY;
    }
}

} // namespace veltharion
