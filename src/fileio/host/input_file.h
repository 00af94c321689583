// An input file kept open for random-access reads, with its size and what it
// is on its device, so that an output can be told from it by what the
// system says rather than by its name (a link, a second name or another
// spelling leads to the same file).
#pragma once

#include "stdio_file.h"

#include <cstdint>
#include <span>
#include <string>

namespace veltharion {

// What a file is on its device (device and inode; on Windows the volume's
// serial number and the file index); `known` false for a name that leads to
// no file.
struct FileId {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    bool operator==(const FileId&) const = default;
};

// What `path` names now, links followed.
[[nodiscard]] FileId id_of_path(const std::string& path);

// Why an input was not opened.
struct OpenFailure {
    enum class Kind : std::uint8_t { none, system, folder, not_a_file } kind = Kind::none;
    int error = 0; // errno, for Kind::system
};

class InputFile {
  public:
    // Opens a regular file or a block device (a disc drive); anything else
    // (a folder, a FIFO, which is tested without waiting for a writer) is
    // refused. False with the reason in `why`.
    [[nodiscard]] bool open(const std::string& path, OpenFailure& why);

    // Fills `dst` from `offset`; false when the file ends first or reading fails.
    [[nodiscard]] bool read_at(std::uint64_t offset, std::span<std::uint8_t> dst);

    [[nodiscard]] std::uint64_t size() const { return size_; }
    [[nodiscard]] const FileId& id() const { return id_; }

  private:
    StdioFile file_;
    std::uint64_t size_ = 0;
    FileId id_;
};

} // namespace veltharion
