// Console text as it leaves the program. On Windows, when the stream is a
// console window, the text goes as UTF-16 (WriteConsoleW), so that the
// Japanese reads correctly whatever the console's code page; anything else
// (a file, a pipe, every stream on other systems) gets the bytes themselves,
// except that on Windows the option mode's lines, made in UTF-8 as the
// names in them are, are put into the run's encoding first.
#pragma once

#include "status.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace veltharion {

// `bytes` are in `encoding` (ASCII and UTF-8 paths read the same in both).
void write_console_text(std::FILE* out, std::string_view bytes, MessageEncoding encoding) noexcept;

// When `out` is a console window (Windows only), writes `bytes`, which are
// in `encoding`, to it as UTF-16 and returns true; else writes nothing and
// returns false.
[[nodiscard]] bool write_to_console_window(std::FILE* out, std::string_view bytes,
                                           MessageEncoding encoding) noexcept;

// The encoding of a run's lines in files and pipes on Windows, where its
// lines are made in UTF-8: from here on, UTF-8 bytes written through
// write_console_text or console_write to anything but a console window are
// written in `encoding`, a character it lacks as '?'. Not set, and on
// other systems, bytes are written as they are.
void set_redirected_encoding(MessageEncoding encoding) noexcept;

// `bytes` (in `encoding`) as a file or a pipe gets them: the text itself, or
// converted into `storage` (see set_redirected_encoding).
[[nodiscard]] std::string_view redirected_bytes(std::string_view bytes, MessageEncoding encoding,
                                                std::string& storage) noexcept;

} // namespace veltharion
