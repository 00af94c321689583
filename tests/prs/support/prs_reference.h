// A plain PRS decoder kept for checking the fast one: one control bit at a
// time, every read tested against the window, written to be obviously right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace veltharion::prs_test {

struct ReferenceResult {
    std::int32_t status = 0;          // 0, ERR_REFERENCE or ERR_OVERRUN
    std::size_t length = 0;           // bytes of the stream through the end marker (on success)
    std::uint64_t size = 0;           // bytes produced (on success)
    std::vector<std::uint8_t> output; // the decoded bytes, when kept
    // Commands taken, by kind.
    std::uint64_t literals = 0, short_copies = 0, compact_copies = 0, extended_copies = 0;
};

// Decodes the stream at the front of `window`, checking in the scanner's
// order: missing byte, end marker, distance, size bound. With keep_output
// false only the count is kept, for streams too large to hold.
ReferenceResult reference_decode(std::span<const std::uint8_t> window, bool keep_output = true);

} // namespace veltharion::prs_test
