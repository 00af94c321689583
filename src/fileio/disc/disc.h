// Where the runs' disc files come from: a drive, a folder, a disc image or,
// in tests, memory. The runs ask for plain names ("STAFFA.DAT"); each source
// knows how to find such a name and how messages should quote it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veltharion {

enum class DiscStatus : std::uint8_t {
    ok,         // `count` bytes delivered (fewer than asked at the end of the file)
    not_found,  // the file cannot be opened
    read_error, // opened, but reading failed before the end of the file
};

struct DiscRead {
    DiscStatus status;
    std::uint32_t count;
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
};

} // namespace veltharion
