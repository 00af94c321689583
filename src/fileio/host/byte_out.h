// Where an encoder's bytes go: a file that takes its name when complete
// (PendingFile), or memory (the page, tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

namespace veltharion {

class ByteOut {
  public:
    ByteOut() = default;
    virtual ~ByteOut() = default;
    ByteOut(const ByteOut&) = delete;
    ByteOut& operator=(const ByteOut&) = delete;

    // False when the bytes could not be taken; every later write fails too.
    [[nodiscard]] virtual bool write(const void* bytes, std::size_t count) = 0;
    // Pieces in order; a file writes them with as few calls as it can.
    [[nodiscard]] virtual bool
    write_gathered(std::span<const std::span<const std::uint8_t>> pieces) {
        for (const std::span<const std::uint8_t> piece : pieces) {
            if (!write(piece.data(), piece.size())) {
                return false;
            }
        }
        return true;
    }
};

// Bytes gathered in memory; the only failure is memory running out.
class MemoryOut final : public ByteOut {
  public:
    [[nodiscard]] bool write(const void* bytes, std::size_t count) override {
        if (failed_) {
            return false;
        }
        const auto* in = static_cast<const std::uint8_t*>(bytes);
        try {
            bytes_.insert(bytes_.end(), in, in + count);
        } catch (const std::bad_alloc&) {
            failed_ = true;
        } catch (const std::length_error&) {
            failed_ = true;
        }
        return !failed_;
    }
    [[nodiscard]] bool failed() const { return failed_; }
    [[nodiscard]] std::vector<std::uint8_t>& bytes() { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
    bool failed_ = false;
};

} // namespace veltharion
