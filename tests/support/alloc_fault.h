// The one fault seam of the tests: operator new and operator new[] (every
// form) are replaced in each test binary that links veltharion_alloc_fault.
// They forward to malloc, count every request, and can fail the nth request
// after a point, as a system out of memory would: the throwing forms throw
// std::bad_alloc, the nothrow forms return null.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltharion::test {

// Requests made through operator new so far in this process, failed ones included.
[[nodiscard]] std::uint64_t allocation_count() noexcept;
// Blocks from operator new not yet deleted.
[[nodiscard]] std::int64_t live_allocations() noexcept;
// The size asked for by the request of this number (1-based, as counted by
// allocation_count), while a recording is on; 0 for requests not recorded.
[[nodiscard]] std::size_t recorded_size(std::uint64_t request) noexcept;

// While one is alive, the nth request after its construction fails (nth =
// 1: the next one); the requests before and after it are served; nth = 0
// arms nothing but records the sizes of the requests made meanwhile.
class AllocationFault {
  public:
    explicit AllocationFault(std::uint64_t nth) noexcept;
    ~AllocationFault();
    AllocationFault(const AllocationFault&) = delete;
    AllocationFault& operator=(const AllocationFault&) = delete;

    // Whether the request this fault aimed at has been made (and failed).
    [[nodiscard]] bool fired() const noexcept;
    // Requests made since construction.
    [[nodiscard]] std::uint64_t requests() const noexcept;

  private:
    std::uint64_t start_;
    std::uint64_t target_;
};

} // namespace veltharion::test
