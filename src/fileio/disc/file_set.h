// A disc host over a set of named files held elsewhere: the files a user
// dropped on the page (a disc image, a cue sheet with its image, or the
// disc's own files), read through whoever holds them. The set's files sit
// at its top level under their names; the set itself is the folder "".
#pragma once

#include "disc_host.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace veltharion {

struct FileSetEntry {
    std::string name; // "STAFFA.DAT", "sample.cue"
    std::uint64_t size = 0;
};

// The bytes of the files, by their index in the set.
class FileSetReader {
  public:
    FileSetReader() = default;
    virtual ~FileSetReader() = default;
    FileSetReader(const FileSetReader&) = delete;
    FileSetReader& operator=(const FileSetReader&) = delete;
    // Fills `dst` from `offset` of file `index` (the caller keeps within
    // the file); false when reading failed.
    [[nodiscard]] virtual bool read(std::size_t index, std::uint64_t offset,
                                    std::span<std::uint8_t> dst) = 0;
};

class FileSet final : public DiscHost {
  public:
    // `folder` is how messages name the set's folder ("" for none: a file
    // is then named by its name alone, "STAFFC.PRG").
    FileSet(std::vector<FileSetEntry> entries, FileSetReader& reader, std::string folder = "")
        : entries_(std::move(entries)), reader_(reader), folder_(std::move(folder)) {}

    [[nodiscard]] const std::vector<FileSetEntry>& entries() const { return entries_; }

    HostEntry entry(const std::string& path) override;
    bool exists(const std::string& path) override;
    std::unique_ptr<DiscSource> open_folder(const std::string& path, std::string& why) override;
    std::unique_ptr<ByteSource> open_file(const std::string& path, std::uint64_t base,
                                          std::string* why) override;
    std::optional<std::uint64_t> file_size(const std::string& path) override;
    std::optional<std::string> find_entry(const std::string& folder,
                                          std::string_view name) override;

  private:
    // The index of the file at `path`: its name, or "./" and its name.
    [[nodiscard]] std::optional<std::size_t> index_of(std::string_view path) const;

    std::vector<FileSetEntry> entries_;
    FileSetReader& reader_;
    std::string folder_;
};

} // namespace veltharion
