// A VCDIFF delta (RFC 3284) from a source to a target of the same size that
// differs from it in given byte ranges: what `xdelta3 -d -s SOURCE DELTA`
// turns the source into the target with.
//
// The source's bytes are never read: the unchanged spans are copies from
// the source, the changed ranges are added. The target is cut into windows
// of at most `window_bytes`, each copying from the same range of the
// source, so memory stays bounded by one window whatever the image's size.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace veltharion {

class PendingFile;

// New bytes at `offset` of the target.
struct DeltaChange {
    std::uint64_t offset;
    std::span<const std::uint8_t> bytes;
};

// Where bytes go, in order: a delta's, or the target apply_vcdiff makes.
class DeltaOut {
  public:
    DeltaOut() = default;
    virtual ~DeltaOut() = default;
    DeltaOut(const DeltaOut&) = delete;
    DeltaOut& operator=(const DeltaOut&) = delete;
    // False when the bytes could not be written.
    [[nodiscard]] virtual bool write(std::span<const std::uint8_t> bytes) noexcept = 0;
};

// 8 MiB: half of what xdelta3 takes as a window at most.
inline constexpr std::uint32_t vcdiff_window_bytes = 8u << 20;

// Writes the delta: 0; ERR_ARG for changes out of order or overlapping,
// reaching past `source_size`, or a window of 0 bytes; ERR_WRITE when `out`
// fails; ERR_MEMORY. Changes of no bytes are allowed and change nothing.
// Adjacent changes may touch. Throws nothing.
[[nodiscard]] std::int32_t write_vcdiff(std::uint64_t source_size,
                                        std::span<const DeltaChange> changes, DeltaOut& out,
                                        std::uint32_t window_bytes = vcdiff_window_bytes) noexcept;

// The same into the file `path`, which takes its name only once complete:
// a failure leaves no partial file (and an earlier file as it was).
[[nodiscard]] std::int32_t
write_vcdiff_file(const std::string& path, std::uint64_t source_size,
                  std::span<const DeltaChange> changes,
                  std::uint32_t window_bytes = vcdiff_window_bytes) noexcept;

// The same into `file`, opened by the caller at a place it decided; the
// caller commits it.
[[nodiscard]] std::int32_t write_vcdiff(std::uint64_t source_size,
                                        std::span<const DeltaChange> changes, PendingFile& file,
                                        std::uint32_t window_bytes = vcdiff_window_bytes) noexcept;

} // namespace veltharion
