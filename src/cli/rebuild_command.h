// Edited pictures put back into the disc files:
//
//   veltharion-extract --rebuild DIR --disc PATH (--out PATH | --patch FILE | --list)
#pragma once

namespace veltharion {

// Whether the command line asks for a rebuild (--rebuild anywhere in it).
[[nodiscard]] bool is_rebuild_command(int argc, const char* const* argv);

// Does it; returns the exit status: 0, 1 for a failure (said on standard
// error), 2 for a usage error.
[[nodiscard]] int rebuild_command(int argc, const char* const* argv);

} // namespace veltharion
