// Status codes and the error reporter.
#pragma once

#include <cstdint>

// Status codes. 0 is success, -1 a failure already reported on the console,
// -2 and below an error code not yet reported. Families by hundreds:
// -1xx user input, -2xx disc files, -5xx arguments/memory/compressed data,
// -6xx file input and output.
inline constexpr std::int32_t ERR_DRIVE = -105;
inline constexpr std::int32_t ERR_NOFILE = -201;
inline constexpr std::int32_t ERR_UNSUPPORTED = -202;
inline constexpr std::int32_t ERR_ARG = -501;
inline constexpr std::int32_t ERR_MEMORY = -503;
inline constexpr std::int32_t ERR_REFERENCE = -504;
inline constexpr std::int32_t ERR_OVERRUN = -505;
inline constexpr std::int32_t ERR_READ = -601;
inline constexpr std::int32_t ERR_WRITE = -602;

// Prints the message of a failure code on stdout and returns -1; returns
// codes of -1 and above unchanged without printing. `name` fills the "%s".
std::int32_t errormes(std::int32_t code, const char* name);
