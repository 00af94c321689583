/*
 * Sends the modes' lines to the console in the style's encoding, and builds the refusal for an
 * input that could not be opened.
 */
#include "command_output.h"

#include "command_texts.h"
#include "options.h"

#include <string>

namespace veltharion {

int fail(const MessageStyle& style, std::string_view line) {
    console_flush(stdout);
    std::string text(program_name);
    text += ": ";
    text += line;
    text += '\n';
    console_write(stderr, text, style.encoding);
    return exit_failure;
}

std::string not_opened(std::string_view shown, const OpenFailure& failure,
                       const MessageStyle& style) {
    // A zero error means there is no system reason, so `refused` picks the text: a folder, or else
    // no regular file.
    if (failure.error != 0) {
        return std::string(shown) + ": " + reason_text(failure.error, style);
    }
    return words(failure.refused == HostKind::folder ? texts::input_folder : texts::input_not_file,
                 style, {shown});
}

void put(std::FILE* out, std::string_view text, const MessageStyle& style) {
    console_write(out, text, style.encoding);
}

} // namespace veltharion
