// Where the runs' disc files come from: a drive, a folder, a disc image or,
// in tests, memory. The runs ask for plain names ("STAFFA.DAT"); each source
// knows how to find such a name and how messages should quote it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veltharion {

class InputSet;

enum class DiscStatus : std::uint8_t {
    ok,         // `count` bytes delivered (fewer than asked at the end of the file)
    not_found,  // there is no such file
    read_error, // opened, but reading failed before the end of the file
    open_error, // the file is there but cannot be opened (no permission ...)
};

struct DiscRead {
    DiscStatus status;
    std::uint32_t count;
    int error = 0; // errno of the step that failed, when the system gave one
};

// What open_disc (disc_image.h) found, for reports that scripts read.
struct DiscKind {
    std::string token;             // "folder", "iso" (2,048-byte sectors) or "raw"
    std::uint32_t sector_size = 0; // 2,048, 2,352 or 2,336; 0 for a folder
    std::uint8_t mode = 0;         // 1 or 2; 0 for a folder
    std::string cue_sheet;         // the sheet's path when one was given
    std::string description;       // the short description above
};

class DiscSource {
  public:
    DiscSource() = default;
    virtual ~DiscSource() = default;
    DiscSource(const DiscSource&) = delete;
    DiscSource& operator=(const DiscSource&) = delete;

    // Reads up to `size` bytes of the disc file `name`, starting `offset`
    // bytes into it, into `dst`. An offset at or past the end delivers 0
    // bytes. May throw std::bad_alloc; nothing else.
    virtual DiscRead read(std::string_view name, std::uint8_t* dst, std::uint32_t size,
                          std::uint64_t offset) = 0;
    // How messages name the disc file `name`. May throw std::bad_alloc.
    [[nodiscard]] virtual std::string describe(std::string_view name) const = 0;
    // Adds the host files (and folders) the source reads to `inputs`, so
    // that no output can replace them. Memory adds nothing.
    virtual void add_inputs(InputSet& /*inputs*/) const {}
};

} // namespace veltharion
