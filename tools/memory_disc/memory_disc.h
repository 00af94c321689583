// A disc held in memory, for tests and fuzz targets: runs given it in their
// context work on bytes that never touch the file system.
//
// Files are keyed by the exact name the runs ask for ("STAFFA.DAT"). A file
// either owns its bytes or views bytes the caller keeps alive (the fuzzer's
// input, without a copy). A name can also be made to fail to read, as a
// folder in a file's place does on a host disc. Messages name a file as the
// drive would ("Q:\STAFFA.DAT"), or with the prefix given.
#pragma once

#include "disc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion::test {

class MemoryDisc final : public DiscSource {
  public:
    explicit MemoryDisc(std::string prefix = "Q:\\") : prefix_(std::move(prefix)) {}

    // A copy of `bytes` under `path`.
    void add(std::string path, std::span<const std::uint8_t> bytes) {
        File& file = files_[std::move(path)];
        file.owned.assign(bytes.begin(), bytes.end());
        file.view = file.owned;
        file.unreadable = false;
    }
    void add(std::string path, const std::vector<std::uint8_t>& bytes) {
        add(std::move(path), std::span<const std::uint8_t>(bytes));
    }
    // `bytes` under `path`, not copied: they must outlive every read.
    void add_view(std::string path, std::span<const std::uint8_t> bytes) {
        File& file = files_[std::move(path)];
        file.owned.clear();
        file.view = bytes;
        file.unreadable = false;
    }
    // `path` opens but every read of it fails.
    void add_unreadable(std::string path) {
        File& file = files_[std::move(path)];
        file.owned.clear();
        file.view = {};
        file.unreadable = true;
    }
    void remove(const std::string& path) { files_.erase(path); }
    void clear() { files_.clear(); }

    // How many reads were asked for, found or not.
    [[nodiscard]] std::uint32_t reads() const { return reads_; }

    DiscRead read(std::string_view name, std::uint8_t* dst, std::uint32_t size,
                  std::uint64_t offset) override;
    [[nodiscard]] std::string describe(std::string_view name) const override;

  private:
    struct File {
        std::vector<std::uint8_t> owned;
        std::span<const std::uint8_t> view;
        bool unreadable = false;
    };
    std::string prefix_;
    std::map<std::string, File, std::less<>> files_;
    std::uint32_t reads_ = 0;
};

} // namespace veltharion::test
