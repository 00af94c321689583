// An output file written under a temporary name beside its target and
// renamed over it once complete and closed. A failure anywhere leaves
// neither a partial file under the target's name nor the temporary file, and
// an earlier file of that name survives.
#pragma once

#include "stdio_file.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace veltharion {

class PendingFile {
  public:
    explicit PendingFile(const char* target);
    ~PendingFile();

    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    [[nodiscard]] bool is_open() const { return file_ != nullptr; }
    [[nodiscard]] std::FILE* stream() const { return file_.get(); }

    // Flushes, closes and renames over the target; false when any of it failed.
    [[nodiscard]] bool commit();

    enum class Outcome : std::uint8_t { committed, target_exists, failed };
    // Like commit, but never replaces: when the target exists it is left as
    // it is and the temporary file goes. The test and the rename are one step
    // of the file system, so a file that appears meanwhile is not lost either.
    [[nodiscard]] Outcome commit_new();

  private:
    [[nodiscard]] bool close();

    std::string target_;
    std::string temp_;
    std::array<char, 64 * 1024> buffer_; // the stream's buffer; outlives file_
    StdioFile file_;
    bool created_ = false;
    bool committed_ = false;
};

} // namespace veltharion
