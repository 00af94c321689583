// An output file written under a temporary name beside its target and
// renamed over it once complete and closed. A failure anywhere leaves
// neither a partial file under the target's name nor the temporary file, and
// an earlier file of that name survives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace veltharion {

class PendingFile {
  public:
    // May throw std::bad_alloc (the names).
    explicit PendingFile(const std::string& target);
    ~PendingFile();

    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    [[nodiscard]] bool is_open() const { return fd_ >= 0; }

    // Buffered: small pieces gather into one write call.
    [[nodiscard]] bool write(const void* bytes, std::size_t count);
    // Large pieces in order, as few write calls as the system allows, with
    // nothing copied; the buffer goes first.
    [[nodiscard]] bool write_gathered(std::span<const std::span<const std::uint8_t>> pieces);

    // Flushes, closes and renames over the target; false when any of it failed.
    [[nodiscard]] bool commit();

    enum class Outcome : std::uint8_t { committed, target_exists, failed };
    // Like commit, but never replaces: when the target exists it is left as
    // it is and the temporary file goes. The test and the rename are one step
    // of the file system, so a file that appears meanwhile is not lost either.
    [[nodiscard]] Outcome commit_new();

  private:
    [[nodiscard]] bool flush();
    [[nodiscard]] bool close();

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool created_ = false;
    bool failed_ = false;
    bool committed_ = false;
    std::size_t buffered_ = 0;
    std::array<std::uint8_t, 64 * 1024> buffer_;
};

} // namespace veltharion
