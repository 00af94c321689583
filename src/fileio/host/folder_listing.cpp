/*
 * Appends one folder's entry names to the caller's vector, which is not cleared first, so names
 * found before a failure stay in it.
 */
#include "folder_listing.h"

#include <memory>
#include <string_view>

#ifdef _WIN32
#include "utf8_path.h"

#include <filesystem>
#include <system_error>
#else
#include <dirent.h>
#endif

namespace veltharion {

#ifdef _WIN32

bool list_folder(const std::string& folder, std::vector<std::string>& names) {
    std::error_code ec;
    const std::filesystem::path path =
        folder.empty() ? std::filesystem::path(".") : path_of(folder);
    // The error_code forms of the constructor and increment report failure through ec instead of
    // throwing; ec is read again after the loop to tell a failed step from the end.
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end;
         it.increment(ec)) {
        names.push_back(text_of(it->path().filename()));
    }
    return !ec;
}

#else

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

bool list_folder(const std::string& folder, std::vector<std::string>& names) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) {
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        // readdir reports these two entries, while directory_iterator skips them by itself.
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    return true;
}

#endif

} // namespace veltharion
