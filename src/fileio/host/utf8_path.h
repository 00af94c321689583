// Paths travel through the program as strings: on Windows in UTF-8 (the
// arguments are read as UTF-16 and converted), elsewhere as the bytes the
// system gave. These turn them into std::filesystem paths without the
// narrow code page in between, which would lose letters. For the host
// room's own files, and Windows start-up's UTF-16 arguments.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

namespace veltharion {

#ifdef _WIN32

// UTF-16 of `text`, read as UTF-8; bytes that are no UTF-8 (a cue sheet's
// file name in the local code page) are read in the ANSI code page instead.
[[nodiscard]] inline std::wstring wide_text(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    for (const UINT page : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int units = ::MultiByteToWideChar(page, flags, text.data(), size, nullptr, 0);
        if (units > 0) {
            std::wstring wide(static_cast<std::size_t>(units), L'\0');
            ::MultiByteToWideChar(page, flags, text.data(), size, wide.data(), units);
            return wide;
        }
    }
    return {};
}

[[nodiscard]] inline std::string utf8_text(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), bytes, nullptr, nullptr);
    }
    return text;
}

[[nodiscard]] inline std::filesystem::path path_of(std::string_view text) {
    return std::filesystem::path(wide_text(text));
}

[[nodiscard]] inline std::string text_of(const std::filesystem::path& path) {
    return utf8_text(path.native());
}

#else

[[nodiscard]] inline std::filesystem::path path_of(std::string_view text) {
    return std::filesystem::path(text);
}

[[nodiscard]] inline std::string text_of(const std::filesystem::path& path) {
    return path.string();
}

#endif

} // namespace veltharion
