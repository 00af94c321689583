// open_disc: tells a folder from an image or a cue sheet by what is there,
// and the folder source itself.
#include "disc_image.h"

#include "disc_image_cue.h"
#include "disc_image_iso.h"
#include "disc_image_names.h"
#include "folder_disc.h"
#include "stdio_file.h"
#include "utf8_path.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace veltharion {
namespace {

namespace fs = std::filesystem;

// A cue sheet is a few lines; anything longer is taken for an image.
constexpr std::size_t cue_sheet_limit = 64 * 1024;

// The start of the file, up to the cue sheet limit and one byte more, so
// that a longer file is not taken for a whole sheet.
bool read_head(const std::string& path, std::string& head, std::string& error) {
    const StdioFile f(open_file(path, "rb"));
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    head.resize(cue_sheet_limit + 1);
    head.resize(std::fread(head.data(), 1, head.size(), f.get()));
    if (std::ferror(f.get()) != 0) {
        error = path + ": read error";
        return false;
    }
    return true;
}

// The image a cue sheet names, relative to the sheet's folder. Sheets made
// on other systems may differ in case from the file beside them.
fs::path image_of_sheet(const std::string& sheet_path, const std::string& named) {
    const fs::path folder = path_of(sheet_path).parent_path();
    const fs::path image = path_of(named).is_absolute() ? path_of(named) : folder / path_of(named);
    std::error_code ec;
    if (fs::exists(image, ec) || path_of(named).has_parent_path()) {
        return image;
    }
    const std::optional<fs::path> found =
        find_in_folder(folder.empty() ? fs::path(".") : folder, named);
    if (!found) {
        return image;
    }
    return folder / found->filename();
}

std::unique_ptr<DiscSource> open_cue_sheet(const std::string& path, const std::string& text,
                                           std::string& error, std::string* kind) {
    CueSheet sheet;
    std::string why;
    if (!parse_cue_sheet(text, sheet, why)) {
        error = path + ": cue sheet: " + why;
        return nullptr;
    }
    const std::string image = text_of(image_of_sheet(path, sheet.file));
    std::error_code ec;
    if (!fs::is_regular_file(path_of(image), ec) && !fs::is_block_file(path_of(image), ec)) {
        error = path + ": the image it names, " + image + ", is not there";
        return nullptr;
    }
    std::unique_ptr<DiscSource> source = open_iso_image(image, image, why, kind);
    if (!source) {
        error = image + " (named by " + path + "): " + why;
        return nullptr;
    }
    if (kind != nullptr) {
        *kind += " named by a cue sheet";
    }
    return source;
}

} // namespace

bool disc_images_supported() noexcept {
    return true;
}

std::unique_ptr<DiscSource> open_disc(const std::string& path, std::string& error,
                                      std::string* kind) {
    error.clear();
    if (path.empty()) {
        error = "the disc path is empty";
        return nullptr;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(path_of(path), ec);
    if (ec || !fs::exists(status)) {
        error = path + ": no such folder or file";
        return nullptr;
    }
    if (fs::is_directory(status)) {
        const fs::directory_iterator listing(path_of(path), ec);
        if (ec) {
            error = path + ": the folder cannot be read: " + ec.message();
            return nullptr;
        }
        if (kind != nullptr) {
            *kind = "folder";
        }
        const fs::path absolute = fs::absolute(path_of(path), ec);
        if (ec) {
            error = path + ": " + ec.message();
            return nullptr;
        }
        return std::make_unique<FolderDisc>(path_of(path), absolute);
    }
    if (!fs::is_regular_file(status) && !fs::is_block_file(status)) {
        error = path + ": neither a folder nor a disc image";
        return nullptr;
    }
    std::string head;
    if (!read_head(path, head, error)) {
        return nullptr;
    }
    if (head.size() <= cue_sheet_limit && looks_like_cue_sheet(head)) {
        return open_cue_sheet(path, head, error, kind);
    }
    std::string why;
    std::unique_ptr<DiscSource> source = open_iso_image(path, path, why, kind);
    if (!source) {
        error = path + ": " + why;
    }
    return source;
}

} // namespace veltharion
