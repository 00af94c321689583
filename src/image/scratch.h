// Scratch memory of the image transforms, and the seam that lets tests make it fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltharion {

// One block of scratch memory, taken in the constructor and given back in the
// destructor, so that every path out of a transform releases it. A request
// that cannot be met leaves the block empty: test ok() before use.
class Scratch {
  public:
    explicit Scratch(std::size_t size) noexcept;
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    [[nodiscard]] bool ok() const noexcept { return data_ != nullptr; }
    [[nodiscard]] std::uint8_t* data() const noexcept { return data_; }

  private:
    std::uint8_t* data_;
};

// Number of scratch requests made so far in this process, failed ones included.
[[nodiscard]] std::uint64_t scratch_request_count() noexcept;

// Test seam, never armed by the program itself. While one is alive, the
// nth scratch request after its construction fails (nth = 1: the next one);
// the requests before and after it are served as usual; nth = 0 arms nothing. Faults nest: the
// innermost one is armed, and the enclosing one is armed again when it ends.
class ScopedScratchFault {
  public:
    explicit ScopedScratchFault(std::uint64_t nth) noexcept;
    ~ScopedScratchFault();
    ScopedScratchFault(const ScopedScratchFault&) = delete;
    ScopedScratchFault& operator=(const ScopedScratchFault&) = delete;

    // Whether the request this fault aimed at has been made (and failed).
    [[nodiscard]] bool fired() const noexcept;

  private:
    std::uint64_t target_;
    std::uint64_t saved_target_;
};

} // namespace veltharion
