// errormes: the console bytes of every kind of report, in Shift_JIS and UTF-8.
#include "driver.h"
#include "iconv_text.h"
#include "messages.h"
#include "stdout_capture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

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
