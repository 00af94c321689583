// Applying a VCDIFF delta (RFC 3284): the patches write_vcdiff makes, and
// those of `xdelta3 -e -S none`, with or without its application header and
// per-window Adler-32 (which is checked).
//
// The source is read through random-access reads, only the ranges the
// windows' COPY instructions name; the target goes to the sink window by
// window. Memory stays bounded by one window (its delta encoding and its
// target bytes) and a 1 MiB read-through cache of the source, whatever the
// image's size.
//
// Not supported, each refused with a message of its own: sections under
// secondary compression (the header's VCD_DECOMPRESS and a window's
// Delta_Indicator; a header naming a compressor is taken when no window uses
// it), application-defined code tables (VCD_CODETABLE), windows whose source
// is earlier target data (VCD_TARGET), and versions other than 0.
#pragma once

#include "iso_sectors.h"
#include "vcdiff.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace veltharion {

enum class PatchStatus : std::uint8_t {
    ok,
    malformed,    // not a VCDIFF delta, or one that breaks its rules (truncated too)
    unsupported,  // a feature of the format this decoder does not take
    too_large,    // a window, or the whole target, beyond the limits
    wrong_source, // a window reads past the source's end, or its checksum differs
    read_error,   // the source or the patch could not be read
    write_error,  // the sink refused bytes
    memory,       // a window's buffers could not be had
};

struct PatchLimits {
    // 64 MiB: four times the largest window xdelta3 writes.
    std::uint32_t target_window = 64u << 20;
    // A window's instructions, addresses and added bytes together.
    std::uint32_t delta_window = 64u << 20;
    std::uint64_t target_total = UINT64_MAX;
};

struct PatchResult {
    PatchStatus status = PatchStatus::ok;
    // One line for a person, naming the window and where it lies in the
    // patch, e.g. "window 3 (at byte 1234): a COPY reaches past ...".
    std::string message;
    std::uint64_t target_bytes = 0; // given to the sink
    std::uint64_t windows = 0;      // applied whole
    bool checksums = false;         // every window carried an Adler-32 (and it held)
};

// Applies `patch` (patch_size bytes) to `source` (source_size bytes),
// writing the target to `target`. On a failure the sink may have received
// the windows before the one that failed. Throws nothing.
[[nodiscard]] PatchResult apply_vcdiff(ByteSource& source, std::uint64_t source_size,
                                       ByteSource& patch, std::uint64_t patch_size,
                                       DeltaOut& target, const PatchLimits& limits = {}) noexcept;

// The same on bytes in memory; `target` receives the whole target (and is
// left empty on a failure).
[[nodiscard]] PatchResult apply_vcdiff(std::span<const std::uint8_t> source,
                                       std::span<const std::uint8_t> patch,
                                       std::vector<std::uint8_t>& target,
                                       const PatchLimits& limits = {}) noexcept;

// Adler-32 of `bytes` (RFC 1950), as xdelta3 puts it in a window.
[[nodiscard]] std::uint32_t adler32(std::span<const std::uint8_t> bytes) noexcept;

} // namespace veltharion
