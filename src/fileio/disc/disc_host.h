// Where a disc given by path lives: the host's file system for the command
// line, the files a user gave the page for the page. open_disc (disc_image.h)
// works through this, so that telling a folder from an image or a cue sheet,
// refusing TOC files and finding a sheet's image are done once for both.
#pragma once

#include "disc.h"
#include "host_file.h"
#include "iso_sectors.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltharion {

enum class HostEntry : std::uint8_t {
    missing,
    folder,
    file,  // a regular file (or a block device: a disc drive)
    other, // a FIFO, a socket, a character device ...
};

class DiscHost {
  public:
    DiscHost() = default;
    virtual ~DiscHost() = default;
    DiscHost(const DiscHost&) = delete;
    DiscHost& operator=(const DiscHost&) = delete;

    // What is at `path`, symbolic links followed.
    [[nodiscard]] virtual HostEntry entry(const std::string& path) = 0;
    // Whether anything is at `path`, a dangling symbolic link included.
    [[nodiscard]] virtual bool exists(const std::string& path) = 0;
    // The folder at `path` as a disc; null with the reason (without the
    // path) in `why`.
    [[nodiscard]] virtual std::unique_ptr<DiscSource> open_folder(const std::string& path,
                                                                  std::string& why) = 0;
    // The file at `path`, its first byte `base` bytes into it; null with the
    // reason in `why` when given.
    [[nodiscard]] virtual std::unique_ptr<ByteSource>
    open_file(const std::string& path, std::uint64_t base, std::string* why) = 0;
    // The size of the file at `path`, when it can be told.
    [[nodiscard]] virtual std::optional<std::uint64_t> file_size(const std::string& path) = 0;
    // The name of the entry of `folder` that stands for `name`: the exact
    // name, else the one pick_disc_entry chooses.
    [[nodiscard]] virtual std::optional<std::string> find_entry(const std::string& folder,
                                                                std::string_view name) = 0;
};

// The host's own files.
[[nodiscard]] DiscHost& host_file_system();

} // namespace veltharion
