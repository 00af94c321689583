// The command line's own texts: each Shift_JIS form is its UTF-8 form as an
// encoder of the system's gives it, and both languages take the same pieces.
#include "command_output.h"
#include "command_texts.h"
#include "iconv_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace {

using veltharion::MessageEncoding;
using veltharion::MessageLanguage;
using veltharion::MessageStyle;

std::size_t pieces(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("%s"); at != std::string_view::npos;
         at = text.find("%s", at + 2)) {
        ++n;
    }
    return n;
}

TEST(CommandTexts, ShiftJisFormsAreTheirUtf8Forms) {
    for (const veltharion::MessageText* text : veltharion::texts::all_texts) {
        const std::string utf8(reinterpret_cast<const char*>(text->japanese.utf8.data()),
                               text->japanese.utf8.size());
        SCOPED_TRACE(std::string(text->english));
        EXPECT_EQ(std::string(text->japanese.shift_jis), veltharion::test::shift_jis(utf8));
        EXPECT_EQ(pieces(text->english), pieces(utf8));
        for (const char c : text->english) {
            EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << "English texts are ASCII";
        }
    }
}

// Pieces go in as they are, in order, in every encoding; a "%s" inside a
// piece stays; pieces beyond the text's are dropped.
TEST(CommandTexts, WordsPutThePiecesIn) {
    const MessageStyle english{MessageLanguage::english, MessageEncoding::utf8, true};
    EXPECT_EQ(veltharion::words(veltharion::texts::past_the_end, english, {"a%s.bin", "9", "4"}),
              "a%s.bin: offset 9 is past the end (4 bytes)");
    EXPECT_EQ(veltharion::words(veltharion::texts::memory_text, english, {"extra"}),
              "memory cannot be obtained");
    for (const char* encoding : {"UTF-8", "EUC-JP", "CP932"}) {
        SCOPED_TRACE(encoding);
        const MessageEncoding e = std::string_view(encoding) == "UTF-8" ? MessageEncoding::utf8
                                  : std::string_view(encoding) == "EUC-JP"
                                      ? MessageEncoding::euc_jp
                                      : MessageEncoding::shift_jis;
        const MessageStyle japanese{MessageLanguage::japanese, e, true};
        // A path of bytes that are no text in any of them.
        EXPECT_EQ(veltharion::words(veltharion::texts::no_picture_folder, japanese, {"\xFF/x"}),
                  "--rebuild \xFF/x: " +
                      veltharion::test::from_utf8("そのようなフォルダはありません", encoding));
    }
}

} // namespace
