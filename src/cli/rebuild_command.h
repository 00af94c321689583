// Edited pictures put back into the disc files:
//
//   veltharion-extract --rebuild DIR [--disc] PATH (--out PATH | --patch FILE | --list)
#pragma once

#include "messages.h"
#include "options.h"

namespace veltharion {

// Does what `options` (of Mode::rebuild) ask, its lines in `style`;
// returns exit_done or exit_failure (said on standard error).
[[nodiscard]] int rebuild_command(const Options& options, const MessageStyle& style);

} // namespace veltharion
