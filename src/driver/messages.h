// The Japanese texts of the console, and the encoding they are written in.
//
// Every Japanese text is held twice: as the Shift_JIS (code page 932) bytes
// the console has always received, and as UTF-8 for terminals that expect it.
// Shift_JIS is the default; the program switches before printing anything.
#pragma once

#include <cstdint>
#include <string_view>

namespace veltharion {

struct JapaneseText {
    std::string_view shift_jis;
    std::u8string_view utf8;
};

enum class MessageEncoding : std::uint8_t { shift_jis, utf8 };

void set_message_encoding(MessageEncoding encoding);
[[nodiscard]] MessageEncoding message_encoding();

// The bytes of `text` in the current encoding, written out as they are.
[[nodiscard]] std::string_view in_message_encoding(const JapaneseText& text);

} // namespace veltharion
