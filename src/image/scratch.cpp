/*
 * Allocates uninitialised bytes, turning failure into null.
 */
#include "scratch.h"

#include <new>

namespace veltharion {

Scratch::Scratch(std::size_t size) noexcept : data_(new (std::nothrow) std::uint8_t[size]) {}

Scratch::~Scratch() {
    // Null makes this a no-op.
    delete[] data_;
}

} // namespace veltharion
