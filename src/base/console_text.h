// Console text as it leaves the program. On Windows, when the stream is a
// console window, the text goes as UTF-16 (WriteConsoleW), so that the
// Japanese reads correctly whatever the console's code page; anything else
// (a file, a pipe, every stream on other systems) gets the bytes themselves.
#pragma once

#include "status.h"

#include <cstdio>
#include <string_view>

namespace veltharion {

// `bytes` are in `encoding` (ASCII and UTF-8 paths read the same in both).
void write_console_text(std::FILE* out, std::string_view bytes, MessageEncoding encoding) noexcept;

} // namespace veltharion
