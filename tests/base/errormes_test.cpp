// errormes: the console bytes of every kind of report, in Shift_JIS and UTF-8;
// the option mode's detailed lines and the locale table that chooses them.
#include "env_guard.h"
#include "iconv_text.h"
#include "locale_style.h"
#include "messages.h"
#include "status.h"
#include "stdout_capture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using veltharion::MessageEncoding;
using veltharion::test::from_utf8;
using veltharion::test::StdoutCapture;

struct Report {
    std::int32_t code; // numbers, not the ERR_ names, so the names' values are checked too
    const char* name;
    std::int32_t result;
    const char* console; // what is printed, written in UTF-8
};

const Report reports[] = {
    // Success and already-reported failures pass through silently.
    {0, nullptr, 0, ""},
    {0, "bmp_out", 0, ""},
    {-1, "bmp_out", -1, ""},
    {5, nullptr, 5, ""},
    // -199 to -2: the prefix, and a text for ERR_DRIVE only; the name is not looked at.
    {-2, nullptr, -1, "Error!  "},
    {-2, "bmp_out", -1, "Error!  "},
    {-104, nullptr, -1, "Error!  "},
    {-105, nullptr, -1, "Error!  ドライブが無効です。\n"},
    {-105, "bmp_out", -1, "Error!  ドライブが無効です。\n"},
    {-106, nullptr, -1, "Error!  "},
    {-199, "cut_0img", -1, "Error!  "},
    // -200 and below: the table's message, or "in %s" alone for a code without one.
    {-200, "cut_0img", -1, "Error!  in cut_0img\n"},
    {-201, "Q:\\STAFFA.DAT", -1, "Error!  ファイルが見つかりません。> Q:\\STAFFA.DAT\n"},
    {-202, "Q:\\TITLE.PRG", -1, "Error!  このファイルは非対応です。> Q:\\TITLE.PRG\n"},
    {-202, "dec_ss_tile", -1, "Error!  このファイルは非対応です。> dec_ss_tile\n"},
    {-501, "check_prs", -1, "Error!  不正な引数が入力されました。in check_prs\n"},
    {-502, "bmp_out", -1, "Error!  in bmp_out\n"},
    {-503, "cutimage", -1, "Error!  メモリが確保できません。in cutimage\n"},
    {-504, "check_prs", -1, "Error!  参照位置が正しくありません。in check_prs\n"},
    {-505, "check_prs", -1, "Error!  データ領域を超えました。in check_prs\n"},
    {-601, "Q:\\STAFFA.DAT", -1, "Error!  ファイルの読み込みに失敗しました。in Q:\\STAFFA.DAT\n"},
    {-602, "bmp_out", -1, "Error!  ファイルの書き込みに失敗しました。in bmp_out\n"},
    {-603, "bmp_out", -1, "Error!  in bmp_out\n"},
    {INT32_MIN, "dec_ss_hc", -1, "Error!  in dec_ss_hc\n"},
    {-501, "", -1, "Error!  不正な引数が入力されました。in \n"},
    // A null name there is itself reported, in place of the code's own message.
    {-504, nullptr, -1, "Error!  Error!  不正な引数が入力されました。in errormes\n"},
    {-201, nullptr, -1, "Error!  Error!  不正な引数が入力されました。in errormes\n"},
    {-200, nullptr, -1, "Error!  Error!  不正な引数が入力されました。in errormes\n"},
    {-501, nullptr, -1, "Error!  Error!  不正な引数が入力されました。in errormes\n"},
};

std::string describe(const Report& r) {
    return "code " + std::to_string(r.code) + ", name " + (r.name ? r.name : "(null)");
}

// The Shift_JIS bytes are compared with what the C library's iconv makes of
// the UTF-8 texts, under both names of the code page.
TEST(Errormes, PrintsShiftJisBytesOfEveryReport) {
    ASSERT_EQ(veltharion::console_messages().encoding(), MessageEncoding::shift_jis);
    for (const char* encoding : {"SHIFT_JIS", "CP932"}) {
        for (const Report& r : reports) {
            SCOPED_TRACE(describe(r) + " in " + encoding);
            StdoutCapture capture;
            const std::int32_t result = errormes(r.code, r.name);
            EXPECT_EQ(capture.finish(), from_utf8(r.console, encoding));
            EXPECT_EQ(result, r.result);
        }
    }
}

TEST(Errormes, PrintsUtf8ThroughAUtf8Sink) {
    veltharion::StreamMessages utf8(stdout, MessageEncoding::utf8);
    for (const Report& r : reports) {
        SCOPED_TRACE(describe(r));
        StdoutCapture capture;
        const std::int32_t result = veltharion::errormes(utf8, r.code, r.name);
        EXPECT_EQ(capture.finish(), r.console);
        EXPECT_EQ(result, r.result);
    }
}

// The reports share stdout's buffer with the rest of the program's output,
// so the prefix alone of -2 leaves the next output on its line.
TEST(Errormes, InterleavesWithOtherStdioOutput) {
    StdoutCapture capture;
    std::printf("drive letter >");
    std::fputs("\n", stdout);
    EXPECT_EQ(errormes(-2, nullptr), -1);
    std::printf("done > %s\n", "TITLE.BMP");
    EXPECT_EQ(errormes(-601, "bmp_out"), -1);
    std::printf("end\n");
    EXPECT_EQ(capture.finish(),
              from_utf8("drive letter >\nError!  done > TITLE.BMP\n"
                        "Error!  ファイルの読み込みに失敗しました。in bmp_out\nend\n",
                        "SHIFT_JIS"));
}

} // namespace

namespace {

using veltharion::FailureDetail;
using veltharion::MessageLanguage;
using veltharion::MessageStyle;

class Collect final : public veltharion::MessageSink {
  public:
    explicit Collect(MessageStyle style) : MessageSink(style) {}
    void error_text(std::int32_t, std::string_view bytes) noexcept override { text += bytes; }
    void error_file(std::int32_t, std::string_view file) noexcept override { files += file; }
    std::string text;
    std::string files;
};

#ifdef _WIN32
// Windows' own English words for a system error, as a line ends them.
std::string system_words(DWORD code) {
    wchar_t text[512] = {};
    const DWORD units =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                         MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, 512, nullptr);
    std::string words(text, text + units);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.')) {
        words.pop_back();
    }
    return words;
}
#endif

// The option mode's lines: English, or Japanese in any of its encodings;
// what a detail names in place of the operation. The reasons are the C
// locale's words, on Windows the system's.
TEST(Errormes, DetailedLinesNameTheFileAndTheReason) {
    const FailureDetail denied{"o/TITLE.BMP", EACCES, false};
    const FailureDetail lost{"o/TITLE.BMP", ENOSPC, true};
    const FailureDetail stream{"d/STAFFA.DAT", 0, false, 1234};
    const FailureDetail stream_at_0{"game.iso (TITLE.PRG)", 0, false, 0};
#ifdef _WIN32
    const std::string denied_words = system_words(ERROR_ACCESS_DENIED);
    const std::string full_words = system_words(ERROR_DISK_FULL);
#else
    const std::string denied_words = "Permission denied";
    const std::string full_words = "No space left on device";
#endif
    struct Case {
        std::int32_t code;
        const char* name;
        const FailureDetail* detail;
        std::string english;
        const char* japanese; // UTF-8
    };
    const Case cases[] = {
        {-105, nullptr, nullptr, "Error: not a drive letter\n", "Error!  ドライブが無効です。\n"},
        {-104, nullptr, nullptr, "Error: error code -104\n", "Error!  error code -104\n"},
        {-201, "d/STAFFA.DAT", nullptr, "Error: file not found: d/STAFFA.DAT\n",
         "Error!  ファイルが見つかりません。> d/STAFFA.DAT\n"},
        {-505, "check_prs", nullptr, "Error: compressed data runs past its end (in check_prs)\n",
         "Error!  データ領域を超えました。in check_prs\n"},
        {-602, "bmp_out", &denied,
         "Error: cannot write the file: o/TITLE.BMP: " + denied_words + "\n",
         "Error!  ファイルの書き込みに失敗しました。> o/TITLE.BMP: "},
        {-602, "bmp_out", &lost,
         "Error: cannot write the file: o/TITLE.BMP: " + full_words +
             "; the old file was overwritten and is incomplete, cut to zero length\n",
         "Error!  ファイルの書き込みに失敗しました。> o/TITLE.BMP: "},
        // A refused stream: its file and offset, then the operation.
        {-504, "check_prs", &stream,
         "Error: bad back-reference in compressed data: d/STAFFA.DAT at offset 1234 (in "
         "check_prs)\n",
         "Error!  参照位置が正しくありません。> d/STAFFA.DAT（オフセット 1234）in check_prs\n"},
        {-505, "check_prs", &stream_at_0,
         "Error: compressed data runs past its end: game.iso (TITLE.PRG) at offset 0 (in "
         "check_prs)\n",
         "Error!  データ領域を超えました。> game.iso (TITLE.PRG)（オフセット 0）in check_prs\n"},
        {-504, nullptr, nullptr, "Error: invalid argument (in errormes)\n",
         "Error!  不正な引数が入力されました。in errormes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code));
        Collect english(MessageStyle{MessageLanguage::english, MessageEncoding::utf8, true});
        EXPECT_EQ(c.detail ? veltharion::errormes(english, c.code, c.name, *c.detail)
                           : veltharion::errormes(english, c.code, c.name),
                  -1);
        EXPECT_EQ(english.text, c.english);
        for (const auto& [encoding, iconv_name] :
             {std::pair{MessageEncoding::utf8, "UTF-8"},
              std::pair{MessageEncoding::euc_jp, "EUC-JP"},
              std::pair{MessageEncoding::shift_jis, "CP932"}}) {
            Collect japanese(MessageStyle{MessageLanguage::japanese, encoding, true});
            static_cast<void>(c.detail ? veltharion::errormes(japanese, c.code, c.name, *c.detail)
                                       : veltharion::errormes(japanese, c.code, c.name));
            // With a reason, the line begins so; the reason is the locale's.
            const std::string want = from_utf8(c.japanese, iconv_name);
            EXPECT_EQ(japanese.text.substr(0, c.detail ? want.size() : std::string::npos), want)
                << iconv_name;
        }
        if (c.detail != nullptr) {
            EXPECT_EQ(english.files, c.detail->file);
        }
    }
    // A sink that is not detailed prints the old line, whatever the detail says.
    StdoutCapture capture;
    EXPECT_EQ(veltharion::errormes(veltharion::console_messages(), -602, "bmp_out", denied), -1);
    EXPECT_EQ(veltharion::errormes(veltharion::console_messages(), -504, "check_prs", stream), -1);
    EXPECT_EQ(capture.finish(), from_utf8("Error!  ファイルの書き込みに失敗しました。in bmp_out\n"
                                          "Error!  参照位置が正しくありません。in check_prs\n",
                                          "SHIFT_JIS"));
}

// Windows alone refuses long paths (unless its LongPathsEnabled setting is
// on, which the tests' Wine prefix does not set).
TEST(Errormes, LongPathNoteOnlyOnWindowsAndOnlyForLongPaths) {
    const MessageStyle english{MessageLanguage::english, MessageEncoding::utf8, true};
    const std::string long_path = "C:\\" + std::string(300, 'd') + "\\TITLE.BMP";
    EXPECT_EQ(veltharion::long_path_note("C:\\out\\TITLE.BMP", english), "");
#ifdef _WIN32
    EXPECT_EQ(veltharion::long_path_note(long_path, english),
              " (the path is 313 characters long: Windows takes paths of 260 characters or more "
              "only when its LongPathsEnabled setting is on)");
    const MessageStyle japanese{MessageLanguage::japanese, MessageEncoding::shift_jis, true};
    EXPECT_EQ(veltharion::long_path_note(long_path, japanese),
              from_utf8("（このパスは 313 文字です。260 文字以上のパスは、Windows の "
                        "LongPathsEnabled 設定がオンのときだけ使えます）",
                        "CP932"));
#else
    EXPECT_EQ(veltharion::long_path_note(long_path, english), "");
#endif
}

// The locale table: what the locale says, and what --language and
// --encoding say over it.
TEST(LocaleStyle, LanguageAndEncodingFromTheLocaleAndTheOptions) {
    using veltharion::LocaleFacts;
    using L = MessageLanguage;
    using E = MessageEncoding;
    struct Case {
        LocaleFacts locale;
        std::optional<L> language;
        std::optional<E> encoding;
        L want_language;
        E want_encoding; // looked at for Japanese only
    };
    const Case cases[] = {
        {{"C", "ANSI_X3.4-1968"}, {}, {}, L::english, E::utf8},
        {{"C.UTF-8", "UTF-8"}, {}, {}, L::english, E::utf8},
        {{"en_GB.ISO-8859-1", "ISO-8859-1"}, {}, {}, L::english, E::utf8},
        {{"ja_JP.UTF-8", "UTF-8"}, {}, {}, L::japanese, E::utf8},
        {{"ja_JP.eucJP", "EUC-JP"}, {}, {}, L::japanese, E::euc_jp},
        {{"ja_JP.SJIS", "SHIFT_JIS"}, {}, {}, L::japanese, E::shift_jis},
        {{"ja_JP", "CP932"}, {}, {}, L::japanese, E::shift_jis},
        // A Japanese locale whose codeset holds no Japanese: UTF-8.
        {{"ja", "ANSI_X3.4-1968"}, {}, {}, L::japanese, E::utf8},
        {{"ja_JP.UTF-8", "UTF-8"}, L::english, {}, L::english, E::utf8},
        {{"C.UTF-8", "UTF-8"}, L::japanese, {}, L::japanese, E::utf8},
        {{"C", "ANSI_X3.4-1968"}, L::japanese, {}, L::japanese, E::utf8},
        // --encoding alone means Japanese in it.
        {{"C", "ANSI_X3.4-1968"}, {}, E::shift_jis, L::japanese, E::shift_jis},
        {{"ja_JP.UTF-8", "UTF-8"}, {}, E::euc_jp, L::japanese, E::euc_jp},
        {{"ja_JP.UTF-8", "UTF-8"}, L::english, E::euc_jp, L::english, E::euc_jp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.messages + " / " + c.locale.codeset);
        const MessageStyle got = veltharion::choose_style(c.locale, c.language, c.encoding);
        EXPECT_TRUE(got.detailed);
        EXPECT_EQ(got.language, c.want_language);
        if (got.language == L::japanese) {
            EXPECT_EQ(got.encoding, c.want_encoding);
        }
    }
    for (const auto& [name, want] :
         {std::pair{"utf8", E::utf8}, std::pair{"EUC_JP", E::euc_jp}, std::pair{"ujis", E::euc_jp},
          std::pair{"Windows-31J", E::shift_jis}, std::pair{"sjis", E::shift_jis}}) {
        EXPECT_EQ(veltharion::encoding_of_codeset(name), want) << name;
    }
    EXPECT_EQ(veltharion::encoding_of_codeset("ISO-8859-1"), std::nullopt);
}

#ifndef _WIN32
// Locales the system lacks (no ja_ZZ anywhere): the names in the
// environment say what was meant. The codeset is LC_CTYPE's, an empty
// variable counts as unset, and a modifier is no part of the codeset.
TEST(LocaleStyle, NamesReadWhenTheLocaleIsNotInstalled) {
    struct Case {
        const char* label;
        const char* lc_all;
        const char* lc_messages;
        const char* lc_ctype;
        const char* lang;
        const char* messages;
        const char* codeset;
    };
    const Case cases[] = {
        {"codeset from LC_CTYPE", nullptr, "ja_ZZ.SJIS", "ja_ZZ.eucJP", nullptr, "ja_ZZ.SJIS",
         "eucJP"},
        {"empty LC_ALL", "", "ja_ZZ.SJIS", nullptr, "ja_ZZ.UTF-8", "ja_ZZ.SJIS", "UTF-8"},
        {"modifier", "ja_ZZ.eucJP@mod", nullptr, nullptr, nullptr, "ja_ZZ.eucJP@mod", "eucJP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const veltharion::test::EnvGuard all("LC_ALL", c.lc_all);
        const veltharion::test::EnvGuard messages("LC_MESSAGES", c.lc_messages);
        const veltharion::test::EnvGuard ctype("LC_CTYPE", c.lc_ctype);
        const veltharion::test::EnvGuard lang("LANG", c.lang);
        ASSERT_EQ(std::setlocale(LC_ALL, ""), nullptr) << "a ja_ZZ locale is installed";
        const veltharion::LocaleFacts facts = veltharion::adopt_user_locale();
        EXPECT_EQ(facts.messages, c.messages);
        EXPECT_EQ(facts.codeset, c.codeset);
    }
    std::setlocale(LC_ALL, "C");
}
#endif

} // namespace
