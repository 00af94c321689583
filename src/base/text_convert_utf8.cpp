// from_utf8 for a build whose texts are only ever UTF-8 or English (the
// page): no conversion, so that no converter and its tables are linked.
#include "messages.h"

#include <string>

namespace veltharion {

std::string from_utf8(std::string_view utf8, MessageEncoding /*encoding*/) {
    return std::string(utf8);
}

} // namespace veltharion
