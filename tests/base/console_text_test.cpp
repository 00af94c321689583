// Console text on its way out: the old console's encoding chosen for a
// terminal, and on Windows the option mode's UTF-8 lines put into the run's
// encoding for files and pipes.
#include "console_text.h"
#include "env_guard.h"
#include "iconv_text.h"
#include "locale_style.h"
#include "messages.h"
#include "status.h"
#include "stdout_capture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using veltharion::MessageEncoding;
using veltharion::test::EnvGuard;
using veltharion::test::from_utf8;

// The old console in another encoding, then back: the same reports, the
// held texts converted.
TEST(ConsoleText, ConsoleEncodingChangesTheOldConsolesBytes) {
    for (const auto& [encoding, name] :
         {std::pair{MessageEncoding::utf8, "UTF-8"}, std::pair{MessageEncoding::euc_jp, "EUC-JP"},
          std::pair{MessageEncoding::shift_jis, "SHIFT_JIS"}}) {
        SCOPED_TRACE(name);
        veltharion::set_console_encoding(encoding);
        veltharion::test::StdoutCapture capture;
        EXPECT_EQ(errormes(-201, "Q:\\STAFFA.DAT"), -1);
        EXPECT_EQ(errormes(-105, nullptr), -1);
        EXPECT_EQ(capture.finish(), from_utf8("Error!  ファイルが見つかりません。> Q:\\STAFFA.DAT\n"
                                              "Error!  ドライブが無効です。\n",
                                              name));
    }
    EXPECT_EQ(veltharion::console_messages().encoding(), MessageEncoding::shift_jis);
}

#ifndef _WIN32

// A pseudo-terminal's other end, as a stream.
class Terminal {
  public:
    Terminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            return;
        }
        const char* name = ::ptsname(master_);
        stream_ = name != nullptr ? std::fopen(name, "w") : nullptr;
    }
    ~Terminal() {
        if (stream_ != nullptr) {
            std::fclose(stream_);
        }
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    [[nodiscard]] std::FILE* stream() const { return stream_; }

  private:
    int master_ = -1;
    std::FILE* stream_ = nullptr;
};

// A terminal in a UTF-8 or EUC-JP locale reads its codeset; any other
// codeset, and a file, keep the old console's Shift_JIS. The program's own
// locale is the C locale before and after.
TEST(ConsoleText, TerminalEncodingFollowsTheLocalesCodeset) {
    const Terminal terminal;
    ASSERT_NE(terminal.stream(), nullptr);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    struct Case {
        const char* locale;
        std::optional<MessageEncoding> want;
    };
    const Case cases[] = {
        {"ja_JP.UTF-8", MessageEncoding::utf8},
        {"C.UTF-8", MessageEncoding::utf8},
        {"ja_JP.eucJP", MessageEncoding::euc_jp},
        {"C", std::nullopt},
        {"POSIX", std::nullopt},
        // Not installed: the name says what was meant.
        {"ja_ZZ.UTF-8", MessageEncoding::utf8},
        {"ja_ZZ.SJIS", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const EnvGuard all("LC_ALL", c.locale);
        ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
        EXPECT_EQ(veltharion::terminal_encoding(terminal.stream()), c.want);
        EXPECT_EQ(veltharion::terminal_encoding(file), std::nullopt);
        EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    }
    std::fclose(file);
}

#else

// The option mode's UTF-8 lines in a file or a pipe: in the run's
// encoding, a letter it lacks as '?' (é in Shift_JIS, 한 in both; EUC-JP
// has é in JIS X 0212, as 8F AB B1); other bytes, and a run whose encoding
// is UTF-8, as they are.
TEST(ConsoleText, RedirectedUtf8LinesTakeTheRunsEncoding) {
    const std::string line = "Error!  ファイルが見つかりません。> ディスク é한/STAFFC.PRG\n";
    std::string storage;
    EXPECT_EQ(veltharion::redirected_bytes(line, MessageEncoding::utf8, storage), line)
        << "no encoding set";
    struct Case {
        MessageEncoding encoding;
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {MessageEncoding::shift_jis, "CP932", from_utf8("ディスク ", "CP932") + "??"},
        {MessageEncoding::euc_jp, "EUC-JP", from_utf8("ディスク ", "EUC-JP") + "\x8F\xAB\xB1?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        veltharion::set_redirected_encoding(c.encoding);
        EXPECT_EQ(veltharion::redirected_bytes(line, MessageEncoding::utf8, storage),
                  from_utf8("Error!  ファイルが見つかりません。> ", c.name) + c.path +
                      "/STAFFC.PRG\n");
        const std::string held = from_utf8("ファイル", c.name);
        EXPECT_EQ(veltharion::redirected_bytes(held, c.encoding, storage), held);
    }
    veltharion::set_redirected_encoding(MessageEncoding::utf8);
    EXPECT_EQ(veltharion::redirected_bytes(line, MessageEncoding::utf8, storage), line);
}

#endif

} // namespace
