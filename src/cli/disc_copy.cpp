/*
 * Copies a disc file into a pending output piece by piece, adding each count to `copy.bytes`,
 * which is also the next read's offset.
 */
#include "disc_copy.h"

#include <vector>

namespace veltharion {

DiscCopy copy_disc_file(DiscSource& disc, std::string_view name, PendingFile& out) {
    constexpr std::uint32_t chunk = 1u << 20;
    std::vector<std::uint8_t> buffer(chunk);
    DiscCopy copy;
    for (;;) {
        const DiscRead got = disc.read(name, buffer.data(), chunk, copy.bytes);
        if (got.status == DiscStatus::not_found) {
            copy.result = CopyResult::not_found;
            return copy;
        }
        if (got.status != DiscStatus::ok) {
            copy.result = CopyResult::read_failed;
            copy.error = got.error;
            return copy;
        }
        if (got.count > 0 && !out.write(buffer.data(), got.count)) {
            copy.result = CopyResult::write_failed;
            copy.error = out.error();
            return copy;
        }
        copy.bytes += got.count;
        // A short read is the end: a file of exactly 1 MiB takes a second read, which gives 0
        // bytes and writes nothing.
        if (got.count < chunk) {
            return copy;
        }
        // 4 GiB is 4,096 full chunks, so a file of exactly that size is refused too.
        if (copy.bytes >= disc_copy_limit) {
            copy.result = CopyResult::too_large;
            return copy;
        }
    }
}

} // namespace veltharion
