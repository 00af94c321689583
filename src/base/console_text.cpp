#include "console_text.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <string>
#endif

namespace veltharion {

#ifdef _WIN32

namespace {

// The console behind `out`, or nullptr when it is a file or a pipe.
HANDLE console_of(std::FILE* out) {
    const int fd = ::_fileno(out);
    if (fd < 0) {
        return nullptr;
    }
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) {
        return nullptr;
    }
    return handle;
}

} // namespace

void write_console_text(std::FILE* out, std::string_view bytes, MessageEncoding encoding) noexcept {
    const HANDLE console = console_of(out);
    if (console == nullptr || bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        return;
    }
    const UINT page = encoding == MessageEncoding::utf8 ? CP_UTF8 : 932;
    const int size = static_cast<int>(bytes.size());
    const int units = ::MultiByteToWideChar(page, 0, bytes.data(), size, nullptr, 0);
    try {
        std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
        if (units <= 0 ||
            ::MultiByteToWideChar(page, 0, bytes.data(), size, wide.data(), units) <= 0) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            return;
        }
        // What the stream holds goes first; the console keeps the order.
        std::fflush(out);
        DWORD written = 0;
        ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } catch (...) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
    }
}

#else

void write_console_text(std::FILE* out, std::string_view bytes,
                        MessageEncoding /*encoding*/) noexcept {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
}

#endif

} // namespace veltharion
