// The console dialogue: banner, drive prompt, the letter test, the two runs.
#include "program.h"

#include "console_text.h"
#include "driver.h"
#include "locale_style.h"
#include "messages.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

// Please enter the name of the drive that holds the game disc.
constexpr veltharion::MessageText prompt_text = {
    {"\x83\x51\x81\x5b\x83\x80\x83\x66\x83\x42\x83\x58\x83\x4e\x82\xaa"
     "\x93\xfc\x82\xc1\x82\xc4\x82\xa2\x82\xe9\x83\x68\x83\x89\x83\x43"
     "\x83\x75\x96\xbc\x82\xf0\x93\xfc\x97\xcd\x82\xb5\x82\xc4\x89\xba"
     "\x82\xb3\x82\xa2\x81\x42\n",
     u8"ゲームディスクが入っているドライブ名を入力して下さい。\n"},
    "Enter the letter of the drive that holds the game disc.\n"};

// The letters of the POSIX locale, whatever locale the host is set to:
// no byte of 128 or above and no end of input counts.
constexpr bool is_drive_letter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads the answer line and returns its first character (or EOF).
int read_answer() {
    const int first = std::getchar();
    // The rest of the line goes, and at least one more character is read even
    // when the first was the line end, so an empty answer waits for a second
    // line. End of input ends the discard as well: nothing more can come.
    int c = 0;
    do {
        c = std::getchar();
    } while (c != '\n' && c != EOF);
    return first;
}

} // namespace

namespace veltharion {

std::int32_t ask_for_drive(MessageSink& messages, char (&drive)[4]) {
    std::fputs("Veltharion  Image Extractor v1.01\n", stdout);
    std::fputs("(c) 2026 the Veltharion Image Extractor project\n\n", stdout);
    std::string storage;
    const std::string_view prompt = in_style(prompt_text, messages.style(), storage);
    console_write(stdout, prompt, messages.encoding());
    std::fputs("drive letter >", stdout);
    std::fflush(stdout);

    const int letter = read_answer();
    std::fputs("\n", stdout);

    if (!is_drive_letter(letter)) {
        return errormes(messages, ERR_DRIVE, nullptr);
    }
    std::snprintf(drive, sizeof drive, "%c:\\", letter);
    return 0;
}

} // namespace veltharion

std::int32_t ask_for_drive(char (&drive)[4]) {
    return veltharion::ask_for_drive(veltharion::console_messages(), drive);
}

int veltharion_main(int /*argc*/, char** /*argv*/) {
    // Shift_JIS, as the console always had, but for a terminal that reads
    // UTF-8 or EUC-JP: the same texts in its own encoding.
    if (const auto encoding = veltharion::terminal_encoding(stdout)) {
        veltharion::set_console_encoding(*encoding);
    }
    char drive[4];
    if (ask_for_drive(drive) != 0) {
        return -1;
    }
    const std::int32_t staff = extract_staff(drive);
    const std::int32_t title = extract_title(drive);
    return staff | title;
}
