// errormes: turns a status code into its console message.
#include "console_text.h"
#include "messages.h"
#include "status.h"

#include <cstdio>

namespace veltharion {
namespace {

// What the message puts between its text and the line end: nothing (it
// takes no name), "> " and a path, or "in " and an operation name.
enum class Tail : std::uint8_t { none, path, operation };

struct Message {
    std::int32_t code;
    Tail tail;
    JapaneseText text;
};

// Shift_JIS bytes are split at character boundaries; each text ends in the
// ideographic full stop, 81 42.
constexpr Message messages[] = {
    // ドライブが無効です。 (the drive is invalid)
    {ERR_DRIVE,
     Tail::none,
     {"\x83\x68\x83\x89\x83\x43\x83\x75\x82\xAA\x96\xB3\x8C\xF8\x82\xC5\x82\xB7\x81\x42",
      u8"ドライブが無効です。"}},
    // ファイルが見つかりません。 (the file cannot be found)
    {ERR_NOFILE,
     Tail::path,
     {"\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC"
      "\x82\xB9\x82\xF1\x81\x42",
      u8"ファイルが見つかりません。"}},
    // このファイルは非対応です。 (this file is not supported)
    {ERR_UNSUPPORTED,
     Tail::path,
     {"\x82\xB1\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCD\x94\xF1\x91\xCE\x89\x9E"
      "\x82\xC5\x82\xB7\x81\x42",
      u8"このファイルは非対応です。"}},
    // 不正な引数が入力されました。 (an invalid argument was entered)
    {ERR_ARG,
     Tail::operation,
     {"\x95\x73\x90\xB3\x82\xC8\x88\xF8\x90\x94\x82\xAA\x93\xFC\x97\xCD\x82\xB3\x82\xEA"
      "\x82\xDC\x82\xB5\x82\xBD\x81\x42",
      u8"不正な引数が入力されました。"}},
    // メモリが確保できません。 (memory cannot be obtained)
    {ERR_MEMORY,
     Tail::operation,
     {"\x83\x81\x83\x82\x83\x8A\x82\xAA\x8A\x6D\x95\xDB\x82\xC5\x82\xAB\x82\xDC\x82\xB9"
      "\x82\xF1\x81\x42",
      u8"メモリが確保できません。"}},
    // 参照位置が正しくありません。 (the reference position is not correct)
    {ERR_REFERENCE,
     Tail::operation,
     {"\x8E\x51\x8F\xC6\x88\xCA\x92\x75\x82\xAA\x90\xB3\x82\xB5\x82\xAD\x82\xA0\x82\xE8"
      "\x82\xDC\x82\xB9\x82\xF1\x81\x42",
      u8"参照位置が正しくありません。"}},
    // データ領域を超えました。 (the data area was exceeded)
    {ERR_OVERRUN,
     Tail::operation,
     {"\x83\x66\x81\x5B\x83\x5E\x97\xCC\x88\xE6\x82\xF0\x92\xB4\x82\xA6\x82\xDC\x82\xB5"
      "\x82\xBD\x81\x42",
      u8"データ領域を超えました。"}},
    // ファイルの読み込みに失敗しました。 (reading the file failed)
    {ERR_READ,
     Tail::operation,
     {"\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9"
      "\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42",
      u8"ファイルの読み込みに失敗しました。"}},
    // ファイルの書き込みに失敗しました。 (writing the file failed)
    {ERR_WRITE,
     Tail::operation,
     {"\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9"
      "\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42",
      u8"ファイルの書き込みに失敗しました。"}},
};

constexpr const Message* find_message(std::int32_t code) {
    for (const Message& m : messages) {
        if (m.code == code) {
            return &m;
        }
    }
    return nullptr;
}

} // namespace

void StreamMessages::error_text(std::int32_t /*code*/, std::string_view bytes) noexcept {
    write_console_text(out_, bytes, encoding());
}

MessageSink& console_messages() {
    // Made once, never replaced: the program's console as it always was.
    static StreamMessages console(stdout, MessageEncoding::shift_jis);
    return console;
}

std::int32_t errormes(MessageSink& sink, std::int32_t code, const char* name) {
    if (code >= -1) {
        return code;
    }
    const auto put = [&](std::string_view bytes) { sink.error_text(code, bytes); };
    put("Error!  ");
    const Message* message = find_message(code);
    if (code > -200) {
        // User-input codes take no name; only ERR_DRIVE has a text.
        if (message != nullptr) {
            put(in_encoding(message->text, sink.encoding()));
            put("\n");
        }
        return -1;
    }
    if (name == nullptr) {
        return errormes(sink, ERR_ARG, "errormes");
    }
    if (message != nullptr) {
        put(in_encoding(message->text, sink.encoding()));
    }
    const bool path = message != nullptr && message->tail == Tail::path;
    put(path ? "> " : "in ");
    put(name);
    put("\n");
    return -1;
}

} // namespace veltharion

std::int32_t errormes(std::int32_t code, const char* name) {
    return veltharion::errormes(veltharion::console_messages(), code, name);
}
