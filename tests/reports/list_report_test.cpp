// json_quoted: every byte string becomes one valid JSON string.
#include "list_report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonQuoted, EscapesAndReplacesWhatJsonCannotHold) {
    struct Case {
        std::string bytes;
        std::string want;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"Q:\\STAFFA.DAT", R"("Q:\\STAFFA.DAT")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
        {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        // UTF-8 as it stands, up to four bytes.
        {"ファイル é 𝄞", "\"ファイル é 𝄞\""},
        // Shift_JIS, a lone continuation byte, a cut sequence, an overlong
        // form, a surrogate and a value past U+10FFFF: each bad byte is U+FFFD.
        {"\x83\x74", "\"\xEF\xBF\xBDt\""},
        {"\x80", "\"\xEF\xBF\xBD\""},
        {"\xE3\x83", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(veltharion::json_quoted(c.bytes), c.want) << c.want;
    }
}

} // namespace
