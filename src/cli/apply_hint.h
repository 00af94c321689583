// What --apply says when the image it was given is a cue sheet: the patch
// is for the image file the sheet names. The page says it too.
#pragma once

#include "disc_host.h"
#include "iso_sectors.h"
#include "messages.h"

#include <cstdint>
#include <string>

namespace veltharion {

// The line for `image` (`size` bytes, at `path` on `host`) when it reads as
// a cue sheet; empty otherwise.
[[nodiscard]] std::string cue_sheet_hint(ByteSource& image, std::uint64_t size, DiscHost& host,
                                         const std::string& path, const MessageStyle& style);

} // namespace veltharion
