// Single compressed streams from the command line, for modders working on
// other files too:
//
//   veltharion-extract --compress FILE -o OUT [--fit BYTES]
//   veltharion-extract --decompress FILE -o OUT [--offset N]
#pragma once

#include "messages.h"
#include "options.h"

namespace veltharion {

// Does what `options` (of Mode::compress or Mode::decompress) ask, its
// failures said in `style`; returns exit_done or exit_failure.
[[nodiscard]] int stream_command(const Options& options, const MessageStyle& style);

} // namespace veltharion
