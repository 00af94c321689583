// words(): the modes' texts in the user's style, pieces put in. Built for
// the page too, which says the command line's words.
#include "command_output.h"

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

} // namespace veltharion
