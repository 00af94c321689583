#include "scratch.h"

#include <new>

namespace veltharion {
namespace {

// Single-threaded program: plain counters suffice.
std::uint64_t requests = 0;
std::uint64_t failing_request = 0; // 1-based number of the request to fail; 0 = none

} // namespace

Scratch::Scratch(std::size_t size) noexcept : data_(nullptr) {
    ++requests;
    if (requests == failing_request) {
        return;
    }
    data_ = new (std::nothrow) std::uint8_t[size];
}

Scratch::~Scratch() {
    delete[] data_;
}

std::uint64_t scratch_request_count() noexcept {
    return requests;
}

ScopedScratchFault::ScopedScratchFault(std::uint64_t nth) noexcept
    : target_(nth == 0 ? 0 : requests + nth), saved_target_(failing_request) {
    failing_request = target_;
}

ScopedScratchFault::~ScopedScratchFault() {
    failing_request = saved_target_;
}

bool ScopedScratchFault::fired() const noexcept {
    return target_ != 0 && requests >= target_;
}

} // namespace veltharion
