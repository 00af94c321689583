// The root directory reader. Every length read from the image is checked
// against the bytes it claims before anything behind it is looked at.
#include "iso_root.h"

#include "iso_sectors.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion {
namespace {

using Block = std::array<std::uint8_t, iso_block_bytes>;
using Bytes = std::span<const std::uint8_t>;

// Volume descriptor fields.
constexpr std::size_t vd_type = 0;
constexpr std::size_t vd_id = 1;
constexpr std::size_t vd_escapes = 88; // Joliet's UCS-2 level, in a supplementary descriptor
constexpr std::size_t vd_block_size = 128;
constexpr std::size_t vd_root_record = 156;
constexpr std::uint8_t type_primary = 1;
constexpr std::uint8_t type_supplementary = 2;
constexpr std::uint8_t type_terminator = 255;
// Descriptors after the primary one searched for Joliet's.
constexpr std::uint32_t max_descriptors = 32;

// Directory record fields.
constexpr std::size_t dr_length = 0;
constexpr std::size_t dr_extent = 2;
constexpr std::size_t dr_size = 10;
constexpr std::size_t dr_flags = 25;
constexpr std::size_t dr_name_length = 32;
constexpr std::size_t dr_name = 33;
constexpr std::uint8_t flag_directory = 0x02;
constexpr std::uint8_t flag_multi_extent = 0x80; // another record of the file follows

// Rock Ridge bounds: a name as long as a host file system takes, and the
// continuation areas one entry or one directory may send the reader to.
constexpr std::size_t max_rock_name = 255;
constexpr int max_hops_per_entry = 4;
constexpr int max_areas_per_directory = 256;

std::uint32_t le32(Bytes b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t le16(Bytes b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

bool has_id(Bytes descriptor) {
    constexpr std::string_view id = "CD001";
    return std::string_view(reinterpret_cast<const char*>(descriptor.data()) + vd_id, id.size()) ==
           id;
}

struct Extent {
    std::uint32_t block;
    std::uint32_t size;
};

Extent root_of(Bytes descriptor) {
    const Bytes record = descriptor.subspan(vd_root_record, 34);
    return {le32(record, dr_extent), le32(record, dr_size)};
}

// The system-use area of a record whose name is checked to fit: behind the
// name and its padding byte (present when the name length is even).
Bytes system_use(Bytes record) {
    const std::size_t name_length = record[dr_name_length];
    const std::size_t start = dr_name + name_length + (name_length % 2 == 0 ? 1 : 0);
    return start >= record.size() ? Bytes{} : record.subspan(start);
}

bool is_dot_entry(Bytes record) {
    return record[dr_name_length] == 1 && (record[dr_name] == 0 || record[dr_name] == 1);
}

// The SUSP marker opening the first record of a Rock Ridge root: "SP", its
// check bytes, and how many bytes to skip at the start of each record's area.
bool suspension_marker(Bytes area, std::uint8_t& skip) {
    if (area.size() < 7 || area[0] != 'S' || area[1] != 'P' || area[2] < 7 || area[4] != 0xBE ||
        area[5] != 0xEF) {
        return false;
    }
    skip = area[6];
    return true;
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A Joliet name: UCS-2 big-endian, surrogate pairs taken as one character,
// a lone surrogate as U+FFFD; an odd last byte is dropped.
std::string joliet_name(Bytes name) {
    std::string out;
    const std::size_t units = name.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t unit = static_cast<std::uint32_t>(name[2 * i] << 8 | name[2 * i + 1]);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
            const auto low = static_cast<std::uint32_t>(name[2 * i + 2] << 8 | name[2 * i + 3]);
            if (low >= 0xDC00 && low < 0xE000) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (unit >= 0xD800 && unit < 0xE000) {
            unit = 0xFFFD;
        }
        append_utf8(out, unit);
    }
    return out;
}

class DirectoryReader {
  public:
    DirectoryReader(ByteSource& image, const SectorLayout& layout)
        : image_(image), layout_(layout) {}

    // Whether the directory's first record carries the SUSP marker.
    bool rock_ridge(Extent dir) {
        if (dir.size == 0 || !read_block(image_, layout_, dir.block, block_)) {
            return false;
        }
        const Bytes record = checked_record(Bytes(block_), 0);
        return !record.empty() && suspension_marker(system_use(record), skip_);
    }

    RootStatus read(Extent dir, RootNames names, RootListing& listing) {
        listing = {};
        listing.from = names;
        if (dir.size > max_root_bytes) {
            return RootStatus::too_large;
        }
        const std::uint32_t blocks = (dir.size + iso_block_bytes - 1) / iso_block_bytes;
        // Room for as many records as the size can hold, so that growing
        // never holds two copies; bounded by max_root_bytes.
        const std::size_t most = dir.size / (dr_name + 1) + 1;
        listing.names.reserve(most);
        listing.entries.reserve(most);
        for (std::uint32_t b = 0; b < blocks; ++b) {
            if (std::uint64_t{dir.block} + b > UINT32_MAX ||
                !read_block(image_, layout_, dir.block + b, block_)) {
                listing = {};
                return RootStatus::unreadable;
            }
            const std::size_t end =
                std::min<std::size_t>(iso_block_bytes, dir.size - b * iso_block_bytes);
            std::size_t at = 0;
            // A zero length byte ends the block's records.
            while (at < end && block_[at + dr_length] != 0) {
                const Bytes record = checked_record(Bytes(block_).first(end), at);
                if (record.empty()) {
                    listing = {};
                    return RootStatus::unreadable;
                }
                add(record, names, listing);
                at += record.size();
            }
        }
        return RootStatus::ok;
    }

  private:
    // The record at `at`, or empty when its length or its name runs past
    // the bytes there.
    static Bytes checked_record(Bytes bytes, std::size_t at) {
        const std::size_t length = bytes[at + dr_length];
        if (length < dr_name + 1 || length > bytes.size() - at) {
            return {};
        }
        const Bytes record = bytes.subspan(at, length);
        if (record[dr_name_length] == 0 || dr_name + record[dr_name_length] > length) {
            return {};
        }
        return record;
    }

    void add(Bytes record, RootNames names, RootListing& listing) {
        if (is_dot_entry(record)) {
            return;
        }
        const Bytes name = record.subspan(dr_name, record[dr_name_length]);
        const FileSection section{le32(record, dr_extent), le32(record, dr_size)};
        const bool more = (record[dr_flags] & flag_multi_extent) != 0;
        // The next record of a multi-extent file: its identifier is the same.
        if (continues_ && !listing.entries.empty() &&
            std::equal(name.begin(), name.end(), last_id_.begin(), last_id_.end())) {
            RootEntry& entry = listing.entries.back();
            if (entry.sections.empty()) {
                entry.sections.push_back(
                    FileSection{entry.extent, static_cast<std::uint32_t>(entry.size)});
            }
            entry.sections.push_back(section);
            entry.size += section.size;
            continues_ = more;
            return;
        }
        continues_ = false;
        std::string text;
        if (names == RootNames::joliet) {
            text = joliet_name(name);
        } else if (names != RootNames::rock_ridge || !rock_name(record, text)) {
            text.assign(name.begin(), name.end());
        }
        if (text.empty()) {
            return;
        }
        listing.names.push_back(std::move(text));
        listing.entries.push_back(
            RootEntry{section.block, section.size, (record[dr_flags] & flag_directory) != 0, {}});
        continues_ = more;
        last_id_.assign(name.begin(), name.end());
    }

    // The NM name of a record, gathered over CONTINUE flags and continuation
    // areas. False when there is none, or the entries are damaged or too long.
    bool rock_name(Bytes record, std::string& name) {
        name.clear();
        Bytes area = system_use(record);
        area = skip_ < area.size() ? area.subspan(skip_) : Bytes{};
        for (int hop = 1;; ++hop) {
            // The last CE entry of the area: block, offset, length (both-endian).
            std::optional<std::array<std::uint32_t, 3>> next;
            std::size_t at = 0;
            while (area.size() - at >= 4) {
                const Bytes entry = area.subspan(at);
                const std::size_t length = entry[2];
                if (length < 4 || length > entry.size()) {
                    return false;
                }
                const std::string_view sig(reinterpret_cast<const char*>(entry.data()), 2);
                if (sig == "ST") {
                    break;
                }
                if (sig == "NM" && length >= 5 && (entry[4] & 0x06) == 0) {
                    const Bytes part = entry.subspan(5, length - 5);
                    if (name.size() + part.size() > max_rock_name) {
                        return false;
                    }
                    name.append(part.begin(), part.end());
                    if ((entry[4] & 0x01) == 0) {
                        return !name.empty();
                    }
                } else if (sig == "CE" && length >= 28) {
                    next = {le32(entry, 4), le32(entry, 12), le32(entry, 20)};
                }
                at += length;
            }
            if (!next || hop >= max_hops_per_entry || areas_read_ >= max_areas_per_directory) {
                return false;
            }
            const auto [block, offset, size] = *next;
            if (offset > iso_block_bytes || size > iso_block_bytes - offset) {
                return false;
            }
            ++areas_read_;
            if (!read_block(image_, layout_, block, area_block_)) {
                return false;
            }
            area = Bytes(area_block_).subspan(offset, size);
        }
    }

    ByteSource& image_;
    const SectorLayout& layout_;
    Block block_{};      // the directory block in hand
    Block area_block_{}; // the continuation area in hand
    std::uint8_t skip_ = 0;
    int areas_read_ = 0;
    bool continues_ = false;            // the last record added said another follows
    std::vector<std::uint8_t> last_id_; // its identifier as recorded
};

} // namespace

std::optional<FilePlace> place_of(const RootEntry& entry, std::uint64_t offset) {
    if (entry.sections.empty()) {
        if (offset >= entry.size) {
            return std::nullopt;
        }
        return FilePlace{entry.extent + offset / iso_block_bytes,
                         static_cast<std::uint32_t>(offset % iso_block_bytes), entry.size - offset};
    }
    for (const FileSection& s : entry.sections) {
        if (offset < s.size) {
            return FilePlace{s.block + offset / iso_block_bytes,
                             static_cast<std::uint32_t>(offset % iso_block_bytes), s.size - offset};
        }
        offset -= s.size;
    }
    return std::nullopt;
}

RootStatus read_iso_root(ByteSource& image, const SectorLayout& layout, RootListing& listing) {
    listing = {};
    Block descriptor{};
    if (!read_block(image, layout, iso_descriptor_block, descriptor) ||
        descriptor[vd_type] != type_primary || !has_id(descriptor) ||
        le16(descriptor, vd_block_size) != iso_block_bytes) {
        return RootStatus::unreadable;
    }
    const Extent primary = root_of(descriptor);

    std::optional<Extent> joliet;
    for (std::uint32_t n = 1; n <= max_descriptors; ++n) {
        if (!read_block(image, layout, iso_descriptor_block + n, descriptor) ||
            !has_id(descriptor) || descriptor[vd_type] == type_terminator) {
            break;
        }
        const Bytes esc = Bytes(descriptor).subspan(vd_escapes, 3);
        if (descriptor[vd_type] == type_supplementary && esc[0] == '%' && esc[1] == '/' &&
            (esc[2] == '@' || esc[2] == 'C' || esc[2] == 'E')) {
            joliet = root_of(descriptor);
            break;
        }
    }

    DirectoryReader reader(image, layout);
    if (reader.rock_ridge(primary)) {
        return reader.read(primary, RootNames::rock_ridge, listing);
    }
    // A Joliet tree that fails to read leaves the primary one, which serves.
    if (joliet && reader.read(*joliet, RootNames::joliet, listing) == RootStatus::ok) {
        return RootStatus::ok;
    }
    return reader.read(primary, RootNames::iso9660, listing);
}

} // namespace veltharion
