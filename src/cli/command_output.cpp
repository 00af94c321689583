#include "command_output.h"

#include "options.h"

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

void put(std::FILE* out, std::string_view text, const MessageStyle& style) {
    console_write(out, text, style.encoding);
}

} // namespace veltharion
