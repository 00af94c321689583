/*
 * Works out the language and encoding of messages. adopt_user_locale collects locale and codeset
 * names from the system or the environment, and choose_style combines them with any explicit
 * choices into a MessageStyle. terminal_encoding separately looks at one stream. Off Windows,
 * adopt_user_locale leaves the process in the user's locale when the system has it, whereas
 * terminal_encoding puts LC_CTYPE back.
 */
#include "locale_style.h"

#include <clocale>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#include <unistd.h>
#endif

namespace veltharion {
namespace {

// Upper case, without "-" and "_": "euc-jp", "EUC_JP" and "eucJP" alike.
std::string folded(const std::string& name) {
    std::string out;
    for (const char c : name) {
        if (c == '-' || c == '_') {
            continue;
        }
        // ASCII arithmetic rather than toupper, so the current locale cannot change the result.
        out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

// The order of the names is their precedence. A variable set to nothing counts as unset, and the
// next one is tried.
std::string first_set(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

// "ja_JP.eucJP@mod" -> "eucJP".
std::string codeset_of_name(const std::string& name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) {
        return {};
    }
    // In the example the dot is at 5 and the "@" at 11, so 11 - 5 - 1 = 5 characters are taken.
    // Without "@", npos leaves a huge count, which substr cuts at the end of the name.
    return name.substr(dot + 1, name.find('@', dot) - dot - 1);
}

} // namespace

std::optional<MessageEncoding> encoding_of_codeset(const std::string& codeset) {
    const std::string c = folded(codeset);
    if (c == "UTF8") {
        return MessageEncoding::utf8;
    }
    if (c == "EUCJP" || c == "UJIS") {
        return MessageEncoding::euc_jp;
    }
    if (c == "SHIFTJIS" || c == "SJIS" || c == "CP932" || c == "WINDOWS31J" || c == "MSKANJI") {
        return MessageEncoding::shift_jis;
    }
    return std::nullopt;
}

LocaleFacts adopt_user_locale() {
    LocaleFacts facts;
#ifdef _WIN32
    // The variables first, as scripts set them everywhere; else the user's
    // UI language, and the console's code page (or the ANSI one).
    facts.messages = first_set({"LC_ALL", "LC_MESSAGES", "LANG"});
    // Language and codeset have their own variables: LC_MESSAGES=ja_JP.eucJP with LANG=en_US.UTF-8
    // and no others gives Japanese in UTF-8.
    facts.codeset = codeset_of_name(first_set({"LC_ALL", "LC_CTYPE", "LANG"}));
    if (facts.messages.empty()) {
        const LANGID language = ::GetUserDefaultUILanguage();
        facts.messages = PRIMARYLANGID(language) == LANG_JAPANESE ? "ja_JP" : "en_US";
    }
    if (facts.codeset.empty()) {
        // The console's page is 0 when there is no console. A page other than UTF-8 or 932 leaves
        // the codeset empty, which choose_style takes as UTF-8.
        const UINT page = ::GetConsoleOutputCP() != 0 ? ::GetConsoleOutputCP() : ::GetACP();
        facts.codeset = page == CP_UTF8 ? "UTF-8" : page == 932 ? "CP932" : "";
    }
    return facts;
#else
    if (std::setlocale(LC_ALL, "") != nullptr) {
        const char* messages = std::setlocale(LC_MESSAGES, nullptr);
        facts.messages = messages != nullptr ? messages : "";
        const char* codeset = ::nl_langinfo(CODESET);
        facts.codeset = codeset != nullptr ? codeset : "";
        return facts;
    }
    // The system lacks the locale asked for: the names say what was meant.
    facts.messages = first_set({"LC_ALL", "LC_MESSAGES", "LANG"});
    facts.codeset = codeset_of_name(first_set({"LC_ALL", "LC_CTYPE", "LANG"}));
    return facts;
#endif
}

std::optional<MessageEncoding> terminal_encoding(std::FILE* out) {
#ifdef _WIN32
    static_cast<void>(out);
    return std::nullopt;
#else
    if (::isatty(::fileno(out)) != 1) {
        return std::nullopt;
    }
    // The rest of the program keeps the locale it had (the C locale).
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // Copied, because the next setlocale may overwrite the string it returned.
    const std::string before = current != nullptr ? current : "C";
    std::string codeset;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* name = ::nl_langinfo(CODESET);
        codeset = name != nullptr ? name : "";
        std::setlocale(LC_CTYPE, before.c_str());
    } else {
        // A setlocale that fails changes nothing, so there is no locale to put back here.
        codeset = codeset_of_name(first_set({"LC_ALL", "LC_CTYPE", "LANG"}));
    }
    const std::optional<MessageEncoding> encoding = encoding_of_codeset(codeset);
    // Shift_JIS and unknown codesets give the same empty answer as a stream that is no terminal.
    if (encoding == MessageEncoding::utf8 || encoding == MessageEncoding::euc_jp) {
        return encoding;
    }
    return std::nullopt;
#endif
}

MessageStyle choose_style(const LocaleFacts& locale, std::optional<MessageLanguage> language,
                          std::optional<MessageEncoding> encoding) {
    MessageStyle style;
    style.detailed = true;
    if (language) {
        style.language = *language;
    } else if (encoding || locale.messages.starts_with("ja")) {
        style.language = MessageLanguage::japanese;
    } else {
        style.language = MessageLanguage::english;
    }
    // The explicit encoding wins, then the locale's codeset, then UTF-8: "CP932" alone gives
    // Shift_JIS, an unknown name UTF-8.
    style.encoding =
        encoding.value_or(encoding_of_codeset(locale.codeset).value_or(MessageEncoding::utf8));
    return style;
}

} // namespace veltharion
