// Status codes and their report: what every layer returns, and the one
// routine that turns a failure into its console line.
#pragma once

#include <cstdint>
#include <string>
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

enum class MessageEncoding : std::uint8_t { shift_jis, utf8, euc_jp };
enum class MessageLanguage : std::uint8_t { japanese, english };

// How error lines read. The console of the program without arguments is
// Japanese in Shift_JIS and not detailed, byte for byte as it always was;
// the option mode's lines are detailed: a failure names the file it concerns
// and the system's reason.
struct MessageStyle {
    MessageLanguage language = MessageLanguage::japanese;
    MessageEncoding encoding = MessageEncoding::shift_jis;
    bool detailed = false;
};

// What a failure concerns beyond its code, for detailed lines: a disc file
// that could not be read, an output file that could not be written, the
// stream of a disc file that the scanner refused.
struct FailureDetail {
    std::string file;         // the file the failure concerns; empty: none known
    int error = 0;            // errno of the step that failed; 0: none
    bool overwritten = false; // an earlier file was written over and cut to zero length
    std::int64_t offset = -1; // where in `file` the refused stream begins; -1: none
    std::string input{};      // not written: `file` is this input of the run
};

// Where error lines go, and how they read: the console, or a report that
// shows them with the file they concern.
class MessageSink {
  public:
    explicit constexpr MessageSink(MessageEncoding encoding) : style_{.encoding = encoding} {}
    explicit constexpr MessageSink(MessageStyle style) : style_(style) {}
    virtual ~MessageSink() = default;
    MessageSink(const MessageSink&) = delete;
    MessageSink& operator=(const MessageSink&) = delete;

    [[nodiscard]] MessageEncoding encoding() const { return style_.encoding; }
    [[nodiscard]] MessageLanguage language() const { return style_.language; }
    [[nodiscard]] bool detailed() const { return style_.detailed; }
    [[nodiscard]] const MessageStyle& style() const { return style_; }
    // Part of the report of `code`: bytes of the error line, in order.
    virtual void error_text(std::int32_t code, std::string_view bytes) noexcept = 0;
    // Told before the text of a detailed line: the file the failure of
    // `code` concerns. The default does nothing with it.
    virtual void error_file(std::int32_t /*code*/, std::string_view /*file*/) noexcept {}

  protected:
    void set_encoding(MessageEncoding encoding) { style_.encoding = encoding; }

  private:
    MessageStyle style_;
};

// Error lines on standard output, in Shift_JIS unless set_console_encoding
// says otherwise: the program's console.
[[nodiscard]] MessageSink& console_messages();

// The encoding of console_messages() from here on: set once, at the start,
// for a terminal that reads another (UTF-8, EUC-JP).
void set_console_encoding(MessageEncoding encoding);

// Prints the message of a failure code through `sink` and returns -1;
// returns codes of -1 and above unchanged without printing. `name` fills the
// "%s".
std::int32_t errormes(MessageSink& sink, std::int32_t code, const char* name);
// The same, naming what `detail` tells when the sink's lines are detailed:
// the file (in place of `name`) and the system's reason, or the file and the
// offset of a refused stream with the operation `name` after them. A sink that is not
// detailed prints what errormes(sink, code, name) prints.
std::int32_t errormes(MessageSink& sink, std::int32_t code, const char* name,
                      const FailureDetail& detail);

// The words of a status code, as error lines say them (`message`: "file not
// found") or as reports explain them (`reason`: "the file cannot be found");
// in Japanese both are the console's text, in `encoding`. An unknown code is
// "error code N".
enum class StatusWords : std::uint8_t { message, reason };
[[nodiscard]] std::string status_words(std::int32_t code, StatusWords kind,
                                       MessageLanguage language,
                                       MessageEncoding encoding = MessageEncoding::utf8);

} // namespace veltharion

// errormes on the console.
std::int32_t errormes(std::int32_t code, const char* name);
