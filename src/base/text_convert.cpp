// from_utf8 through iconv, or on Windows through the system's code pages.
#include "messages.h"

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace veltharion {
namespace {

// Null stands for "no conversion": UTF-8 leaves the switch by `break`, and from_utf8 then returns
// its input as it came.
const char* iconv_name(MessageEncoding encoding) {
    switch (encoding) {
    case MessageEncoding::shift_jis:
        return "CP932";
    case MessageEncoding::euc_jp:
        return "EUC-JP";
    case MessageEncoding::utf8:
        break;
    }
    return nullptr;
}

} // namespace

std::string from_utf8(std::string_view utf8, MessageEncoding encoding) {
    const char* to = iconv_name(encoding);
    if (to == nullptr || utf8.empty()) {
        return std::string(utf8);
    }
#ifdef _WIN32
    // Through UTF-16 with the system's code pages: 932 or 20932 (EUC-JP).
    const UINT page = encoding == MessageEncoding::euc_jp ? 20932 : 932;
    const int size = static_cast<int>(utf8.size());
    // Called without a buffer, this only measures. The count has no terminator, since the length
    // is passed explicitly, so `wide` is sized exactly.
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (units <= 0) {
        return std::string(utf8);
    }
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
    const int bytes =
        ::WideCharToMultiByte(page, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return std::string(utf8);
    }
    std::string converted(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(page, 0, wide.data(), units, converted.data(), bytes, nullptr, nullptr);
    return converted;
#else
    const iconv_t cd = ::iconv_open(to, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::string(utf8);
    }
    // Japanese takes at most as many bytes in these encodings as in UTF-8.
    std::string out(utf8.size() * 2 + 8, '\0');
    // iconv wants a non-const pointer, hence the copy, which also serves as the result when
    // conversion fails.
    std::string in(utf8);
    char* from = in.data();
    std::size_t left = in.size();
    char* into = out.data();
    std::size_t room = out.size();
    const std::size_t done = ::iconv(cd, &from, &left, &into, &room);
    ::iconv_close(cd);
    // A failure part-way drops what was converted so far, so the result is wholly converted or
    // wholly the original UTF-8, never a mixture.
    if (done == static_cast<std::size_t>(-1)) {
        return in;
    }
    // iconv lowers `room` by what it writes. Two kana are 6 bytes in UTF-8: the buffer has 20,
    // CP932 takes 4, `room` ends at 16, and 20 - 16 keeps 4.
    out.resize(out.size() - room);
    return out;
#endif
}

} // namespace veltharion
