/*
 * Replaces the global operator new and delete so that tests can count allocations and make a
 * chosen one fail. The throwing forms of new go through take_or_throw, the others straight to
 * take, and all forms of delete end in give. An AllocationFault arms one failure and starts a
 * fresh record of request sizes. Its destructor disarms the failure but leaves the record, so
 * sizes can still be looked up until the next fault clears them.
 */
#include "alloc_fault.h"

#include <algorithm>
#include <cstdlib>
#ifdef _WIN32
#include <malloc.h>
#endif
#include <new>

namespace {

// Test binaries are single-threaded where a fault is armed: plain counters.
std::uint64_t request_total = 0;
// Blocks handed out and not yet given back; failed requests and deletes of null do not count.
std::int64_t live = 0;
std::uint64_t failing = 0; // the request number to fail; 0: none

// Sizes of the requests of the armed window, for tests that tell the
// requests apart by size; a fixed table, so recording allocates nothing.
constexpr std::uint64_t recorded_limit = 1 << 16;
// Request r is kept in sizes[r - recorded_from]: with 101 here, request 103 is in sizes[2].
std::uint64_t recorded_from = 0; // first request recorded; 0: recording off
std::size_t sizes[recorded_limit];

void* take(std::size_t size, std::size_t alignment) noexcept {
    ++request_total;
    if (recorded_from != 0 && request_total - recorded_from < recorded_limit) {
        sizes[request_total - recorded_from] = size;
    }
    // A request made to fail has already been counted and its size recorded, so a test can look up
    // which one it was.
    if (request_total == failing) {
        return nullptr;
    }
    if (size == 0) {
        // malloc may return null for 0 bytes, which would pass for a failure, while operator new
        // must return a real pointer.
        size = 1;
    }
    void* block = nullptr;
#ifdef _WIN32
    // No posix_memalign; every block from one allocator so that one free fits all.
    block = ::_aligned_malloc(size, std::max(alignment, alignof(std::max_align_t)));
#else
    // malloc already aligns for std::max_align_t; only stricter requests need posix_memalign. free
    // takes blocks from both.
    if (alignment <= alignof(std::max_align_t)) {
        block = std::malloc(size);
    } else if (posix_memalign(&block, alignment, size) != 0) {
        // posix_memalign reports failure by its result and need not leave the pointer null.
        block = nullptr;
    }
#endif
    if (block != nullptr) {
        ++live;
    }
    return block;
}

void* take_or_throw(std::size_t size, std::size_t alignment) {
    void* block = take(size, alignment);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void give(void* block) noexcept {
    if (block != nullptr) {
        --live;
#ifdef _WIN32
        ::_aligned_free(block);
#else
        std::free(block);
#endif
    }
}

constexpr std::size_t plain = alignof(std::max_align_t);

} // namespace

namespace veltharion::test {

std::uint64_t allocation_count() noexcept {
    return request_total;
}

std::int64_t live_allocations() noexcept {
    return live;
}

// Gives 0 for a request outside the record, but also for a recorded request of 0 bytes.
std::size_t recorded_size(std::uint64_t request) noexcept {
    if (recorded_from == 0 || request < recorded_from ||
        request - recorded_from >= recorded_limit) {
        return 0;
    }
    return sizes[request - recorded_from];
}

// Requests count from 1 after this point: with 100 made so far, nth = 3 fails request 103. nth = 0
// fails none and only records.
AllocationFault::AllocationFault(std::uint64_t nth) noexcept
    : start_(request_total), target_(nth == 0 ? 0 : request_total + nth) {
    failing = target_;
    recorded_from = request_total + 1;
    for (std::size_t& s : sizes) {
        s = 0;
    }
}

AllocationFault::~AllocationFault() {
    failing = 0;
}

bool AllocationFault::fired() const noexcept {
    // Still true after later requests, since the total only grows.
    return target_ != 0 && request_total >= target_;
}

std::uint64_t AllocationFault::requests() const noexcept {
    return request_total - start_;
}

} // namespace veltharion::test

// Every replaceable allocation and deallocation function.
void* operator new(std::size_t size) {
    return take_or_throw(size, plain);
}
void* operator new[](std::size_t size) {
    return take_or_throw(size, plain);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return take(size, plain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return take(size, plain);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return take_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return take_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return take(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return take(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* block) noexcept {
    give(block);
}
void operator delete[](void* block) noexcept {
    give(block);
}
// The size and alignment passed to the forms below are not needed, because one free fits every
// block.
void operator delete(void* block, std::size_t) noexcept {
    give(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    give(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    give(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    give(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    give(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    give(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    give(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    give(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    give(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    give(block);
}
