// What the modes say: their own texts in the user's style, the program's
// refusals on standard error, and their lines on standard output, all
// through the console (which remembers a failed standard output).
#pragma once

#include "host_file.h"
#include "messages.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace veltharion {

// `text` in the language and encoding of `style`, each "%s" replaced by the
// next of `pieces` (paths and numbers, put in as they are).
[[nodiscard]] std::string words(const MessageText& text, const MessageStyle& style,
                                std::initializer_list<std::string_view> pieces = {});

// Why the file that `shown` names could not be opened for reading: the
// system's reason, or that it is a folder or no regular file; "SHOWN: WHY".
[[nodiscard]] std::string not_opened(std::string_view shown, const OpenFailure& failure,
                                     const MessageStyle& style);

// A failure of the program's own, not a run's: "veltharion-extract: LINE"
// on standard error after what standard output holds so far. Returns
// exit_failure.
int fail(const MessageStyle& style, std::string_view line);

// `text` for `out` (standard output or error), in the encoding of `style`.
void put(std::FILE* out, std::string_view text, const MessageStyle& style);

} // namespace veltharion
