// UTF-8 text in another encoding, converted by the C library's iconv (on
// Windows by the system's code pages): an encoder independent of the
// project's own tables.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <stdexcept>
#include <string>
#include <string_view>

namespace veltharion::test {

#ifdef _WIN32

// Shift_JIS (by either name), EUC-JP and UTF-8 itself, by the code pages.
inline std::string from_utf8(std::string_view utf8, std::string_view encoding) {
    if (encoding == "UTF-8") {
        return std::string(utf8);
    }
    UINT page = 932;
    if (encoding == "EUC-JP") {
        page = 20932;
    } else if (encoding != "SHIFT_JIS" && encoding != "CP932") {
        throw std::runtime_error("no code page for " + std::string(encoding));
    }
    const int size = static_cast<int>(utf8.size());
    // A UTF-8 byte never yields more than one UTF-16 unit (three bytes make one, four make two),
    // so the input's length is enough; the extra unit keeps the buffer non-empty for empty input.
    std::wstring wide(utf8.size() + 1, L'\0');
    const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size,
                                            wide.data(), static_cast<int>(wide.size()));
    std::string out(utf8.size() * 2 + 16, '\0');
    // Malformed UTF-8 gives 0 units and skips the second call, so the check below throws; empty
    // input also gives 0 units but passes as an empty result.
    const int bytes = units <= 0 && size != 0
                          ? 0
                          : ::WideCharToMultiByte(page, 0, wide.data(), units, out.data(),
                                                  static_cast<int>(out.size()), nullptr, nullptr);
    if (bytes <= 0 && size != 0) {
        throw std::runtime_error("cannot convert to code page 932");
    }
    out.resize(static_cast<std::size_t>(bytes));
    return out;
}

inline std::string shift_jis(std::string_view utf8) {
    return from_utf8(utf8, "SHIFT_JIS");
}

#else

inline std::string from_utf8(std::string_view utf8, const char* encoding) {
    const iconv_t cd = ::iconv_open(encoding, "UTF-8");
    // iconv_open reports failure as -1 cast to its handle type, so a null test would miss it.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("iconv cannot convert to ") + encoding);
    }
    std::string in(utf8);
    // iconv is called once, with no retry on a full buffer, so this must hold the whole result:
    // three input bytes get 3 * 4 + 16 = 28.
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
    // iconv lowers dst_left by what it writes: a kana of three UTF-8 bytes becomes two in
    // Shift_JIS, leaving 26 of 28, so 2 are kept.
    out.resize(out.size() - dst_left);
    return out;
}

inline std::string shift_jis(std::string_view utf8) {
    return from_utf8(utf8, "SHIFT_JIS");
}

#endif

} // namespace veltharion::test
