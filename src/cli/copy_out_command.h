// Disc files copied out as they are, for modders who work on the files:
//
//   veltharion-extract --copy-out NAME[,NAME...] DISC -o DIR
#pragma once

#include "messages.h"
#include "options.h"

namespace veltharion {

// Does what `options` (of Mode::copy_out) ask, its failures said in
// `style`; returns exit_done or exit_failure.
[[nodiscard]] int copy_out_command(const Options& options, const MessageStyle& style);

} // namespace veltharion
