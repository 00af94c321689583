// Single compressed streams from the command line, for modders working on
// other files too:
//
//   veltharion-extract --compress FILE -o OUT [--fit BYTES]
//   veltharion-extract --decompress FILE -o OUT [--offset N]
#pragma once

namespace veltharion {

// Whether the command line asks for a stream command (--compress or
// --decompress anywhere in it).
[[nodiscard]] bool is_stream_command(int argc, const char* const* argv);

// Does it; returns the exit status: 0, 1 for a failure (said on standard
// error), 2 for a usage error.
[[nodiscard]] int stream_command(int argc, const char* const* argv);

} // namespace veltharion
