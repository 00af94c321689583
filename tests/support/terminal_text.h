// What a terminal shows of a console program's output (Wine's console
// among them): the text less its CSI sequences.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace veltharion::test {

inline std::string without_escapes(std::string_view out) {
    std::string shown;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
            i += 2;
            while (i < out.size() && !std::isalpha(static_cast<unsigned char>(out[i]))) {
                ++i;
            }
            continue;
        }
        shown += out[i];
    }
    return shown;
}

} // namespace veltharion::test
