// The Japanese texts of the console, held in both encodings it may use.
//
// Every Japanese text is held twice: as the Shift_JIS (code page 932) bytes
// the console has always received, and as UTF-8 for terminals that expect it.
#pragma once

#include "status.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace veltharion {

struct JapaneseText {
    std::string_view shift_jis;
    std::u8string_view utf8;
};

// The bytes of `text` in `encoding`, written out as they are.
[[nodiscard]] inline std::string_view in_encoding(const JapaneseText& text,
                                                  MessageEncoding encoding) {
    if (encoding == MessageEncoding::utf8) {
        return {reinterpret_cast<const char*>(text.utf8.data()), text.utf8.size()};
    }
    return text.shift_jis;
}

// Error lines written to a stream as they come, in the given encoding.
class StreamMessages final : public MessageSink {
  public:
    StreamMessages(std::FILE* out, MessageEncoding encoding) : MessageSink(encoding), out_(out) {}
    void error_text(std::int32_t code, std::string_view bytes) noexcept override;

  private:
    std::FILE* out_;
};

} // namespace veltharion
