// The texts of the console, in the languages and encodings it may use.
//
// Every Japanese text is held twice: as the Shift_JIS (code page 932) bytes
// the console has always received, and as UTF-8, from which other encodings
// (EUC-JP) are made with iconv. The option mode has English texts beside
// them.
#pragma once

#include "status.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace veltharion {

struct JapaneseText {
    std::string_view shift_jis;
    std::u8string_view utf8;
};

// A text in both languages.
struct MessageText {
    JapaneseText japanese;
    std::string_view english; // ASCII
};

// UTF-8 bytes in `encoding`; what iconv cannot convert stays as it was.
[[nodiscard]] std::string from_utf8(std::string_view utf8, MessageEncoding encoding);

// The bytes of `text` in `encoding`, written out as they are: the text
// itself when it is held so (nothing is allocated: the old console runs
// where memory may be short), else converted into `storage`.
[[nodiscard]] std::string_view in_encoding(const JapaneseText& text, MessageEncoding encoding,
                                           std::string& storage);
[[nodiscard]] std::string in_encoding(const JapaneseText& text, MessageEncoding encoding);

// The bytes of `text` in the language and encoding of `style`, likewise.
[[nodiscard]] std::string_view in_style(const MessageText& text, const MessageStyle& style,
                                        std::string& storage);
[[nodiscard]] std::string in_style(const MessageText& text, const MessageStyle& style);

// The system's reason for the errno value `error`, for a line in `style`:
// the C locale's words in English, the user's locale's otherwise (on
// Windows the system's messages, FormatMessageW, in English or the user's
// language), in the line's encoding.
[[nodiscard]] std::string reason_text(int error, const MessageStyle& style);
// reason_text for the English lines of the commands' own failures.
[[nodiscard]] std::string english_reason(int error);

// For a line about a failure on `path`, on Windows: " (the path is N
// characters long ...)", naming the LongPathsEnabled setting, when the full
// path is too long for a Windows whose setting is off and it is off; empty
// otherwise, and on every other system.
[[nodiscard]] std::string long_path_note(std::string_view path, const MessageStyle& style);

// Every byte of the option mode's console goes out here (a host whose
// console wants other calls hooks in here). The first failure on standard
// output is remembered with its errno value.
void console_write(std::FILE* out, std::string_view bytes,
                   MessageEncoding encoding = MessageEncoding::utf8) noexcept;

// fflush, remembering a failure on standard output as console_write does.
void console_flush(std::FILE* out) noexcept;

// The errno value of the first failed console_write to standard output; 0
// when none failed.
[[nodiscard]] int stdout_write_error() noexcept;

// Error lines written to a stream as they come, in the given style.
class StreamMessages final : public MessageSink {
  public:
    StreamMessages(std::FILE* out, MessageEncoding encoding) : MessageSink(encoding), out_(out) {}
    StreamMessages(std::FILE* out, MessageStyle style) : MessageSink(style), out_(out) {}
    void error_text(std::int32_t code, std::string_view bytes) noexcept override;
    using MessageSink::set_encoding;

  private:
    std::FILE* out_;
};

} // namespace veltharion
