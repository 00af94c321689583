// open_disc: tells a folder from an image or a cue sheet by what is there;
// the one opener of disc images and cue sheets.
#include "disc_image.h"

#include "disc_image_cue.h"
#include "disc_image_iso.h"
#include "file_set.h"
#include "folder_disc.h"
#include "folder_listing.h"
#include "host_path.h"
#include "messages.h"

#include <cerrno>
#include <cstddef>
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
std::shared_ptr<ByteSource> open_image_file(DiscHost& host, const std::string& path,
                                            std::string& why) {
    return std::shared_ptr<ByteSource>(host.open_file(path, 0, &why));
}

// A host file among the run's inputs, so that no output replaces it; the
// page's files are no host files and need no such guard.
void add_input(InputSet& inputs, const ByteSource& file, const std::string& path) {
    if (const auto* host_file = dynamic_cast<const HostFile*>(&file)) {
        inputs.add(host_file->identity(), path);
    }
}

// Whether the image file is a regular file and its size.
void note_size(DiscHost& host, const std::string& path, DiscImage& image) {
    if (const auto* host_file = dynamic_cast<const HostFile*>(image.file.get())) {
        image.regular = host_file->kind() == HostKind::regular;
        image.file_size = host_file->size();
        return;
    }
    const std::optional<std::uint64_t> size = host.file_size(path);
    image.regular = size.has_value();
    image.file_size = size.value_or(0);
}

// The start of the file, up to the cue sheet limit and one byte more, so
// that a longer file is not taken for a whole sheet.
bool read_head(ByteSource& file, const std::string& path, std::string& head, std::string& error) {
    std::vector<std::uint8_t> bytes(cue_sheet_limit + 1);
    const std::int64_t got = file.read_head(bytes);
    if (got < 0) {
        error = path + ": read error";
        return false;
    }
    head.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got));
    return true;
}

bool open_cue_sheet(DiscHost& host, const std::string& path, const std::string& text,
                    const ByteSource& sheet_file, DiscImage& image, std::string& error) {
    CueSheet sheet;
    std::string why;
    if (!parse_cue_sheet(text, sheet, why)) {
        error = path + ": cue sheet: " + why;
        return false;
    }
    const std::string sectors = image_of_cue_sheet(host, path, sheet.file);
    if (!host.exists(sectors)) {
        error = path + ": the image it names, " + sectors + ", is not there";
        return false;
    }
    // The track's data from its INDEX 01 on: a pregap stored in the file
    // comes first. A sheet of a 2,048-byte track names no raw sectors.
    image.base =
        std::uint64_t{sheet.index_sectors} * (sheet.sector_bytes != 0 ? sheet.sector_bytes : 2352);
    image.file = open_image_file(host, sectors, why);
    if (!image.file) {
        error = path + ": the image it names, " + sectors + ", cannot be read: " + why;
        return false;
    }
    note_size(host, sectors, image);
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
        if (image.regular && base >= image.file_size) {
            error = path + ": " + index + ", past the end of " + sectors + " (" +
                    std::to_string(image.file_size) + " bytes); correct the INDEX 01 line";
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
    add_input(image.inputs, sheet_file, path);
    add_input(image.inputs, *image.file, sectors);
    // The other tracks' files are the sheet's too: no output replaces them.
    if (&host == &host_file_system()) {
        for (const std::string& named : cue_sheet_files(text)) {
            image.inputs.add_file(image_of_cue_sheet(path, named));
        }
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

bool open_image(DiscHost& host, const std::string& path, DiscImage& image, std::string& error) {
    std::string why;
    const std::shared_ptr<ByteSource> file = open_image_file(host, path, why);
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
        return open_cue_sheet(host, path, head, *file, image, error);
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
    note_size(host, path, image);
    if (!read_file_system(*image.bytes, image.layout, image.root, why)) {
        error = path + ": " + why;
        return false;
    }
    image.sectors_file = path;
    image.kind = sector_layout_name(image.layout);
    add_input(image.inputs, *file, path);
    return true;
}

// The refusals of a disc path itself, in the user's language.
constexpr MessageText empty_path_text = {{{}, u8"ディスクのパスが空です"},
                                         "the disc path is empty"};
constexpr MessageText missing_text = {{{}, u8"そのようなフォルダもファイルもありません"},
                                      "no such folder or file"};
constexpr MessageText neither_text = {{{}, u8"フォルダでもディスクイメージでもありません"},
                                      "neither a folder nor a disc image"};

std::unique_ptr<DiscSource> open_any(DiscHost& host, const std::string& path, std::string& error,
                                     std::string* kind, SectorLayout* layout, bool* sheet,
                                     DiscImage* opened, const MessageStyle& style) {
    error.clear();
    if (path.empty()) {
        error = in_style(empty_path_text, style);
        return nullptr;
    }
    switch (host.entry(path)) {
    case HostEntry::missing:
        error = path + ": " + in_style(missing_text, style);
        return nullptr;
    case HostEntry::folder: {
        std::string why;
        std::unique_ptr<DiscSource> folder = host.open_folder(path, why);
        if (!folder) {
            error = path + ": " + why;
            return nullptr;
        }
        if (kind != nullptr) {
            *kind = "folder";
        }
        return folder;
    }
    case HostEntry::other:
        error = path + ": " + in_style(neither_text, style);
        return nullptr;
    case HostEntry::file:
        break;
    }
    DiscImage image;
    if (!open_image(host, path, image, error)) {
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

// The first file of the set whose start reads as a cue sheet or a TOC file.
std::optional<std::string> sheet_among(FileSet& set) {
    for (const FileSetEntry& e : set.entries()) {
        if (e.size > cue_sheet_limit) {
            continue;
        }
        std::string why;
        const std::shared_ptr<ByteSource> file = open_image_file(set, e.name, why);
        std::string head;
        std::string error;
        if (file && read_head(*file, e.name, head, error) &&
            (looks_like_cue_sheet(head) || looks_like_toc_file(head))) {
            return e.name;
        }
    }
    return std::nullopt;
}

} // namespace

std::string image_of_cue_sheet(DiscHost& host, const std::string& sheet_path,
                               const std::string& named) {
    const std::string folder = folder_of(sheet_path);
    std::string image = is_absolute_path(named) ? named : join_path(folder, named);
    if (host.exists(image) || has_folder_part(named)) {
        return image;
    }
    const std::optional<std::string> found =
        host.find_entry(folder.empty() ? std::string(".") : folder, named);
    if (!found) {
        return image;
    }
    return join_path(folder, *found);
}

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
                                      std::string* kind, const MessageStyle& style) {
    SectorLayout layout{};
    bool sheet = false;
    return open_any(host_file_system(), path, error, kind, &layout, &sheet, nullptr, style);
}

std::unique_ptr<DiscSource> open_disc(const std::string& path, std::string& error, DiscKind& kind,
                                      DiscImage* image, const MessageStyle& style) {
    return open_disc(host_file_system(), path, error, kind, image, style);
}

std::unique_ptr<DiscSource> open_disc(DiscHost& host, const std::string& path, std::string& error,
                                      DiscKind& kind, DiscImage* image, const MessageStyle& style) {
    kind = DiscKind{};
    SectorLayout layout{};
    bool sheet = false;
    std::unique_ptr<DiscSource> source =
        open_any(host, path, error, &kind.description, &layout, &sheet, image, style);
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

std::string disc_path_of_set(FileSet& set) {
    if (set.entries().size() == 1) {
        return set.entries().front().name;
    }
    return sheet_among(set).value_or(".");
}

} // namespace veltharion
