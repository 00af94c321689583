// The host's files on POSIX systems: descriptors, stat and readdir.
#include "folder_listing.h"
#include "host_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltharion {
namespace {

// Links, pipes, sockets and character devices all come out as `other`. That is why entry_facts
// tests for a link before it calls this.
HostKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) {
        return HostKind::regular;
    }
    if (S_ISDIR(mode)) {
        return HostKind::folder;
    }
    return S_ISBLK(mode) ? HostKind::block_device : HostKind::other;
}

FileIdentity identity_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The last case lets pipes and character devices through as well, since only folders are refused.
// The return after the switch answers for a value outside the enumerators.
bool takes(ReadKinds kinds, HostKind kind) {
    switch (kinds) {
    case ReadKinds::regular:
        return kind == HostKind::regular;
    case ReadKinds::regular_or_block:
        return kind == HostKind::regular || kind == HostKind::block_device;
    case ReadKinds::any_stream:
        return kind != HostKind::folder;
    }
    return false;
}

// off_t is signed, so a larger unsigned offset would turn negative in the cast; read_from compares
// with this limit first.
constexpr auto off_max = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

struct DirCloser {
    // unique_ptr calls this only for a pointer that is not null, so a failed opendir never reaches
    // closedir.
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

HostFacts host_facts(const std::string& path) {
    HostFacts facts;
    struct stat st {};
    // stat follows links, so a link whose target is gone is reported as an error here. An empty
    // path would fail, hence the "." for the current folder.
    if (::stat(path.empty() ? "." : path.c_str(), &st) != 0) {
        facts.error = errno;
        return facts;
    }
    facts.kind = kind_of(st.st_mode);
    facts.size = facts.kind == HostKind::regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    facts.identity = identity_of(st);
    return facts;
}

// There are no drive letters on these systems, so no letter is a reason to reject a path.
bool drive_exists(char /*letter*/) {
    return true;
}

HostFacts entry_facts(const std::string& path) {
    HostFacts facts;
    struct stat st {};
    // lstat describes the entry itself, so for a link the identity is that of the link and not of
    // its target.
    if (::lstat(path.empty() ? "." : path.c_str(), &st) != 0) {
        facts.error = errno;
        return facts;
    }
    facts.kind = S_ISLNK(st.st_mode) ? HostKind::link : kind_of(st.st_mode);
    facts.size = facts.kind == HostKind::regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    facts.identity = identity_of(st);
    return facts;
}

HostFile::HostFile(std::intptr_t handle, bool owned, HostKind kind, FileIdentity identity,
                   std::uint64_t size)
    : handle_(handle), owned_(owned), kind_(kind), identity_(identity), size_(size) {}

// standard_input passes false for `owned`, so descriptor 0 stays open when its object goes.
HostFile::~HostFile() {
    if (owned_) {
        ::close(static_cast<int>(handle_));
    }
}

std::int64_t HostFile::read_from(std::uint64_t offset, std::span<std::uint8_t> dst) {
    // Past what a file offset can say lies past the end of any file.
    if (offset > off_max) {
        return 0;
    }
    // Clipped so that offset + done stays within off_t: 4096 bytes asked for at off_max - 10
    // become 10.
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(dst.size(), off_max - offset));
    std::size_t done = 0;
    while (done < count) {
        // pread may return less than asked: if 1000 of 4096 bytes come, the next round asks for
        // 3096 at offset + 1000. It leaves the descriptor's position alone, so read_next is not
        // disturbed.
        const ssize_t got = ::pread(static_cast<int>(handle_), dst.data() + done, count - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // An error after a partial read gives -1 too; the count of bytes already placed in
            // `dst` is lost.
            error_ = errno;
            return -1;
        }
        // The end of the file is no error: the caller gets a count shorter than `dst`.
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

// One successful read is enough here, so a count shorter than `dst` is normal for a pipe or
// terminal and only 0 means the end. The loop serves interrupted calls alone.
std::int64_t HostFile::read_next(std::span<std::uint8_t> dst) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), dst.data(), dst.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error_ = errno;
        }
        return got;
    }
}

std::unique_ptr<HostFile> open_host_file(const std::string& path, ReadKinds kinds,
                                         OpenFailure& failure) {
    // Cleared first, so that a reused `failure` holds nothing from an earlier call. Afterwards
    // `error` tells of a failed system call and `refused` of a file that opened but has the wrong
    // kind.
    failure = OpenFailure{};
    // O_NONBLOCK keeps a FIFO without a writer from hanging the open, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        failure.error = errno;
        return nullptr;
    }
    struct stat st {};
    // Asked of the descriptor and not of the name, so the kind tested belongs to the file that
    // will be read even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        // Saved before close, which may change errno.
        failure.error = errno;
        ::close(fd);
        return nullptr;
    }
    const HostKind kind = kind_of(st.st_mode);
    if (!takes(kinds, kind)) {
        failure.refused = kind;
        ::close(fd);
        return nullptr;
    }
    // Opened: reads wait for data again, as a stream's reader expects.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const std::uint64_t size =
        kind == HostKind::regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    return std::make_unique<HostFile>(fd, true, kind, identity_of(st), size);
}

std::unique_ptr<HostFile> standard_input() {
    struct stat st {};
    // Fails when descriptor 0 is closed, for example. The caller still gets an object, and the
    // error shows at the first read.
    if (::fstat(STDIN_FILENO, &st) != 0) {
        return std::make_unique<HostFile>(STDIN_FILENO, false, HostKind::other, FileIdentity{}, 0);
    }
    const HostKind kind = kind_of(st.st_mode);
    // A regular file is read from where the shell left it, to its end.
    const off_t at = kind == HostKind::regular ? ::lseek(STDIN_FILENO, 0, SEEK_CUR) : 0;
    // The size is what remains: 1000 bytes with the position at 200 give 800. A failed lseek or a
    // position past the end gives 0 instead of wrapping around.
    const std::uint64_t size = kind == HostKind::regular && at >= 0 && at <= st.st_size
                                   ? static_cast<std::uint64_t>(st.st_size - at)
                                   : 0;
    return std::make_unique<HostFile>(STDIN_FILENO, false, kind, identity_of(st), size);
}

// Names are appended to what `names` already holds, in the order the system gives them, unsorted.
bool list_folder(const std::string& folder, std::vector<std::string>& names, int* error) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) {
        if (error != nullptr) {
            *error = errno;
        }
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        // The view points into a buffer that the next readdir may overwrite, so the name is copied
        // before the loop goes on.
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    return true;
}

} // namespace veltharion
