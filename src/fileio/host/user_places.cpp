/*
 * Picks the folder for a dropped disc's pictures and tidies it up afterwards. A name is derived
 * from the path, then a folder of that name is tried beside the disc and, failing that, in the
 * user's Pictures. Errors are never thrown from the file system queries here; they steer the
 * choice to the next place.
 */
#include "user_places.h"

#include "utf8_path.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <shlobj.h>
#endif

namespace veltharion {
namespace {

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
    // GetDriveTypeW wants a root, so "E:\a\b.iso" is asked about as "E:\".
    return ::GetDriveTypeW(path.root_path().c_str()) == DRIVE_CDROM;
}

// A drive's name for its pictures' folder: its label, else its letter.
std::wstring drive_name(const fs::path& root) {
    const std::wstring label = volume_label(root);
    if (!label.empty()) {
        return label;
    }
    const std::wstring& text = root.native();
    // "D:\" gives "Drive D"; a root without a drive letter, such as a network share's, gives
    // "Disc".
    return text.size() >= 2 && text[1] == L':' ? std::wstring(L"Drive ") + text[0]
                                               : std::wstring(L"Disc");
}

#else

fs::path pictures_folder() {
    return {};
}

bool on_a_cd_drive(const fs::path& /*path*/) {
    return false;
}

fs::path::string_type drive_name(const fs::path& /*root*/) {
    return "Disc";
}

#endif

// Makes `folder` and its parents unless it is a folder already; `made`
// tells whether this call made it. False when it cannot be made.
bool make_folder(const fs::path& folder, bool& made) {
    std::error_code ec;
    made = false;
    // An existing folder counts as success with `made` false, so a caller can tell it from one
    // that is new.
    if (fs::is_directory(folder, ec)) {
        return true;
    }
    made = fs::create_directories(folder, ec) && !ec;
    return made;
}

} // namespace

DropDestination drop_destination(const std::string& disc_text) {
    const fs::path disc = path_of(disc_text);
    std::error_code ec;
    fs::path full = fs::absolute(disc, ec);
    if (ec) {
        full = disc;
    }
    // A trailing separator leaves an empty file name: "D:\games\" becomes "D:\games", while "D:\"
    // stays as it is.
    if (!full.has_filename() && full.has_relative_path()) {
        full = full.parent_path();
    }
    const bool root = !full.has_relative_path();
    fs::path::string_type name;
    if (root) {
        name = drive_name(full);
    } else if (fs::is_directory(full, ec)) {
        // A dropped folder needs a different name from its own, since the new one goes beside it:
        // "disc" gives "disc pictures".
        name = full.filename().native() + path_of(" pictures").native();
    } else {
        name = full.stem().native();
    }
    DropDestination where;
    fs::path folder;
    // A root is its own parent, so a folder "beside" it would land on the disc itself.
    if (!root && !on_a_cd_drive(full)) {
        folder = full.parent_path() / name;
        if (make_folder(folder, where.made)) {
            where.folder = text_of(folder);
            return where;
        }
    }
    const fs::path pictures = pictures_folder();
    if (!pictures.empty() && make_folder(pictures / name, where.made)) {
        where.folder = text_of(pictures / name);
        where.in_pictures = true;
        return where;
    }
    where.folder = text_of(full.parent_path() / name);
    return where;
}

bool holds_a_file(const std::string& folder) {
    std::error_code ec;
    // A folder that cannot be walked ends the loop and counts as holding no file.
    for (fs::recursive_directory_iterator it(path_of(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            return true;
        }
    }
    return false;
}

void remove_empty_folder(const std::string& folder) {
    std::error_code ec;
    if (fs::is_empty(path_of(folder), ec) && !ec) {
        // This removal is not recursive, so a file that arrives after the test keeps the folder.
        fs::remove(path_of(folder), ec);
    }
}

} // namespace veltharion
