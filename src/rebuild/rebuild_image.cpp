#include "rebuild_image.h"

#include "disc_image.h"
#include "disc_image_names.h"
#include "messages.h"
#include "pending_file.h"
#include "sector_ecc.h"
#include "stdio_file.h"
#include "vcdiff.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace veltharion {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCueLimit = 64 * 1024;
constexpr std::size_t kCopyChunk = 1u << 20;

bool read_head(const fs::path& path, std::string& head) {
    const StdioFile in(std::fopen(path.string().c_str(), "rb"));
    if (!in) {
        return false;
    }
    head.resize(kCueLimit + 1);
    head.resize(std::fread(head.data(), 1, head.size(), in.get()));
    return std::ferror(in.get()) == 0;
}

std::optional<std::size_t> entry_of(const RootListing& root, const std::string& name) {
    for (std::size_t i = 0; i < root.names.size(); ++i) {
        if (root.names[i] == name) {
            return i;
        }
    }
    const std::optional<std::string> picked = pick_image_entry(name, root.names);
    if (!picked) {
        return std::nullopt;
    }
    const auto at = std::find(root.names.begin(), root.names.end(), *picked);
    return static_cast<std::size_t>(at - root.names.begin());
}

// Rewrites the EDC and ECC of a sector of `sector_bytes`: raw sectors as they
// are, 2,336-byte Mode 2 sectors framed as raw ones for the purpose (their
// parity does not cover the header).
void encode_sector(std::span<std::uint8_t> sector) {
    std::array<std::uint8_t, raw_sector_bytes> raw{};
    if (sector.size() == raw_sector_bytes) {
        std::copy(sector.begin(), sector.end(), raw.begin());
        encode_sector_edc_ecc(raw);
        std::copy(raw.begin(), raw.end(), sector.begin());
    } else if (sector.size() == raw_sector_bytes - 16) {
        raw[15] = 2;
        std::copy(sector.begin(), sector.end(), raw.begin() + 16);
        encode_sector_edc_ecc(raw);
        std::copy(raw.begin() + 16, raw.end(), sector.begin());
    }
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        return fs::equivalent(a, b, ec);
    }
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// "FILE name rest" split; false for a line of another keyword.
bool split_file_line(std::string_view line, std::string_view& lead, std::string& name,
                     std::string_view& rest) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    if (line.size() - i < 5) {
        return false;
    }
    std::string keyword(line.substr(i, 4));
    std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (keyword != "FILE" || (line[i + 4] != ' ' && line[i + 4] != '\t')) {
        return false;
    }
    lead = line.substr(0, i);
    std::size_t j = i + 4;
    while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) {
        ++j;
    }
    std::size_t end = 0;
    if (j < line.size() && line[j] == '"') {
        end = line.find('"', j + 1);
        if (end == std::string_view::npos) {
            return false;
        }
        name = line.substr(j + 1, end - j - 1);
        ++end;
    } else {
        end = line.find_first_of(" \t\r", j);
        end = end == std::string_view::npos ? line.size() : end;
        name = line.substr(j, end - j);
    }
    rest = line.substr(end);
    return true;
}

} // namespace

bool open_rebuild_image(const std::string& path, RebuildImage& image, std::string& error) {
    std::string head;
    if (!read_head(path, head)) {
        error = path + ": cannot be read";
        return false;
    }
    image.sectors_file = path;
    if (head.size() <= kCueLimit && looks_like_cue_sheet(head)) {
        CueSheet sheet;
        std::string why;
        if (!parse_cue_sheet(head, sheet, why)) {
            error = path + ": cue sheet: " + why;
            return false;
        }
        image.cue_path = path;
        image.cue_text = head;
        image.sectors_file = image_of_cue_sheet(path, sheet.file);
        image.base = std::uint64_t{sheet.index_sectors} *
                     (sheet.sector_bytes != 0 ? sheet.sector_bytes : 2352);
    }
    std::string why;
    image.bytes = open_image_file(image.sectors_file.string(), image.base, &why);
    if (!image.bytes) {
        error = image.sectors_file.string() + ": " + why;
        return false;
    }
    if (!find_sector_layout(*image.bytes, image.layout)) {
        error = image.sectors_file.string() + ": no ISO 9660 file system found";
        return false;
    }
    if (read_iso_root(*image.bytes, image.layout, image.root) != RootStatus::ok) {
        error = image.sectors_file.string() + ": the root directory cannot be read";
        return false;
    }
    return true;
}

bool rewritten_sectors(RebuildImage& image, std::span<const FileChange> files,
                       std::vector<SectorWrite>& writes, std::string& error) {
    const SectorLayout& layout = image.layout;
    for (const FileChange& change : files) {
        const std::optional<std::size_t> index = entry_of(image.root, change.file);
        if (!index || image.root.entries[*index].directory) {
            error = image.sectors_file.string() + ": " + change.file + " is not in the root";
            return false;
        }
        const RootEntry& entry = image.root.entries[*index];
        if (entry.size != change.rebuilt.size() || change.original.size() != entry.size) {
            error = image.sectors_file.string() + " (" + change.file + "): the file is " +
                    std::to_string(entry.size) + " bytes, read as " +
                    std::to_string(change.original.size());
            return false;
        }
        for (std::uint64_t at = 0; at < entry.size; at += iso_block_bytes) {
            const std::size_t n = std::min<std::uint64_t>(iso_block_bytes, entry.size - at);
            if (std::memcmp(change.original.data() + at, change.rebuilt.data() + at, n) == 0) {
                continue;
            }
            const std::int64_t sector = std::int64_t{entry.extent} +
                                        static_cast<std::int64_t>(at / iso_block_bytes) +
                                        layout.shift;
            SectorWrite write;
            write.bytes.resize(layout.sector_bytes);
            const std::uint64_t offset = static_cast<std::uint64_t>(sector) * layout.sector_bytes;
            if (sector < 0 || !image.bytes->read_at(offset, write.bytes)) {
                error = image.sectors_file.string() + " (" + change.file +
                        "): a sector of the file lies outside the image";
                return false;
            }
            std::memcpy(write.bytes.data() + layout.data_offset, change.rebuilt.data() + at, n);
            encode_sector(write.bytes);
            write.offset = image.base + offset;
            writes.push_back(std::move(write));
        }
    }
    std::sort(writes.begin(), writes.end(),
              [](const SectorWrite& a, const SectorWrite& b) { return a.offset < b.offset; });
    return true;
}

bool is_input_of(const RebuildImage& image, const fs::path& out) {
    return same_file(out, image.sectors_file) ||
           (image.cue_path && same_file(out, *image.cue_path));
}

bool write_rebuilt_image(const RebuildImage& image, std::span<const SectorWrite> writes,
                         const fs::path& out, std::string& error) {
    const StdioFile in(std::fopen(image.sectors_file.string().c_str(), "rb"));
    if (!in) {
        error = image.sectors_file.string() + ": " + english_reason(errno);
        return false;
    }
    PendingFile file(out.string());
    std::vector<std::uint8_t> chunk(kCopyChunk);
    std::uint64_t position = 0;
    std::size_t next = 0;
    bool ok = file.is_open();
    while (ok) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in.get());
        if (n == 0) {
            break;
        }
        // Sectors that begin before this chunk's end: a sector may straddle two.
        for (std::size_t w = next; w < writes.size() && writes[w].offset < position + n; ++w) {
            const SectorWrite& write = writes[w];
            const std::uint64_t from = std::max(write.offset, position);
            const std::uint64_t to = std::min(write.offset + write.bytes.size(), position + n);
            if (from < to) {
                std::memcpy(chunk.data() + (from - position),
                            write.bytes.data() + (from - write.offset), to - from);
            }
        }
        while (next < writes.size() &&
               writes[next].offset + writes[next].bytes.size() <= position + n) {
            ++next;
        }
        ok = file.write(chunk.data(), n);
        position += n;
    }
    if (std::ferror(in.get()) != 0) {
        error = image.sectors_file.string() + ": read error";
        return false;
    }
    if (!ok || !file.commit()) {
        error = out.string() + ": " + english_reason(file.error() != 0 ? file.error() : EIO);
        return false;
    }
    return true;
}

std::string rebuilt_cue_sheet(const RebuildImage& image, const fs::path& cue, const fs::path& bin) {
    std::string text;
    bool first = true;
    std::string_view rest_of = image.cue_text;
    std::error_code ec;
    const fs::path folder = fs::absolute(cue, ec).parent_path();
    while (!rest_of.empty()) {
        const std::size_t eol = rest_of.find('\n');
        const std::string_view line = rest_of.substr(0, eol);
        rest_of = eol == std::string_view::npos ? std::string_view{} : rest_of.substr(eol + 1);
        std::string_view lead;
        std::string name;
        std::string_view rest;
        if (split_file_line(line, lead, name, rest)) {
            std::string shown;
            if (first) {
                shown = bin.filename().string();
                first = false;
            } else {
                const fs::path where =
                    fs::absolute(image_of_cue_sheet(image.cue_path->string(), name), ec);
                const fs::path relative = fs::relative(where, folder, ec);
                shown = ec || relative.empty() ? where.string() : relative.generic_string();
            }
            text.append(lead);
            text += "FILE \"" + shown + "\"";
            text.append(rest);
        } else {
            text.append(line);
        }
        if (eol != std::string_view::npos) {
            text += '\n';
        }
    }
    return text;
}

bool write_rebuild_patch(const RebuildImage& image, std::span<const SectorWrite> writes,
                         const fs::path& patch, std::string& error) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(image.sectors_file, ec);
    if (ec) {
        error = image.sectors_file.string() + ": " + ec.message();
        return false;
    }
    std::vector<DeltaChange> changes;
    changes.reserve(writes.size());
    for (const SectorWrite& write : writes) {
        changes.push_back(DeltaChange{write.offset, write.bytes});
    }
    const std::int32_t status = write_vcdiff_file(patch.string(), size, changes);
    if (status != 0) {
        error = patch.string() + ": the patch cannot be written";
        return false;
    }
    return true;
}

} // namespace veltharion
