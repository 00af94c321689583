// file_in: loads a disc file, or the part of it that fits, into the caller's buffer.
#include "file_in.h"

#include "folder_disc.h"

#include <cstdint>
#include <new>
#include <string>

namespace veltharion {

std::int32_t file_in(DiscSource& disc, MessageSink& messages, const char* name, std::uint8_t* dst,
                     std::uint8_t partial, std::uint32_t size, std::int32_t offset) {
    if (name == nullptr || dst == nullptr || size > static_cast<std::uint32_t>(INT32_MAX)) {
        return ERR_ARG;
    }
    try {
        // A negative offset cannot be positioned to, which leaves the file at its start.
        const std::uint64_t from = offset < 0 ? 0 : static_cast<std::uint64_t>(offset);
        const DiscRead got = disc.read(name, dst, size, from);
        switch (got.status) {
        case DiscStatus::not_found:
            return errormes(messages, ERR_NOFILE, disc.describe(name).c_str());
        case DiscStatus::open_error:
            // The old console called every file it could not open missing.
            if (!messages.detailed()) {
                return errormes(messages, ERR_NOFILE, disc.describe(name).c_str());
            }
            [[fallthrough]];
        case DiscStatus::read_error: {
            // A failed read is no short file: say so, naming the file like a failed open.
            const std::string file = disc.describe(name);
            return errormes(messages, ERR_READ, file.c_str(), FailureDetail{file, got.error});
        }
        case DiscStatus::ok:
            break;
        }
        if (partial != 0) {
            return static_cast<std::int32_t>(got.count);
        }
        return got.count == size ? 0 : ERR_READ;
    } catch (const std::bad_alloc&) {
        return errormes(messages, ERR_MEMORY, "file_in");
    }
}

} // namespace veltharion

std::int32_t file_in(const char* path, std::uint8_t* dst, std::uint8_t partial, std::uint32_t size,
                     std::int32_t offset) {
    veltharion::DriveDisc host{std::string()};
    return veltharion::file_in(host, veltharion::console_messages(), path, dst, partial, size,
                               offset);
}
