// A disc file copied out as it is, a piece at a time: for --copy-out, and
// for the files a folder rebuild leaves as they are.
#pragma once

#include "disc.h"
#include "pending_file.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace veltharion {

// The largest disc file copied: far past any file of the game's disc.
inline constexpr std::uint64_t disc_copy_limit = std::uint64_t{4} << 30;

enum class CopyResult : std::uint8_t { copied, not_found, read_failed, too_large, write_failed };

struct DiscCopy {
    CopyResult result = CopyResult::copied;
    std::uint64_t bytes = 0;
    int error = 0; // the system's error of a failed read or write, when known
};

// Every byte of the disc file `name` into `out` (not committed).
[[nodiscard]] DiscCopy copy_disc_file(DiscSource& disc, std::string_view name, PendingFile& out);

} // namespace veltharion
