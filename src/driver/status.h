// Status codes and their report: what every layer returns, and the one
// routine that turns a failure into its console line.
#pragma once

#include <cstdint>
#include <string_view>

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

namespace veltharion {

enum class MessageEncoding : std::uint8_t { shift_jis, utf8 };

// Where error lines go, and in which encoding their Japanese is written:
// the console, or a report that shows them with the file they concern.
class MessageSink {
  public:
    explicit constexpr MessageSink(MessageEncoding encoding) : encoding_(encoding) {}
    virtual ~MessageSink() = default;
    MessageSink(const MessageSink&) = delete;
    MessageSink& operator=(const MessageSink&) = delete;

    [[nodiscard]] MessageEncoding encoding() const { return encoding_; }
    // Part of the report of `code`: bytes of the error line, in order.
    virtual void error_text(std::int32_t code, std::string_view bytes) noexcept = 0;

  private:
    MessageEncoding encoding_;
};

// Error lines on standard output, in Shift_JIS: the program's console.
[[nodiscard]] MessageSink& console_messages();

// Prints the message of a failure code through `sink` and returns -1;
// returns codes of -1 and above unchanged without printing. `name` fills the
// "%s".
std::int32_t errormes(MessageSink& sink, std::int32_t code, const char* name);

} // namespace veltharion

// errormes on the console.
std::int32_t errormes(std::int32_t code, const char* name);
