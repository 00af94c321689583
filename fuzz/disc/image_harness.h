// What the disc-image fuzz targets share: open image bytes as a disc through
// the bounded reader, then read every root entry through the disc source.
//
// The input holds the image from block 16 on: the system area before it
// (16 sectors of zeros) is supplied by the harness and not fuzzed.
//
// Built both as a libFuzzer target (clang) and with a plain replay main
// (any compiler, in CTest), so nothing here depends on libFuzzer.
#pragma once

#include "disc.h"
#include "disc_image_iso.h"
#include "disc_image_names.h"
#include "iso_root.h"
#include "iso_sectors.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace veltharion::fuzz {

[[noreturn]] inline void finding(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "fuzz finding: %s %s\n", what, detail.c_str());
    std::abort();
}

inline void require(bool ok, const char* what, const std::string& detail = {}) {
    if (!ok) {
        finding(what, detail);
    }
}

// Opens the image and reads its root entries; checks the reader's promises:
// a failure has a message, the listing is within its bounds, reads never
// deliver more than asked or than the entry holds.
inline void open_and_read_all(std::span<const std::uint8_t> bytes, std::uint32_t sector_bytes) {
    const std::uint64_t prefix = std::uint64_t{16} * sector_bytes;
    // The listing as the reader gives it, to know what to ask for.
    SpanImageBytes listing_bytes(bytes, prefix);
    SectorLayout layout{};
    RootListing listing;
    const bool found = find_sector_layout(listing_bytes, layout);
    const RootStatus status =
        found ? read_iso_root(listing_bytes, layout, listing) : RootStatus::unreadable;
    std::size_t name_bytes = 0;
    for (const std::string& name : listing.names) {
        require(!name.empty(), "empty name in the listing");
        name_bytes += name.size();
    }
    // Names come from the records read (Joliet's UTF-8 may take 3 bytes for 2)
    // and from a bounded budget of continuation areas.
    require(name_bytes <= max_root_bytes * 3 / 2 + 256 * 2048, "names beyond their bound");

    std::string error;
    std::string kind;
    const std::unique_ptr<DiscSource> disc =
        open_iso_image(std::make_unique<SpanImageBytes>(bytes, prefix), "fuzz.iso", error, &kind);
    require((disc == nullptr) == !error.empty(), "a failure without a message, or one with");
    require((disc != nullptr) == (found && status == RootStatus::ok),
            "the disc source disagrees with the reader");
    if (!disc) {
        return;
    }
    require(!kind.empty(), "no kind");
    std::vector<std::uint8_t> buffer(256 * 1024);
    for (std::size_t i = 0; i < listing.names.size(); ++i) {
        const std::string& path = listing.names[i];
        // Of entries with one name the source serves the first.
        const std::size_t first = static_cast<std::size_t>(
            std::find(listing.names.begin(), listing.names.end(), listing.names[i]) -
            listing.names.begin());
        const RootEntry& entry = listing.entries[first];
        for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{2047}}) {
            const DiscRead got =
                disc->read(path, buffer.data(), static_cast<std::uint32_t>(buffer.size()), offset);
            require(got.count <= buffer.size(), "read more than asked");
            if (got.status == DiscStatus::ok && !entry.directory) {
                require(got.count <= (offset < entry.size ? entry.size - offset : 0),
                        "read past the entry's end", listing.names[i]);
            }
        }
        (void)disc->describe(path);
    }
}

} // namespace veltharion::fuzz
