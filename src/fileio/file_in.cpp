// file_in: loads a disc file, or the part of it that fits, into the caller's buffer.
#include "fileio.h"

#include "disc.h"
#include "driver.h"

#include <cstdint>
#include <string>

std::int32_t file_in(const char* path, std::uint8_t* dst, std::uint8_t partial, std::uint32_t size,
                     std::int32_t offset) {
    if (path == nullptr || dst == nullptr || size > static_cast<std::uint32_t>(INT32_MAX)) {
        return ERR_ARG;
    }
    veltharion::DiscSource& disc = veltharion::current_disc_source();
    // A negative offset cannot be positioned to, which leaves the file at its start.
    const std::uint64_t from = offset < 0 ? 0 : static_cast<std::uint64_t>(offset);
    const veltharion::DiscRead got = disc.read(path, dst, size, from);
    switch (got.status) {
    case veltharion::DiscStatus::not_found:
        return errormes(ERR_NOFILE, disc.describe(path).c_str());
    case veltharion::DiscStatus::read_error:
        // A failed read is no short file: say so, naming the file like a failed open.
        return errormes(ERR_READ, disc.describe(path).c_str());
    case veltharion::DiscStatus::ok:
        break;
    }
    if (partial != 0) {
        return static_cast<std::int32_t>(got.count);
    }
    return got.count == size ? 0 : ERR_READ;
}
