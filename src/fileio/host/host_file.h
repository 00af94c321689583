// The host's files as every other room sees them: what a path leads to,
// folders made, files read whole or by offset. Paths are UTF-8 strings (on
// Windows they become UTF-16 here, utf8_path.h); the POSIX and the Windows
// halves live in host_file_posix.cpp and host_file_windows.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace veltharion {

// Which file a name leads to, the same for every name of it: device and
// inode, on Windows the volume's serial number and the file index.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What a path leads to; `link` only from entry_facts, which follows none.
enum class HostKind : std::uint8_t { missing, regular, folder, block_device, other, link };

struct HostFacts {
    HostKind kind = HostKind::missing;
    std::uint64_t size = 0; // of a regular file
    FileIdentity identity;
    int error = 0; // missing: the system's reason (ENOENT when nothing is there)
};

// What `path` leads to, symbolic links followed.
[[nodiscard]] HostFacts host_facts(const std::string& path);
// What the folder entry `path` itself is, a symbolic link not followed
// (HostKind::link).
[[nodiscard]] HostFacts entry_facts(const std::string& path);

// Whether the drive letter names a drive of the system (Windows; true
// elsewhere, where letters are no drives of the system's own).
[[nodiscard]] bool drive_exists(char letter);

// Makes the folder `path` and the folders above it where they are missing.
// True when it is a folder afterwards; else false with the system's error
// (EEXIST: a file of that name is in the way).
[[nodiscard]] bool make_folders(const std::string& path, int& error);

// Bytes read by offset: a host file, or bytes that another front end hands
// over (memory). May be used by one thread at a time.
class ByteSource {
  public:
    ByteSource() = default;
    virtual ~ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Fills `dst` from `offset`; false when the bytes end first or reading fails.
    [[nodiscard]] virtual bool read_at(std::uint64_t offset, std::span<std::uint8_t> dst) = 0;
    // Up to dst.size() bytes of the start: the count, or -1 when reading
    // fails. By default all of dst or nothing.
    [[nodiscard]] virtual std::int64_t read_head(std::span<std::uint8_t> dst) {
        return read_at(0, dst) ? static_cast<std::int64_t>(dst.size()) : -1;
    }
};

// Bytes the caller keeps alive.
class MemoryBytes final : public ByteSource {
  public:
    explicit MemoryBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    [[nodiscard]] bool read_at(std::uint64_t offset, std::span<std::uint8_t> dst) override;
    [[nodiscard]] std::int64_t read_head(std::span<std::uint8_t> dst) override;

  private:
    std::span<const std::uint8_t> bytes_;
};

// What a reader takes.
enum class ReadKinds : std::uint8_t {
    regular,          // a regular file only: pictures, cue sheets, disc files
    regular_or_block, // a block device too (a disc drive): disc images
    any_stream,       // a FIFO or a character device too, read in order: --compress input
};

// Why a file could not be opened for reading: the system's error, or
// (error 0) what was there instead of a file of the kinds asked for.
struct OpenFailure {
    int error = 0;
    HostKind refused = HostKind::missing;
};

// "No such file or directory", "a folder, not a file", "not a regular file".
[[nodiscard]] std::string open_failure_text(const OpenFailure& failure);

// A host file open for reading, closed when the object goes.
class HostFile final : public ByteSource {
  public:
    ~HostFile() override;
    [[nodiscard]] bool read_at(std::uint64_t offset, std::span<std::uint8_t> dst) override;
    [[nodiscard]] std::int64_t read_head(std::span<std::uint8_t> dst) override;
    // Up to dst.size() bytes from `offset`: the count (fewer at the end of
    // the file, 0 past it), or -1 when reading fails (error()).
    [[nodiscard]] std::int64_t read_from(std::uint64_t offset, std::span<std::uint8_t> dst);
    // The next bytes in order, for a stream: the count, 0 at the end, -1
    // when reading fails (error()).
    [[nodiscard]] std::int64_t read_next(std::span<std::uint8_t> dst);

    [[nodiscard]] HostKind kind() const { return kind_; }
    [[nodiscard]] const FileIdentity& identity() const { return identity_; }
    [[nodiscard]] std::uint64_t size() const { return size_; } // a regular file's
    [[nodiscard]] int error() const { return error_; }         // of the last failed read

    // Made by open_host_file and standard_input: a descriptor, or a Windows
    // handle, and what it was found to be.
    HostFile(std::intptr_t handle, bool owned, HostKind kind, FileIdentity identity,
             std::uint64_t size);

  private:
    std::intptr_t handle_;
    bool owned_;
    HostKind kind_;
    FileIdentity identity_;
    std::uint64_t size_;
    int error_ = 0;
};

// Opens `path` for reading without waiting for a writer (a FIFO put in a
// file's place cannot hang the open), then tests what was opened against
// `kinds`; null with the reason in `failure`.
[[nodiscard]] std::unique_ptr<HostFile> open_host_file(const std::string& path, ReadKinds kinds,
                                                       OpenFailure& failure);

// Standard input as a stream ("-"), in binary; not closed by the object.
[[nodiscard]] std::unique_ptr<HostFile> standard_input();

enum class WholeRead : std::uint8_t { ok, cannot_open, too_large, read_failed };

// The whole of `file`, at most `limit` bytes: a regular file larger than
// that is refused from its size before anything is read; a stream is read
// up to the limit and refused past it. `error` gets the system's error of
// a failed read.
[[nodiscard]] WholeRead read_whole(HostFile& file, std::uint64_t limit,
                                   std::vector<std::uint8_t>& bytes, int& error);

// open_host_file and read_whole; `failure` tells a failed open or read
// (errno in failure.error), `identity` what was read.
[[nodiscard]] WholeRead read_whole_file(const std::string& path, ReadKinds kinds,
                                        std::uint64_t limit, std::vector<std::uint8_t>& bytes,
                                        OpenFailure& failure, FileIdentity* identity = nullptr);

} // namespace veltharion
