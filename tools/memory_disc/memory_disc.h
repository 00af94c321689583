// A disc held in memory, for tests and fuzz targets: file_in reads through it
// once it is installed with ScopedDiscSource, so the runs work on bytes that
// never touch the file system.
//
// Files are keyed by the exact path the runs ask for ("Q:\STAFFA.DAT"). A file
// either owns its bytes or views bytes the caller keeps alive (the fuzzer's
// input, without a copy). A path can also be made to fail to read, as a folder
// in a file's place does on a host disc.
//
// Header-only: the fuzz build compiles everything it links with its own flags,
// and a second copy of the fileio library would bring a second disc-source slot.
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

    DiscRead read(std::string_view path, std::uint8_t* dst, std::uint32_t size,
                  std::uint64_t offset) override {
        ++reads_;
        const auto it = files_.find(std::string(path));
        if (it == files_.end()) {
            return {DiscStatus::not_found, 0};
        }
        const File& file = it->second;
        if (file.unreadable) {
            return {DiscStatus::read_error, 0};
        }
        if (offset >= file.view.size()) {
            return {DiscStatus::ok, 0};
        }
        const std::size_t left = file.view.size() - static_cast<std::size_t>(offset);
        const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(left, size));
        if (count != 0) {
            std::memcpy(dst, file.view.data() + offset, count);
        }
        return {DiscStatus::ok, count};
    }

  private:
    struct File {
        std::vector<std::uint8_t> owned;
        std::span<const std::uint8_t> view;
        bool unreadable = false;
    };
    std::map<std::string, File, std::less<>> files_;
    std::uint32_t reads_ = 0;
};

} // namespace veltharion::test
