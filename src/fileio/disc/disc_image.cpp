// open_disc: tells a folder from an image or a cue sheet by what is there;
// the one opener of disc images and cue sheets.
#include "disc_image.h"

#include "disc_image_cue.h"
#include "disc_image_iso.h"
#include "folder_disc.h"
#include "folder_listing.h"
#include "host_path.h"
#include "messages.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion {
namespace {

// A cue sheet is a few lines; anything longer is taken for an image.
constexpr std::size_t cue_sheet_limit = 64 * 1024;

// The image file, kept open; null with the reason in `why`.
std::shared_ptr<HostFile> open_image_file(const std::string& path, std::string& why) {
    OpenFailure failure;
    std::shared_ptr<HostFile> file = open_host_file(path, ReadKinds::regular_or_block, failure);
    if (!file) {
        why = failure.error != 0                    ? english_reason(failure.error)
              : failure.refused == HostKind::folder ? "a folder, not an image file"
                                                    : "not a regular file";
    }
    return file;
}

// The start of the file, up to the cue sheet limit and one byte more, so
// that a longer file is not taken for a whole sheet.
bool read_head(HostFile& file, const std::string& path, std::string& head, std::string& error) {
    std::vector<std::uint8_t> bytes(cue_sheet_limit + 1);
    const std::int64_t got = file.read_head(bytes);
    if (got < 0) {
        error = path + ": read error";
        return false;
    }
    head.assign(bytes.begin(), bytes.begin() + got);
    return true;
}

bool open_cue_sheet(const std::string& path, const std::string& text, const HostFile& sheet_file,
                    DiscImage& image, std::string& error) {
    CueSheet sheet;
    std::string why;
    if (!parse_cue_sheet(text, sheet, why)) {
        error = path + ": cue sheet: " + why;
        return false;
    }
    const std::string sectors = image_of_cue_sheet(path, sheet.file);
    const HostFacts facts = host_facts(sectors);
    if (facts.kind == HostKind::missing && (facts.error == ENOENT || facts.error == ENOTDIR)) {
        error = path + ": the image it names, " + sectors + ", is not there";
        return false;
    }
    // The track's data from its INDEX 01 on: a pregap stored in the file
    // comes first. A sheet of a 2,048-byte track names no raw sectors.
    image.base =
        std::uint64_t{sheet.index_sectors} * (sheet.sector_bytes != 0 ? sheet.sector_bytes : 2352);
    image.file = open_image_file(sectors, why);
    if (!image.file) {
        error = path + ": the image it names, " + sectors + ", cannot be read: " + why;
        return false;
    }
    image.bytes = std::make_shared<ShiftedBytes>(image.file, image.base);
    if (!read_file_system(*image.bytes, image.layout, image.root, why)) {
        error = sectors + " (named by " + path + "): " + why;
        const std::uint64_t base = image.base;
        if (base == 0 || why.rfind("neither", 0) != 0) {
            if (base == 0 && why.rfind("neither", 0) == 0) {
                error = sectors + " (named by " + path +
                        "): no ISO 9660 file system in 2,048-, 2,352- or 2,336-byte sectors";
            }
            return false;
        }
        // Where the sheet's INDEX 01 puts the track: past the end, or off
        // the file system that the start of the file holds.
        const std::string index = "the sheet's INDEX 01, " + cue_time(sheet.index_sectors) +
                                  ", puts the data track at byte " + std::to_string(base);
        SectorLayout found{};
        if (image.file->kind() == HostKind::regular && base >= image.file->size()) {
            error = path + ": " + index + ", past the end of " + sectors + " (" +
                    std::to_string(image.file->size()) + " bytes); correct the INDEX 01 line";
        } else if (find_sector_layout(*image.file, found)) {
            error = path + ": " + index + " of " + sectors +
                    ", where no file system is, but the file holds one from its start: the "
                    "INDEX 01 is wrong (00:00:00 reads it)";
        } else {
            error =
                path + ": " + index + " of " + sectors + ", where no ISO 9660 file system is found";
        }
        return false;
    }
    image.sectors_file = sectors;
    image.cue_sheet = path;
    image.cue_text = text;
    image.kind = std::string(sector_layout_name(image.layout)) + " named by a cue sheet";
    image.inputs.add(sheet_file.identity(), path);
    image.inputs.add(image.file->identity(), sectors);
    // The other tracks' files are the sheet's too: no output replaces them.
    for (const std::string& named : cue_sheet_files(text)) {
        image.inputs.add_file(image_of_cue_sheet(path, named));
    }
    return true;
}

// The token and the numbers of an image's sector layout.
void describe_layout(const SectorLayout& layout, DiscKind& kind) {
    kind.sector_size = layout.sector_bytes;
    kind.token = layout.sector_bytes == 2048 ? "iso" : "raw";
    kind.mode =
        layout.kind == SectorKind::raw_mode2_form1 || layout.kind == SectorKind::mode2_2336 ? 2 : 1;
}

bool open_image(const std::string& path, DiscImage& image, std::string& error) {
    std::string why;
    const std::shared_ptr<HostFile> file = open_image_file(path, why);
    if (!file) {
        error = path + ": " + why;
        return false;
    }
    std::string head;
    if (!read_head(*file, path, head, error)) {
        return false;
    }
    if (head.size() <= cue_sheet_limit && looks_like_toc_file(head)) {
        error = path + ": a cdrdao TOC file, a format this program does not read; give the "
                       "image it names as an .iso, or as a .bin with a cue sheet";
        return false;
    }
    if (head.size() <= cue_sheet_limit && looks_like_cue_sheet(head)) {
        return open_cue_sheet(path, head, *file, image, error);
    }
    // Text with a FILE line and no NUL byte in its first 64 KiB is no image.
    if (head.size() > cue_sheet_limit &&
        looks_like_cue_sheet(std::string_view(head).substr(0, cue_sheet_limit))) {
        error = path + ": a cue sheet larger than 64 KiB, which is not read (a cue sheet is a few "
                       "lines; this one may have another file appended)";
        return false;
    }
    image.file = file;
    image.bytes = file;
    if (!read_file_system(*image.bytes, image.layout, image.root, why)) {
        error = path + ": " + why;
        return false;
    }
    image.sectors_file = path;
    image.kind = sector_layout_name(image.layout);
    image.inputs.add(file->identity(), path);
    return true;
}

std::unique_ptr<DiscSource> open_any(const std::string& path, std::string& error, std::string* kind,
                                     SectorLayout* layout, bool* sheet, DiscImage* opened) {
    error.clear();
    if (path.empty()) {
        error = "the disc path is empty";
        return nullptr;
    }
    const HostFacts facts = host_facts(path);
    if (facts.kind == HostKind::missing) {
        error = path + ": no such folder or file";
        return nullptr;
    }
    if (facts.kind == HostKind::folder) {
        std::vector<std::string> names;
        int why = 0;
        if (!list_folder(path, names, &why)) {
            error = path + ": the folder cannot be read: " + english_reason(why);
            return nullptr;
        }
        if (kind != nullptr) {
            *kind = "folder";
        }
        return std::make_unique<FolderDisc>(path, absolute_path(path));
    }
    if (facts.kind != HostKind::regular && facts.kind != HostKind::block_device) {
        error = path + ": neither a folder nor a disc image";
        return nullptr;
    }
    DiscImage image;
    if (!open_image(path, image, error)) {
        return nullptr;
    }
    if (kind != nullptr) {
        *kind = image.kind;
    }
    *layout = image.layout;
    *sheet = !image.cue_sheet.empty();
    std::unique_ptr<DiscSource> source =
        image_disc_source(image.bytes, image.layout, image.root, image.sectors_file, &image.inputs);
    if (opened != nullptr) {
        *opened = std::move(image);
    }
    return source;
}

} // namespace

std::string image_of_cue_sheet(const std::string& sheet_path, const std::string& named) {
    const std::string folder = folder_of(sheet_path);
    std::string image = is_absolute_path(named) ? named : join_path(folder, named);
    if (host_facts(image).kind != HostKind::missing || has_folder_part(named)) {
        return image;
    }
    const std::optional<std::string> found = find_in_folder(folder, named);
    if (!found) {
        return image;
    }
    return join_path(folder, name_of(*found));
}

std::unique_ptr<DiscSource> open_disc(const std::string& path, std::string& error,
                                      std::string* kind) {
    SectorLayout layout{};
    bool sheet = false;
    return open_any(path, error, kind, &layout, &sheet, nullptr);
}

std::unique_ptr<DiscSource> open_disc(const std::string& path, std::string& error, DiscKind& kind,
                                      DiscImage* image) {
    kind = DiscKind{};
    SectorLayout layout{};
    bool sheet = false;
    std::unique_ptr<DiscSource> source =
        open_any(path, error, &kind.description, &layout, &sheet, image);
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
