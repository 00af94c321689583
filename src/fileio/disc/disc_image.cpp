// open_disc: tells a folder from an image or a cue sheet by what is there,
// and the folder source itself.
#include "disc_image.h"

#include "disc_image_cue.h"
#include "disc_image_iso.h"
#include "disc_image_names.h"
#include "folder_disc.h"
#include "iso_sectors.h"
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
    std::string why;
    const std::unique_ptr<ImageBytes> f = open_image_file(path, 0, &why);
    if (!f) {
        error = path + ": " + why;
        return false;
    }
    std::vector<std::uint8_t> bytes(cue_sheet_limit + 1);
    const std::int64_t got = f->read_head(bytes);
    if (got < 0) {
        error = path + ": read error";
        return false;
    }
    head.assign(bytes.begin(), bytes.begin() + got);
    return true;
}

std::unique_ptr<DiscSource> open_cue_sheet(const std::string& path, const std::string& text,
                                           std::string& error, std::string* kind,
                                           SectorLayout* layout) {
    CueSheet sheet;
    std::string why;
    if (!parse_cue_sheet(text, sheet, why)) {
        error = path + ": cue sheet: " + why;
        return nullptr;
    }
    const std::string image = text_of(image_of_cue_sheet(path, sheet.file));
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path_of(image), ec))) {
        error = path + ": the image it names, " + image + ", is not there";
        return nullptr;
    }
    // The track's data from its INDEX 01 on: a pregap stored in the file
    // comes first. A sheet of a 2,048-byte track names no raw sectors.
    const std::uint64_t base =
        std::uint64_t{sheet.index_sectors} * (sheet.sector_bytes != 0 ? sheet.sector_bytes : 2352);
    std::unique_ptr<ImageBytes> bytes = open_image_file(image, base, &why);
    if (!bytes) {
        error = path + ": the image it names, " + image + ", cannot be read: " + why;
        return nullptr;
    }
    std::unique_ptr<DiscSource> source = open_iso_image(std::move(bytes), image, why, kind, layout);
    if (!source) {
        error = image + " (named by " + path + "): " + why;
        if (base == 0 || why.rfind("neither", 0) != 0) {
            if (base == 0 && why.rfind("neither", 0) == 0) {
                error = image + " (named by " + path +
                        "): no ISO 9660 file system in 2,048-, 2,352- or 2,336-byte sectors";
            }
            return nullptr;
        }
        // Where the sheet's INDEX 01 puts the track: past the end, or off
        // the file system that the start of the file holds.
        const std::string index = "the sheet's INDEX 01, " + cue_time(sheet.index_sectors) +
                                  ", puts the data track at byte " + std::to_string(base);
        const std::uintmax_t size = fs::file_size(path_of(image), ec);
        std::string ignored;
        const std::unique_ptr<ImageBytes> whole = open_image_file(image, 0, &ignored);
        SectorLayout found{};
        if (!ec && base >= size) {
            error = path + ": " + index + ", past the end of " + image + " (" +
                    std::to_string(size) + " bytes); correct the INDEX 01 line";
        } else if (whole && find_sector_layout(*whole, found)) {
            error = path + ": " + index + " of " + image +
                    ", where no file system is, but the file holds one from its start: the "
                    "INDEX 01 is wrong (00:00:00 reads it)";
        } else {
            error =
                path + ": " + index + " of " + image + ", where no ISO 9660 file system is found";
        }
        return nullptr;
    }
    if (kind != nullptr) {
        *kind += " named by a cue sheet";
    }
    return source;
}

// The token and the numbers of an image's sector layout.
void describe_layout(const SectorLayout& layout, DiscKind& kind) {
    kind.sector_size = layout.sector_bytes;
    kind.token = layout.sector_bytes == 2048 ? "iso" : "raw";
    kind.mode =
        layout.kind == SectorKind::raw_mode2_form1 || layout.kind == SectorKind::mode2_2336 ? 2 : 1;
}

std::unique_ptr<DiscSource> open_any(const std::string& path, std::string& error, std::string* kind,
                                     SectorLayout* layout, bool* sheet) {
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
    if (head.size() <= cue_sheet_limit && looks_like_toc_file(head)) {
        error = path + ": a cdrdao TOC file, a format this program does not read; give the "
                       "image it names as an .iso, or as a .bin with a cue sheet";
        return nullptr;
    }
    if (head.size() <= cue_sheet_limit && looks_like_cue_sheet(head)) {
        *sheet = true;
        return open_cue_sheet(path, head, error, kind, layout);
    }
    // Text with a FILE line and no NUL byte in its first 64 KiB is no image.
    if (head.size() > cue_sheet_limit &&
        looks_like_cue_sheet(std::string_view(head).substr(0, cue_sheet_limit))) {
        error = path + ": a cue sheet larger than 64 KiB, which is not read (a cue sheet is a few "
                       "lines; this one may have another file appended)";
        return nullptr;
    }
    std::string why;
    std::unique_ptr<DiscSource> source = open_iso_image(path, path, why, kind, layout);
    if (!source) {
        error = path + ": " + why;
    }
    return source;
}

} // namespace

fs::path image_of_cue_sheet(const std::string& sheet_path, const std::string& named) {
    const fs::path folder = path_of(sheet_path).parent_path();
    fs::path image = path_of(named).is_absolute() ? path_of(named) : folder / path_of(named);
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

std::unique_ptr<DiscSource> open_disc(const std::string& path, std::string& error,
                                      std::string* kind) {
    SectorLayout layout{};
    bool sheet = false;
    return open_any(path, error, kind, &layout, &sheet);
}

std::unique_ptr<DiscSource> open_disc(const std::string& path, std::string& error, DiscKind& kind) {
    kind = DiscKind{};
    SectorLayout layout{};
    bool sheet = false;
    std::unique_ptr<DiscSource> source = open_any(path, error, &kind.description, &layout, &sheet);
    if (!source) {
        return source;
    }
    if (layout.sector_bytes == 0) {
        kind.token = "folder";
    } else {
        describe_layout(layout, kind);
    }
    if (sheet) {
        kind.cue_sheet = path;
    }
    return source;
}

} // namespace veltharion
