// The file reader: a disc file, or the part of it that fits, loaded into the
// caller's buffer.
#pragma once

#include "disc.h"
#include "status.h"

#include <cstdint>

namespace veltharion {

// Loads up to `size` bytes of the disc file `name` from `offset` into `dst`.
// With `partial` set returns the count delivered; otherwise 0 or ERR_READ. A
// file that cannot be opened or read is reported through `messages`
// (ERR_NOFILE, ERR_READ, naming it as `disc` describes it) and gives -1.
[[nodiscard]] std::int32_t file_in(DiscSource& disc, MessageSink& messages, const char* name,
                                   std::uint8_t* dst, std::uint8_t partial, std::uint32_t size,
                                   std::int32_t offset);

} // namespace veltharion

// file_in on the host's files: `path` as given, a drive-root path
// ("Q:\STAFFA.DAT") leading to its drive's folder; reports on the console.
[[nodiscard]] std::int32_t file_in(const char* path, std::uint8_t* dst, std::uint8_t partial,
                                   std::uint32_t size, std::int32_t offset);
