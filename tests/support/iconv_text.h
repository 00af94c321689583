// UTF-8 text in another encoding, converted by the C library's iconv: an
// encoder independent of the project's own tables.
#pragma once

#include <iconv.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace veltharion::test {

inline std::string from_utf8(std::string_view utf8, const char* encoding) {
    const iconv_t cd = ::iconv_open(encoding, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("iconv cannot convert to ") + encoding);
    }
    std::string in(utf8);
    std::string out(in.size() * 4 + 16, '\0');
    char* src = in.data();
    std::size_t src_left = in.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    const std::size_t done = ::iconv(cd, &src, &src_left, &dst, &dst_left);
    ::iconv_close(cd);
    if (done == static_cast<std::size_t>(-1) || src_left != 0) {
        throw std::runtime_error(std::string("iconv failed for ") + encoding);
    }
    out.resize(out.size() - dst_left);
    return out;
}

inline std::string shift_jis(std::string_view utf8) {
    return from_utf8(utf8, "SHIFT_JIS");
}

} // namespace veltharion::test
