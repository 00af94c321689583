/*
 * Text takes one of two routes: write_console_text first offers it to write_to_console_window, and
 * when that returns false it hands fwrite whatever redirected_bytes gives back. On Windows a
 * converted text passes through UTF-16 by way of wide_of, and a conversion that fails falls back
 * to the bytes as given. The only shared state is redirected_encoding, which has to be set before
 * the first line it should apply to. Elsewhere the bytes go out unchanged.
 */
#include "console_text.h"

#include <optional>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace veltharion {
namespace {

std::optional<MessageEncoding> redirected_encoding;

} // namespace

void set_redirected_encoding(MessageEncoding encoding) noexcept {
    redirected_encoding = encoding;
}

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
    // GetConsoleMode succeeds only for a console handle, so its result is the test; the mode is
    // not used.
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) {
        return nullptr;
    }
    return handle;
}

UINT code_page_of(MessageEncoding encoding) {
    switch (encoding) {
    case MessageEncoding::utf8:
        return CP_UTF8;
    case MessageEncoding::euc_jp:
        return 20932;
    case MessageEncoding::shift_jis:
        break;
    }
    return 932;
}

std::wstring wide_of(std::string_view bytes, UINT page) {
    const int size = static_cast<int>(bytes.size());
    // This first call only measures. The length is passed, so the bytes need no ending zero and
    // none is counted: the two UTF-8 bytes of "é" give 1 unit. Empty input gives 0.
    const int units = ::MultiByteToWideChar(page, 0, bytes.data(), size, nullptr, 0);
    if (units <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (::MultiByteToWideChar(page, 0, bytes.data(), size, wide.data(), units) <= 0) {
        return {};
    }
    return wide;
}

// Code page 20932 writes a JIS X 0212 character (é, ü, ñ) as two bytes,
// the second below 0x80; EUC-JP, as every reader of it takes it, as 8F and
// both bytes with their high bit set.
std::string euc_jp_of_20932(std::string_view bytes) {
    std::string out;
    // At worst each pair becomes three bytes: 6 bytes in, 6 + 3 = 9 out.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // A lead byte at the very end is copied alone, which keeps bytes[i + 1] in range.
        if (lead < 0x80 || i + 1 == bytes.size()) {
            out += bytes[i];
            continue;
        }
        const auto trail = static_cast<unsigned char>(bytes[i + 1]);
        // AB 31 becomes 8F AB B1, while A4 A2 is copied, its second byte being above 7E.
        if (lead >= 0xA1 && trail >= 0x21 && trail <= 0x7E) {
            out += '\x8F';
            out += bytes[i];
            out += static_cast<char>(trail | 0x80);
        } else {
            out += bytes[i];
            out += bytes[i + 1];
        }
        ++i;
    }
    return out;
}

} // namespace

bool write_to_console_window(std::FILE* out, std::string_view bytes,
                             MessageEncoding encoding) noexcept {
    const HANDLE console = console_of(out);
    if (console == nullptr) {
        return false;
    }
    if (bytes.empty()) {
        return true;
    }
    try {
        const std::wstring wide = wide_of(bytes, code_page_of(encoding));
        // Empty input has already returned, so an empty result means the conversion failed.
        // Nothing is written yet, and the caller can still send the bytes through the stream.
        if (wide.empty()) {
            return false;
        }
        // What the stream holds goes first; the console keeps the order.
        std::fflush(out);
        DWORD written = 0;
        ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return true;
    } catch (...) {
        return false;
    }
}

std::string_view redirected_bytes(std::string_view bytes, MessageEncoding encoding,
                                  std::string& storage) noexcept {
    // Only UTF-8 text bound for another encoding is converted; text already in Shift_JIS or EUC-JP
    // passes as it is.
    if (!redirected_encoding || encoding != MessageEncoding::utf8 ||
        *redirected_encoding == MessageEncoding::utf8 || bytes.empty()) {
        return bytes;
    }
    try {
        const std::wstring wide = wide_of(bytes, CP_UTF8);
        const int units = static_cast<int>(wide.size());
        // A letter the code page lacks is a question mark, not a look-alike
        // ("e" for "é") and never nothing.
        const UINT page = code_page_of(*redirected_encoding);
        // The calls below may name "?" because the target is never UTF-8 here; for that page
        // Windows refuses a default character.
        const DWORD flags = WC_NO_BEST_FIT_CHARS;
        const int size = units == 0 ? 0
                                    : ::WideCharToMultiByte(page, flags, wide.data(), units,
                                                            nullptr, 0, "?", nullptr);
        if (size <= 0) {
            return bytes;
        }
        storage.assign(static_cast<std::size_t>(size), '\0');
        if (::WideCharToMultiByte(page, flags, wide.data(), units, storage.data(), size, "?",
                                  nullptr) <= 0) {
            return bytes;
        }
        if (*redirected_encoding == MessageEncoding::euc_jp) {
            storage = euc_jp_of_20932(storage);
        }
        return storage;
    } catch (...) {
        return bytes;
    }
}

#else

bool write_to_console_window(std::FILE* /*out*/, std::string_view /*bytes*/,
                             MessageEncoding /*encoding*/) noexcept {
    return false;
}

std::string_view redirected_bytes(std::string_view bytes, MessageEncoding /*encoding*/,
                                  std::string& /*storage*/) noexcept {
    return bytes;
}

#endif

void write_console_text(std::FILE* out, std::string_view bytes, MessageEncoding encoding) noexcept {
    if (write_to_console_window(out, bytes, encoding)) {
        return;
    }
    // Must outlive the fwrite, as the view may point into it.
    std::string storage;
    const std::string_view text = redirected_bytes(bytes, encoding, storage);
    std::fwrite(text.data(), 1, text.size(), out);
}

} // namespace veltharion
