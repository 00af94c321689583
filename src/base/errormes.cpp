// errormes: turns a status code into its console message.
#include "console_text.h"
#include "messages.h"
#include "status.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif
#include <locale.h>

namespace veltharion {
namespace {

// What the message puts between its text and the line end: nothing (it
// takes no name), "> " and a path, or "in " and an operation name.
enum class Tail : std::uint8_t { none, path, operation };

struct Message {
    std::int32_t code;
    Tail tail;
    JapaneseText text;
    std::string_view english;
    std::string_view reason; // the Japanese text's plain English words, for reports
};

// Shift_JIS bytes are split at character boundaries; each text ends in the
// ideographic full stop, 81 42.
constexpr Message messages[] = {
    // ドライブが無効です。 (the drive is invalid)
    {ERR_DRIVE,
     Tail::none,
     {"\x83\x68\x83\x89\x83\x43\x83\x75\x82\xAA\x96\xB3\x8C\xF8\x82\xC5\x82\xB7\x81\x42",
      u8"ドライブが無効です。"},
     "not a drive letter",
     "the drive is invalid"},
    // ファイルが見つかりません。 (the file cannot be found)
    {ERR_NOFILE,
     Tail::path,
     {"\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC"
      "\x82\xB9\x82\xF1\x81\x42",
      u8"ファイルが見つかりません。"},
     "file not found",
     "the file cannot be found"},
    // このファイルは非対応です。 (this file is not supported)
    {ERR_UNSUPPORTED,
     Tail::path,
     {"\x82\xB1\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCD\x94\xF1\x91\xCE\x89\x9E"
      "\x82\xC5\x82\xB7\x81\x42",
      u8"このファイルは非対応です。"},
     "this file is not supported",
     "this file is not supported"},
    // 不正な引数が入力されました。 (an invalid argument was entered)
    {ERR_ARG,
     Tail::operation,
     {"\x95\x73\x90\xB3\x82\xC8\x88\xF8\x90\x94\x82\xAA\x93\xFC\x97\xCD\x82\xB3\x82\xEA"
      "\x82\xDC\x82\xB5\x82\xBD\x81\x42",
      u8"不正な引数が入力されました。"},
     "invalid argument",
     "an invalid argument was entered"},
    // メモリが確保できません。 (memory cannot be obtained)
    {ERR_MEMORY,
     Tail::operation,
     {"\x83\x81\x83\x82\x83\x8A\x82\xAA\x8A\x6D\x95\xDB\x82\xC5\x82\xAB\x82\xDC\x82\xB9"
      "\x82\xF1\x81\x42",
      u8"メモリが確保できません。"},
     "out of memory",
     "memory cannot be obtained"},
    // 参照位置が正しくありません。 (the reference position is not correct)
    {ERR_REFERENCE,
     Tail::operation,
     {"\x8E\x51\x8F\xC6\x88\xCA\x92\x75\x82\xAA\x90\xB3\x82\xB5\x82\xAD\x82\xA0\x82\xE8"
      "\x82\xDC\x82\xB9\x82\xF1\x81\x42",
      u8"参照位置が正しくありません。"},
     "bad back-reference in compressed data",
     "the reference position is not correct"},
    // データ領域を超えました。 (the data area was exceeded)
    {ERR_OVERRUN,
     Tail::operation,
     {"\x83\x66\x81\x5B\x83\x5E\x97\xCC\x88\xE6\x82\xF0\x92\xB4\x82\xA6\x82\xDC\x82\xB5"
      "\x82\xBD\x81\x42",
      u8"データ領域を超えました。"},
     "compressed data runs past its end",
     "the data area was exceeded"},
    // ファイルの読み込みに失敗しました。 (reading the file failed)
    {ERR_READ,
     Tail::operation,
     {"\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9"
      "\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42",
      u8"ファイルの読み込みに失敗しました。"},
     "cannot read the file",
     "reading the file failed"},
    // ファイルの書き込みに失敗しました。 (writing the file failed)
    {ERR_WRITE,
     Tail::operation,
     {"\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9"
      "\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42",
      u8"ファイルの書き込みに失敗しました。"},
     "cannot write the file",
     "writing the file failed"},
};

constexpr const Message* find_message(std::int32_t code) {
    for (const Message& m : messages) {
        if (m.code == code) {
            return &m;
        }
    }
    return nullptr;
}

// After the reason of a write in place that failed.
constexpr MessageText overwritten_text = {
    {{}, u8"（元のファイルは上書きされ、不完全です。長さ0に切り詰めました）"},
    "; the old file was overwritten and is incomplete, cut to zero length"};

// After a file that was not written because it is an input of the run.
constexpr MessageText is_input_text = {{{}, u8"（入力の %s です。そのままにしました）"},
                                       "; it is the input %s, left as it was"};

std::string is_input(const FailureDetail& detail, const MessageStyle& style) {
    std::string text = in_style(is_input_text, style);
    text.replace(text.find("%s"), 2, detail.input);
    return text;
}

// Where in the file a refused stream begins, after the file's name; the
// operation follows, as in the console's lines ("in check_prs").
constexpr MessageText at_offset_text = {{{}, u8"（オフセット %s）"}, " at offset %s "};

std::string at_offset(const FailureDetail& detail, const MessageStyle& style) {
    std::string text = in_style(at_offset_text, style);
    text.replace(text.find("%s"), 2, std::to_string(detail.offset));
    return text;
}

// After a path that failed: the note on Windows' length limit, if any.
void put_long_path_note(MessageSink& sink, std::int32_t code, std::string_view path) {
    if (const std::string note = long_path_note(path, sink.style()); !note.empty()) {
        sink.error_text(code, note);
    }
}

// The old console lines, and those of the option mode's Japanese that name
// no file.
std::int32_t plain_line(MessageSink& sink, std::int32_t code, const char* name,
                        const Message* message) {
    const auto put = [&](std::string_view bytes) { sink.error_text(code, bytes); };
    std::string storage;
    put("Error!  ");
    if (code > -200) {
        // User-input codes take no name; only ERR_DRIVE has a text.
        if (message != nullptr) {
            put(in_encoding(message->text, sink.encoding(), storage));
            put("\n");
        } else if (sink.detailed()) {
            put("error code " + std::to_string(code) + "\n");
        }
        return -1;
    }
    if (message != nullptr) {
        put(in_encoding(message->text, sink.encoding(), storage));
    }
    const bool path = message != nullptr && message->tail == Tail::path;
    if (path && sink.detailed()) {
        sink.error_file(code, name);
    }
    put(path ? "> " : "in ");
    put(name);
    if (path && sink.detailed()) {
        put_long_path_note(sink, code, name);
    }
    put("\n");
    return -1;
}

// The option mode's English lines: "Error: TEXT", "Error: TEXT: PATH",
// "Error: TEXT (in OPERATION)", "Error: TEXT: FILE: REASON", "Error: TEXT:
// FILE at offset N (in OPERATION)".
std::int32_t english_line(MessageSink& sink, std::int32_t code, const char* name,
                          const Message* message, const FailureDetail* detail) {
    const auto put = [&](std::string_view bytes) { sink.error_text(code, bytes); };
    const std::string text =
        message != nullptr ? std::string(message->english) : "error code " + std::to_string(code);
    put("Error: ");
    put(text);
    if (detail != nullptr) {
        sink.error_file(code, detail->file);
        put(": ");
        put(detail->file);
        if (detail->offset >= 0) {
            put(at_offset(*detail, sink.style()));
            put("(in ");
            put(name);
            put(")");
        }
        if (detail->error != 0) {
            put(": ");
            put(reason_text(detail->error, sink.style()));
        }
        put_long_path_note(sink, code, detail->file);
        if (detail->overwritten) {
            put(overwritten_text.english);
        }
        if (!detail->input.empty()) {
            put(is_input(*detail, sink.style()));
        }
    } else if (code <= -200) {
        if (message != nullptr && message->tail == Tail::path) {
            sink.error_file(code, name);
            put(": ");
            put(name);
            put_long_path_note(sink, code, name);
        } else {
            put(" (in ");
            put(name);
            put(")");
        }
    }
    put("\n");
    return -1;
}

std::int32_t report(MessageSink& sink, std::int32_t code, const char* name,
                    const FailureDetail* detail) {
    if (code >= -1) {
        return code;
    }
    if (code <= -200 && name == nullptr) {
        // The old console printed the prefix before it looked at the name.
        if (!sink.detailed()) {
            sink.error_text(code, "Error!  ");
        }
        return report(sink, ERR_ARG, "errormes", nullptr);
    }
    const Message* message = find_message(code);
    if (!sink.detailed() || detail == nullptr || detail->file.empty()) {
        detail = nullptr;
    }
    if (sink.detailed() && sink.language() == MessageLanguage::english) {
        return english_line(sink, code, name, message, detail);
    }
    if (detail == nullptr) {
        return plain_line(sink, code, name, message);
    }
    const auto put = [&](std::string_view bytes) { sink.error_text(code, bytes); };
    sink.error_file(code, detail->file);
    put("Error!  ");
    if (message != nullptr) {
        put(in_encoding(message->text, sink.encoding()));
    }
    put("> ");
    put(detail->file);
    if (detail->offset >= 0) {
        put(at_offset(*detail, sink.style()));
        put("in ");
        put(name);
    }
    if (detail->error != 0) {
        put(": ");
        put(reason_text(detail->error, sink.style()));
    }
    put_long_path_note(sink, code, detail->file);
    if (detail->overwritten) {
        put(in_style(overwritten_text, sink.style()));
    }
    if (!detail->input.empty()) {
        put(is_input(*detail, sink.style()));
    }
    put("\n");
    return -1;
}

} // namespace

std::string_view in_encoding(const JapaneseText& text, MessageEncoding encoding,
                             std::string& storage) {
    const std::string_view utf8(reinterpret_cast<const char*>(text.utf8.data()), text.utf8.size());
    if (encoding == MessageEncoding::shift_jis && !text.shift_jis.empty()) {
        return text.shift_jis;
    }
    if (encoding == MessageEncoding::utf8) {
        return utf8;
    }
    try {
        storage = from_utf8(utf8, encoding);
    } catch (const std::bad_alloc&) {
        // Out of memory (an EUC-JP terminal's old console): the text in
        // UTF-8 rather than none.
        return utf8;
    }
    return storage;
}

std::string in_encoding(const JapaneseText& text, MessageEncoding encoding) {
    std::string storage;
    return std::string(in_encoding(text, encoding, storage));
}

std::string_view in_style(const MessageText& text, const MessageStyle& style,
                          std::string& storage) {
    if (style.language == MessageLanguage::english) {
        return text.english;
    }
    return in_encoding(text.japanese, style.encoding, storage);
}

std::string in_style(const MessageText& text, const MessageStyle& style) {
    std::string storage;
    return std::string(in_style(text, style, storage));
}

#ifdef _WIN32

namespace {

// The system error behind the errno values the file layer gives; 0 for
// those without one.
DWORD system_error_of(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    default:
        return 0;
    }
}

// The system's text for `code` in `language`, without its line end (and,
// in English, its full stop), in `encoding`; empty when there is none.
std::string system_text(DWORD code, LANGID language, MessageEncoding encoding) {
    wchar_t* text = nullptr;
    const DWORD units = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (units == 0 || text == nullptr) {
        return {};
    }
    std::wstring wide(text, units);
    ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
        wide.pop_back();
    }
    if (!wide.empty() && wide.back() == L'.') {
        wide.pop_back();
    }
    const UINT page = encoding == MessageEncoding::utf8     ? CP_UTF8
                      : encoding == MessageEncoding::euc_jp ? 20932
                                                            : 932;
    const int size = static_cast<int>(wide.size());
    const int bytes =
        ::WideCharToMultiByte(page, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return {};
    }
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(page, 0, wide.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

} // namespace

#endif

std::string reason_text(int error, const MessageStyle& style) {
#ifdef _WIN32
    // The system's words (the C runtime's are English whatever the UI
    // language): in English for an English line, else in the user's
    // language; the C runtime's where the system has none.
    try {
        if (const DWORD code = system_error_of(error); code != 0) {
            const LANGID language = style.language == MessageLanguage::english
                                        ? MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)
                                        : LANGID{0};
            std::string text = system_text(code, language, style.encoding);
            if (!text.empty()) {
                return text;
            }
        }
    } catch (...) {
    }
    return std::strerror(error);
#else
    if (style.language == MessageLanguage::english) {
        // Made once: the C locale's words whatever the user's locale says.
        static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
        if (c_locale != nullptr) {
            return ::strerror_l(error, c_locale);
        }
    }
    return std::strerror(error);
#endif
}

std::string english_reason(int error) {
    return reason_text(error, MessageStyle{.language = MessageLanguage::english});
}

#ifdef _WIN32

namespace {

// Around the length of a path too long for Windows.
constexpr MessageText long_path_before = {{{}, u8"（このパスは "}, " (the path is "};
constexpr MessageText long_path_after = {
    {{},
     u8" 文字です。260 文字以上のパスは、Windows の LongPathsEnabled "
     u8"設定がオンのときだけ使えます）"},
    " characters long: Windows takes paths of 260 characters or more only when its "
    "LongPathsEnabled setting is on)"};

// Whether Windows lets paths of MAX_PATH characters or more through
// (off by default; the manifest alone is not enough).
bool long_paths_enabled() {
    DWORD value = 0;
    DWORD size = sizeof value;
    return ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\FileSystem",
                          L"LongPathsEnabled", RRF_RT_REG_DWORD, nullptr, &value,
                          &size) == ERROR_SUCCESS &&
           value != 0;
}

// The length in UTF-16 units of the full path Windows makes of `path`.
std::size_t full_path_length(std::string_view path) {
    const int size = static_cast<int>(path.size());
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, path.data(), size, nullptr, 0);
    if (units <= 0) {
        return path.size();
    }
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, path.data(), size, wide.data(), units);
    const DWORD full = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    // The size asked for counts the ending zero.
    return full > 0 ? full - 1 : wide.size();
}

} // namespace

std::string long_path_note(std::string_view path, const MessageStyle& style) {
    try {
        const std::size_t length = full_path_length(path);
        if (length < MAX_PATH || long_paths_enabled()) {
            return {};
        }
        return in_style(long_path_before, style) + std::to_string(length) +
               in_style(long_path_after, style);
    } catch (...) {
        return {};
    }
}

#else

std::string long_path_note(std::string_view /*path*/, const MessageStyle& /*style*/) {
    return {};
}

#endif

namespace {
int first_stdout_error = 0;
} // namespace

void console_write(std::FILE* out, std::string_view bytes, MessageEncoding encoding) noexcept {
    if (bytes.empty()) {
        return;
    }
    // A console window takes the text as UTF-16; files and pipes the bytes,
    // in the run's encoding.
    if (write_to_console_window(out, bytes, encoding)) {
        return;
    }
    std::string storage;
    const std::string_view text = redirected_bytes(bytes, encoding, storage);
    const int before = errno;
    errno = 0;
    const std::size_t wrote = std::fwrite(text.data(), 1, text.size(), out);
    if (out == stdout && first_stdout_error == 0 && (wrote != text.size() || std::ferror(out))) {
        first_stdout_error = errno != 0 ? errno : EIO;
    }
    errno = before;
}

void console_flush(std::FILE* out) noexcept {
    const int before = errno;
    errno = 0;
    if (std::fflush(out) != 0 && out == stdout && first_stdout_error == 0) {
        first_stdout_error = errno != 0 ? errno : EIO;
    }
    errno = before;
}

int stdout_write_error() noexcept {
    return first_stdout_error;
}

void StreamMessages::error_text(std::int32_t /*code*/, std::string_view bytes) noexcept {
    console_write(out_, bytes, encoding());
}

namespace {

StreamMessages& the_console() {
    // Made once, never replaced: the program's console as it always was.
    static StreamMessages console(stdout, MessageEncoding::shift_jis);
    return console;
}

} // namespace

MessageSink& console_messages() {
    return the_console();
}

void set_console_encoding(MessageEncoding encoding) {
    the_console().set_encoding(encoding);
}

std::int32_t errormes(MessageSink& sink, std::int32_t code, const char* name) {
    return report(sink, code, name, nullptr);
}

std::int32_t errormes(MessageSink& sink, std::int32_t code, const char* name,
                      const FailureDetail& detail) {
    return report(sink, code, name, &detail);
}

std::string status_words(std::int32_t code, StatusWords kind, MessageLanguage language,
                         MessageEncoding encoding) {
    const Message* message = find_message(code);
    if (message == nullptr) {
        return "error code " + std::to_string(code);
    }
    if (language == MessageLanguage::japanese) {
        return in_encoding(message->text, encoding);
    }
    return std::string(kind == StatusWords::message ? message->english : message->reason);
}

} // namespace veltharion

std::int32_t errormes(std::int32_t code, const char* name) {
    return veltharion::errormes(veltharion::console_messages(), code, name);
}
