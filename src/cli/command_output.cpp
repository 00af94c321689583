#include "command_output.h"

#include "options.h"

namespace veltharion {

std::string words(const MessageText& text, const MessageStyle& style,
                  std::initializer_list<std::string_view> pieces) {
    std::string storage;
    const std::string_view pattern = in_style(text, style, storage);
    std::string out;
    const std::string_view* piece = pieces.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' &&
            piece != pieces.end()) {
            out += *piece++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

int fail(const MessageStyle& style, std::string_view line) {
    console_flush(stdout);
    std::string text(program_name);
    text += ": ";
    text += line;
    text += '\n';
    console_write(stderr, text, style.encoding);
    return exit_failure;
}

void put(std::FILE* out, std::string_view text, const MessageStyle& style) {
    console_write(out, text, style.encoding);
}

} // namespace veltharion
