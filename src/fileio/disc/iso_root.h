// The root directory of an ISO 9660 file system, read within fixed bounds:
// the names, extents and sizes of its entries, nothing deeper.
//
// Names: Rock Ridge NM names when the root carries the SUSP marker (an entry
// without NM keeps its ISO 9660 name); else Joliet names when a Joliet
// supplementary volume descriptor is there and its root reads; else the
// ISO 9660 names as recorded, version suffix and all ("STAFFA.DAT;1").
//
// Bounds: a root directory declared larger than max_root_bytes is refused
// before any of it is read; records are checked against their block before
// any field is used and never span blocks; Rock Ridge names are at most 255
// bytes, and continuation areas are followed a few at a time, within a
// budget per directory. Memory stays in proportion to the bytes read.
#pragma once

#include "iso_sectors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltharion {

inline constexpr std::uint32_t max_root_bytes = 4u * 1024 * 1024;

// A part of a file recorded in several extents (ISO 9660's multi-extent
// files: one directory record a part, all but the last flagged).
struct FileSection {
    std::uint32_t block;
    std::uint32_t size;
};

struct RootEntry {
    std::uint32_t extent; // first logical block
    std::uint64_t size;   // bytes, of all its sections
    bool directory;
    // A multi-extent file's sections in order (the first at `extent`);
    // empty for a file in one extent.
    std::vector<FileSection> sections;
};

// Where byte `offset` of an entry's file lies: the logical block, the byte
// in it, and the bytes of the section from there on. None past the end.
struct FilePlace {
    std::uint64_t block;
    std::uint32_t skip;
    std::uint64_t left;
};
[[nodiscard]] std::optional<FilePlace> place_of(const RootEntry& entry, std::uint64_t offset);

enum class RootNames : std::uint8_t { iso9660, rock_ridge, joliet };

// Entries in directory order, without "." and "..": names[i] names entries[i].
// The records of a multi-extent file make one entry.
struct RootListing {
    std::vector<std::string> names;
    std::vector<RootEntry> entries;
    RootNames from = RootNames::iso9660;
};

enum class RootStatus : std::uint8_t {
    ok,
    unreadable, // descriptor or directory cut short or damaged
    too_large,  // declared larger than max_root_bytes
};

// Reads the root directory of the file system whose primary volume
// descriptor is at block 16 of `layout`. On failure `listing` is empty.
[[nodiscard]] RootStatus read_iso_root(ByteSource& image, const SectorLayout& layout,
                                       RootListing& listing);

} // namespace veltharion
