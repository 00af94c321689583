// What the two halves of the host's files share: memory as a byte source,
// the whole-file reader and the words for a failed open.
#include "host_file.h"

#include "messages.h"
#include "utf8_path.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace veltharion {

bool MemoryBytes::read_at(std::uint64_t offset, std::span<std::uint8_t> dst) {
    // The offset is tested first so the subtraction cannot wrap, as offset + size could. With 10
    // bytes, offset 8 and a dst of 3 fail (3 > 2); offset 10 passes only with an empty dst.
    if (offset > bytes_.size() || dst.size() > bytes_.size() - offset) {
        return false;
    }
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), dst.size(), dst.begin());
    return true;
}

std::int64_t MemoryBytes::read_head(std::span<std::uint8_t> dst) {
    const std::size_t count = std::min(dst.size(), bytes_.size());
    std::copy_n(bytes_.begin(), count, dst.begin());
    return static_cast<std::int64_t>(count);
}

bool make_folders(const std::string& path, int& error) {
    std::error_code made;
    std::filesystem::create_directories(path_of(path), made);
    // What is at the path afterwards decides, not the return of create_directories, which is false
    // for a folder that already existed.
    const HostFacts facts = host_facts(path);
    if (facts.kind == HostKind::folder) {
        error = 0;
        return true;
    }
    error = made ? made.value() : EEXIST;
    return false;
}

std::string open_failure_text(const OpenFailure& failure) {
    if (failure.error != 0) {
        return english_reason(failure.error);
    }
    return failure.refused == HostKind::folder ? "a folder, not a file" : "not a regular file";
}

// On too_large or read_failed, `bytes` keeps the chunks taken so far.
WholeRead read_whole(HostFile& file, std::uint64_t limit, std::vector<std::uint8_t>& bytes,
                     int& error) {
    bytes.clear();
    error = 0;
    if (file.kind() == HostKind::regular) {
        // Tested before the reserve, so a huge file cannot ask for more memory than the limit
        // allows.
        if (file.size() > limit) {
            return WholeRead::too_large;
        }
        // The size is what the file had at the open: it may grow meanwhile,
        // which the reads below still bound.
        bytes.reserve(static_cast<std::size_t>(file.size()));
    }
    std::vector<std::uint8_t> chunk(64 * 1024);
    for (;;) {
        const std::int64_t got = file.read_next(chunk);
        if (got < 0) {
            error = file.error();
            return WholeRead::read_failed;
        }
        if (got == 0) {
            return WholeRead::ok;
        }
        // Tested before the insert, so `bytes` never outgrows the limit. With a limit of 100000,
        // reads of 65536 and 34464 fit exactly and the next read of 0 ends in ok; one more byte is
        // too_large.
        if (bytes.size() + static_cast<std::uint64_t>(got) > limit) {
            return WholeRead::too_large;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
}

WholeRead read_whole_file(const std::string& path, ReadKinds kinds, std::uint64_t limit,
                          std::vector<std::uint8_t>& bytes, OpenFailure& failure,
                          FileIdentity* identity) {
    failure = OpenFailure{};
    const std::unique_ptr<HostFile> file = open_host_file(path, kinds, failure);
    if (!file) {
        return WholeRead::cannot_open;
    }
    // Set before reading, so it is filled even when the read then fails, and untouched when the
    // open does.
    if (identity != nullptr) {
        *identity = file->identity();
    }
    // A read error lands in the same field as an open error. A too_large result leaves it 0, so
    // callers must look at the returned WholeRead before wording the failure.
    return read_whole(*file, limit, bytes, failure.error);
}

// Both systems' files read the same way above read_from.
bool HostFile::read_at(std::uint64_t offset, std::span<std::uint8_t> dst) {
    // Both a short count at the file's end and the -1 of a failed read differ from the size, so
    // either gives false.
    return read_from(offset, dst) == static_cast<std::int64_t>(dst.size());
}

std::int64_t HostFile::read_head(std::span<std::uint8_t> dst) {
    return read_from(0, dst);
}

} // namespace veltharion
