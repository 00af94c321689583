/*
 * Turns a drive-root path into a host path. split_drive_path decides whether a path has that form;
 * resolve_drive_path then gets the letter's folder from drive_folder and looks the name up there,
 * and host_path falls back to the path as given. pick_disc_entry stands apart from the host's
 * files: it chooses from a listing handed to it.
 */
#include "disc_path.h"

#include "folder_disc.h"
#include "utf8_path.h"

#include <cstdlib>
#include <tuple>
#include <utility>
#include <vector>

namespace veltharion {
namespace {

// Works on ASCII alone, whatever the locale, so the bytes of UTF-8 names beyond ASCII stay as they
// are.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

constexpr char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

constexpr bool is_ascii_letter(char c) {
    return ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z';
}

// `folder` must not be empty, because its last character is read. A folder already ending in a
// slash gets no second one.
std::string join(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

} // namespace

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::optional<DrivePath> split_drive_path(std::string_view path) {
    // The length check comes first so that the indexing stays in range; four is the prefix plus
    // one character of name, so "Q:\" alone is no drive path.
    if (path.size() < 4 || !is_ascii_letter(path[0]) || path[1] != ':' || path[2] != '\\') {
        return std::nullopt;
    }
    const std::string_view name = path.substr(3);
    if (!is_disc_name(name)) {
        return std::nullopt;
    }
    // The name is a view into `path`, so the caller's text must outlive the result.
    return DrivePath{path[0], name};
}

bool is_disc_name(std::string_view name) {
    // The explicit length 3 is needed because the set contains a NUL, at which a plain literal
    // would end.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<std::string> drive_override(char letter) {
    const std::string variable = std::string("VELTHARION_DRIVE_") + ascii_upper(letter);
#ifdef _WIN32
    // Read as UTF-16: the narrow environment is in the ANSI code page.
    const std::wstring wide(variable.begin(), variable.end());
    const wchar_t* value = ::_wgetenv(wide.c_str());
    if (value != nullptr && *value != L'\0') {
        return utf8_text(value);
    }
#else
    const char* value = std::getenv(variable.c_str());
    if (value != nullptr && *value != '\0') {
        return std::string(value);
    }
#endif
    return std::nullopt;
}

std::string drive_folder(char letter) {
    if (std::optional<std::string> folder = drive_override(letter)) {
        return std::move(*folder);
    }
    return std::string("/mnt/") + ascii_lower(letter);
}

std::optional<std::string> pick_disc_entry(std::string_view name,
                                           std::span<const std::string> entries) {
    constexpr std::string_view version = ";1";
    // Smaller ranks win: (case differs, has ";1", the entry itself).
    std::optional<std::tuple<bool, bool, std::string_view>> best;
    for (const std::string& entry : entries) {
        const std::string_view e = entry;
        // The length test ties the suffix to this name: for "A", "A;1" is versioned, but for "A;1"
        // the same entry is compared whole.
        const bool versioned = e.size() == name.size() + version.size() && e.ends_with(version);
        const std::string_view stem = versioned ? e.substr(0, name.size()) : e;
        if (!equal_ignoring_ascii_case(stem, name)) {
            continue;
        }
        // false sorts before true, so case outweighs the suffix: for "staffa.dat", "staffa.dat;1"
        // ranks (false, true) and beats "STAFFA.DAT" at (true, false).
        const std::tuple<bool, bool, std::string_view> rank{stem != name, versioned, e};
        if (!best || rank < *best) {
            best = rank;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    // The rank holds only a view into `entries`, so the winner is copied out.
    return std::string(std::get<2>(*best));
}

std::optional<std::string> resolve_drive_path(std::string_view path) {
    const std::optional<DrivePath> drive = split_drive_path(path);
    if (!drive) {
        return std::nullopt;
    }
    const std::string folder = drive_folder(drive->letter);
    if (std::optional<std::string> found = find_in_folder(folder, drive->name)) {
        return std::move(*found);
    }
    // Nothing matches: the exact path, which then fails to open.
    return join(folder, drive->name);
}

std::string host_path(std::string_view path) {
#ifdef _WIN32
    // Drive letters are the system's own, unless the variable names a
    // folder for the letter, as it does everywhere.
    const std::optional<DrivePath> drive = split_drive_path(path);
    if (drive && drive_override(drive->letter)) {
        // The result can be dereferenced unchecked: resolve_drive_path gives nullopt only when the
        // split fails, and it has just succeeded on the same path.
        return *resolve_drive_path(path);
    }
    return std::string(path);
#else
    std::optional<std::string> resolved = resolve_drive_path(path);
    return resolved ? std::move(*resolved) : std::string(path);
#endif
}

} // namespace veltharion
