#include "user_places.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <shlobj.h>
#endif

namespace veltharion {
namespace fs = std::filesystem;

#ifdef _WIN32

fs::path pictures_folder() {
    wchar_t path[MAX_PATH] = {};
    if (::SHGetFolderPathW(nullptr, CSIDL_MYPICTURES | CSIDL_FLAG_CREATE, nullptr,
                           SHGFP_TYPE_CURRENT, path) != S_OK) {
        return {};
    }
    return fs::path(path);
}

std::wstring volume_label(const fs::path& root) {
    wchar_t label[MAX_PATH + 1] = {};
    if (!::GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr,
                                 nullptr, 0)) {
        return {};
    }
    return label;
}

bool on_a_cd_drive(const fs::path& path) {
    return ::GetDriveTypeW(path.root_path().c_str()) == DRIVE_CDROM;
}

#else

fs::path pictures_folder() {
    return {};
}

std::wstring volume_label(const fs::path& /*root*/) {
    return {};
}

bool on_a_cd_drive(const fs::path& /*path*/) {
    return false;
}

#endif

bool make_folder(const fs::path& folder, bool& made) {
    std::error_code ec;
    made = false;
    if (fs::is_directory(folder, ec)) {
        return true;
    }
    made = fs::create_directories(folder, ec) && !ec;
    return made;
}

bool holds_a_file(const fs::path& folder) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            return true;
        }
    }
    return false;
}

void remove_empty_folder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_empty(folder, ec) && !ec) {
        fs::remove(folder, ec);
    }
}

} // namespace veltharion
