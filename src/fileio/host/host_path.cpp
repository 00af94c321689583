/*
 * Splits, joins and converts paths given as UTF-8 strings, working on the text alone apart from
 * asking for the current folder. Most functions turn the string into a filesystem path with
 * path_of, ask that for one part and turn the answer back with text_of. relative_path first sends
 * both of its arguments through absolute_path, so that they share a form before they are compared.
 */
#include "host_path.h"

#include "utf8_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace veltharion {
namespace fs = std::filesystem;

std::string join_path(const std::string& folder, std::string_view name) {
#ifdef _WIN32
    if (folder.empty()) {
        return std::string(name);
    }
    std::string joined = folder;
    // A single '/' anywhere decides for '/': "C:\a" goes on with a backslash, "C:\a/b" and "out"
    // with '/'.
    const bool backslash =
        folder.find('/') == std::string::npos && folder.find('\\') != std::string::npos;
    // Nothing is added after "C:", since "C:x" is relative to that drive's current folder and
    // "C:/x" is not.
    if (folder.back() != '/' && folder.back() != '\\' && folder.back() != ':') {
        joined += backslash ? '\\' : '/';
    }
    return joined += name;
#else
    // An absolute `name` replaces the folder altogether.
    return (fs::path(folder) / name).string();
#endif
}

std::string folder_of(const std::string& path) {
    return text_of(path_of(path).parent_path());
}

std::string name_of(const std::string& path) {
    return text_of(path_of(path).filename());
}

std::string stem_of(const std::string& path) {
    return text_of(path_of(path).stem());
}

std::string extension_of(const std::string& path) {
    return text_of(path_of(path).extension());
}

std::string with_extension(const std::string& path, std::string_view extension) {
    fs::path p = path_of(path);
    p.replace_extension(path_of(extension));
    return text_of(p);
}

bool is_absolute_path(const std::string& path) {
    return path_of(path).is_absolute();
}

bool has_folder_part(const std::string& path) {
    return path_of(path).has_parent_path();
}

std::string absolute_path(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path_of(path), ec);
    return ec ? path : text_of(absolute.lexically_normal());
}

std::string relative_path(const std::string& path, const std::string& folder) {
    const fs::path to = path_of(absolute_path(path));
    // "/x/disc/a.bin" seen from "/x/out" gives "../disc/a.bin".
    const fs::path relative = to.lexically_relative(path_of(absolute_path(folder)));
    std::string text = text_of(relative.empty() ? to : relative);
#ifdef _WIN32
    if (!relative.empty()) {
        std::replace(text.begin(), text.end(), '\\', '/');
    }
#endif
    return text;
}

} // namespace veltharion
