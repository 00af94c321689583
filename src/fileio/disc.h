// Where the runs' drive-root paths ("Q:\STAFFA.DAT") lead.
//
// file_in asks the current disc source for every read. The default source
// resolves drive-root paths to host folders; other sources (disc images,
// memory for tests) are installed for a scope with ScopedDiscSource.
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
    virtual ~DiscSource() = default;
    // Reads up to `size` bytes of the file at `path`, starting `offset` bytes
    // into it, into `dst`. An offset at or past the end delivers 0 bytes.
    virtual DiscRead read(std::string_view path, std::uint8_t* dst, std::uint32_t size,
                          std::uint64_t offset) = 0;
    // How messages name the file at `path` (by default the path as given).
    virtual std::string describe(std::string_view path) const { return std::string(path); }
};

// The source file_in reads through now.
DiscSource& current_disc_source();

// Installs `source` until the guard goes out of scope.
class ScopedDiscSource {
  public:
    explicit ScopedDiscSource(DiscSource& source);
    ~ScopedDiscSource();
    ScopedDiscSource(const ScopedDiscSource&) = delete;
    ScopedDiscSource& operator=(const ScopedDiscSource&) = delete;

  private:
    DiscSource* previous_;
};

} // namespace veltharion
