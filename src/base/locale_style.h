// The option mode's messages: language and encoding from the user's locale,
// unless --language or --encoding say otherwise.
#pragma once

#include "status.h"

#include <cstdio>
#include <optional>
#include <string>

namespace veltharion {

// What the locale says: the name of its messages category ("ja_JP.UTF-8",
// "C") and the codeset of its character type ("EUC-JP", "ANSI_X3.4-1968").
struct LocaleFacts {
    std::string messages;
    std::string codeset;
};

// Sets the program's locale from the environment (setlocale(LC_ALL, "")) and
// reads what it says. When the environment names a locale that the system
// lacks, the names in LC_ALL, LC_MESSAGES, LC_CTYPE and LANG are read as
// they are ("ja_JP.eucJP": Japanese, EUC-JP).
[[nodiscard]] LocaleFacts adopt_user_locale();

// The style of the option mode's lines: Japanese for a Japanese locale (its
// name begins with "ja"), in its codeset when that is UTF-8, EUC-JP or
// Shift_JIS / CP932 and in UTF-8 otherwise; English for any other locale.
// `language` and `encoding` override; an encoding given alone means
// Japanese in it, as --encoding always did. The lines are detailed.
[[nodiscard]] MessageStyle choose_style(const LocaleFacts& locale,
                                        std::optional<MessageLanguage> language,
                                        std::optional<MessageEncoding> encoding);

// The encoding of the terminal on `out` for the program without arguments:
// UTF-8 or EUC-JP when `out` is a terminal whose locale's codeset
// is one of them (LC_CTYPE from the environment, read for this alone and
// set back; a locale the system lacks, read from its name). None for
// anything else: a file, a pipe, another codeset, and Windows, whose console
// windows take UTF-16.
[[nodiscard]] std::optional<MessageEncoding> terminal_encoding(std::FILE* out);

// The encoding a codeset name stands for ("UTF-8", "utf8", "eucJP",
// "SJIS", "CP932" ...), or none.
[[nodiscard]] std::optional<MessageEncoding> encoding_of_codeset(const std::string& codeset);

} // namespace veltharion
