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

// Where errormes's lines go: standard output, unless a sink is installed
// (the --list report collects them to show with the file they concern).
class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // Part of the report of `code`: bytes errormes would have printed.
    virtual void error_text(std::int32_t code, std::string_view bytes) noexcept = 0;
};

// Installs `sink` until the guard goes out of scope.
class ScopedMessageSink {
  public:
    explicit ScopedMessageSink(MessageSink& sink);
    ~ScopedMessageSink();
    ScopedMessageSink(const ScopedMessageSink&) = delete;
    ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;

  private:
    MessageSink* previous_;
};

} // namespace veltharion
