// PendingFile on POSIX systems: everything relative to the output's folder,
// opened once by decide_output; the file without a name (O_TMPFILE) where
// the system has it; signals that end the program clean up first.
#include "pending_file.h"

#include "pending_file_host.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace veltharion {
namespace {

// What a signal handler must clean up: the one temporary name or in-place
// file being written. Signal handlers reach only process-wide state, so it
// lives here; the program writes one file at a time.
struct Cleanup {
    volatile std::sig_atomic_t armed = 0; // 1: unlink `name` in `folder`; 2: truncate `fd`
    int folder = -1;
    int fd = -1;
    char name[4096] = {};
};
Cleanup cleanup;

extern "C" void clean_up_and_die(int signal) {
    if (cleanup.armed == 1) {
        ::unlinkat(cleanup.folder, cleanup.name, 0);
    } else if (cleanup.armed == 2) {
        static_cast<void>(::ftruncate(cleanup.fd, 0));
    }
    // The signal's usual ending, status 128 + n in a shell.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void arm_unlink(int folder, const std::string& name) {
    cleanup.armed = 0;
    if (name.size() < sizeof cleanup.name) {
        std::memcpy(cleanup.name, name.c_str(), name.size() + 1);
        cleanup.folder = folder;
        cleanup.armed = 1;
    }
}

void arm_truncate(int fd) {
    cleanup.armed = 0;
    cleanup.fd = fd;
    cleanup.armed = 2;
}

void disarm() {
    cleanup.armed = 0;
}

// Once per process, before the first file: a file-size limit becomes the
// write error it is (EFBIG) instead of killing the program mid-file, and the
// signals that end a program clean up first. Dispositions the caller chose
// (an ignored SIGHUP under nohup) are kept.
void prepare_process() {
    static const bool done = [] {
        struct sigaction now {};
        if (::sigaction(SIGXFSZ, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) {
            std::signal(SIGXFSZ, SIG_IGN);
        }
        for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
            if (::sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) {
                struct sigaction handler {};
                handler.sa_handler = &clean_up_and_die;
                sigemptyset(&handler.sa_mask);
                ::sigaction(s, &handler, nullptr);
            }
        }
        return true;
    }();
    static_cast<void>(done);
}

// FNV-1a over the bytes of a small system file (up to its first line
// end) or of a link's text, taken into `hash`; false when there is none.
bool hash_file_line(const char* path, std::uint32_t& hash) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[256];
    const ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    for (ssize_t i = 0; i < got && text[i] != '\n'; ++i) {
        hash = (hash ^ static_cast<std::uint8_t>(text[i])) * 16777619u;
    }
    return got > 0;
}

bool hash_link(const char* path, std::uint32_t& hash) {
    char text[256];
    const ssize_t got = ::readlink(path, text, sizeof text);
    for (ssize_t i = 0; i < got; ++i) {
        hash = (hash ^ static_cast<std::uint8_t>(text[i])) * 16777619u;
    }
    return got > 0;
}

} // namespace

namespace pending {

long process_id() {
    return static_cast<long>(::getpid());
}

std::string_view process_tag() {
    // A process id means this process only within one boot of one machine
    // (the boot id) and one process-id space (a container has its own).
    // Made without the heap, which tests of failing allocations count.
    static const struct Tag {
        char text[9] = {};
        Tag() {
            std::uint32_t hash = 2166136261u;
            const bool boot = hash_file_line("/proc/sys/kernel/random/boot_id", hash);
            const bool space = hash_link("/proc/self/ns/pid", hash);
            if (!boot && !space) {
                char host[256] = {};
                ::gethostname(host, sizeof host - 1);
                for (const char* c = host; *c != '\0'; ++c) {
                    hash = (hash ^ static_cast<std::uint8_t>(*c)) * 16777619u;
                }
            }
            std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hash));
        }
    } tag;
    return tag.text;
}

bool process_alive(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

void remove_leftover(const std::string& folder, const std::string& entry) {
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return;
    }
    struct stat st {};
    const std::time_t now = std::time(nullptr);
    if (::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid() && st.st_mtime < now - 60) {
        ::unlinkat(dir, entry.c_str(), 0);
    }
    ::close(dir);
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t wrote = ::write(fd, bytes, std::min<std::size_t>(count, 1u << 30));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            if (wrote == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes += wrote;
        count -= static_cast<std::size_t>(wrote);
    }
    return true;
}

} // namespace pending

void PendingFile::open(LeftoverSweep* sweep) {
    prepare_process();
    if (place_.kind_ == OutputPlace::Kind::stream) {
        open_stream();
        return;
    }
    if (place_.folder_fd_ < 0) {
        error_ = place_.error_ != 0 ? place_.error_ : ENOENT;
        return;
    }
    const int folder = place_.folder_fd_;
    const char* name = place_.name_.c_str();
    struct stat st {};
    if (::fstatat(folder, name, &st, 0) == 0) {
        if (!S_ISREG(st.st_mode)) {
            error_ = EISDIR;
            return;
        }
        // Not the user's to replace; the file system's own test, as an open would.
        if (::faccessat(folder, name, W_OK, 0) != 0) {
            error_ = errno;
            return;
        }
        replacing_ = true;
        keep_mode_ = static_cast<unsigned>(st.st_mode) & 07777u;
    }
    if (sweep != nullptr && sweep->folder() == place_.folder_) {
        sweep->sweep(place_.name_);
    } else {
        LeftoverSweep(place_.folder_).sweep(place_.name_);
    }
    temp_ = temporary_name(place_.name_);
    open_beside();
}

void PendingFile::open_stream() {
    if (place_.descriptor_ >= 0) {
        // What the program printed there before goes first.
        std::fflush(stdout);
        std::fflush(stderr);
        if (place_.error_ != 0 || ::fcntl(place_.descriptor_, F_GETFL) < 0) {
            error_ = place_.error_ != 0 ? place_.error_ : errno;
            return;
        }
        fd_ = place_.descriptor_;
        owns_fd_ = false;
    } else {
        // A pipe's writer waits for its reader, as writing to a pipe asks.
        fd_ = ::open(place_.stream_path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
    }
    mode_ = Mode::stream;
}

void PendingFile::open_beside() {
    const int folder = place_.folder_fd_;
#ifdef O_TMPFILE
    // A file without a name vanishes by itself whatever ends the program.
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
    if (linkable) {
        fd_ = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            mode_ = Mode::unnamed;
            return;
        }
    }
#endif
    arm_unlink(folder, temp_);
    fd_ =
        ::openat(folder, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        mode_ = Mode::named;
        temp_named_ = true;
        return;
    }
    const int why = errno;
    disarm();
    // No file can be made beside it: the target itself, as writing in place would.
    if (replacing_ && (why == EACCES || why == EPERM || why == EROFS)) {
        fd_ = ::openat(folder, place_.name_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ >= 0) {
            mode_ = Mode::in_place;
            arm_truncate(fd_);
            return;
        }
    }
    error_ = why;
}

void PendingFile::close_file() {
    if (fd_ >= 0 && owns_fd_) {
        ::close(fd_);
    }
    fd_ = -1;
}

void PendingFile::remove_temp() {
    ::unlinkat(place_.folder_fd_, temp_.c_str(), 0);
}

PendingFile::~PendingFile() {
    if (mode_ == Mode::in_place && !committed_ && fd_ >= 0) {
        // Nothing may look finished: the earlier file is gone already.
        static_cast<void>(::ftruncate(fd_, 0));
        overwritten_ = true;
    }
    close_file();
    if (temp_named_ && !committed_) {
        remove_temp();
    }
    disarm();
}

bool PendingFile::write_gathered(std::span<const std::span<const std::uint8_t>> pieces) {
    if (!flush()) {
        return false;
    }
    constexpr std::size_t batch = 1024; // IOV_MAX on Linux
    std::array<iovec, batch> vec{};
    while (!pieces.empty()) {
        const std::size_t n = std::min(batch, pieces.size());
        for (std::size_t i = 0; i < n; ++i) {
            vec[i].iov_base = const_cast<std::uint8_t*>(pieces[i].data());
            vec[i].iov_len = pieces[i].size();
        }
        // Short writes resume in the middle of a piece.
        std::size_t first = 0;
        while (first < n) {
            const auto wrote = ::writev(fd_, vec.data() + first, static_cast<int>(n - first));
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                return fail(wrote == 0 ? EIO : errno);
            }
            auto left = static_cast<std::size_t>(wrote);
            while (first < n && left >= vec[first].iov_len) {
                left -= vec[first].iov_len;
                ++first;
            }
            if (first < n) {
                vec[first].iov_base = static_cast<std::uint8_t*>(vec[first].iov_base) + left;
                vec[first].iov_len -= left;
            }
        }
        pieces = pieces.subspan(n);
    }
    return true;
}

bool PendingFile::finish_in_place() {
    const bool flushed = flush();
    const int fd = fd_;
    const bool owned = owns_fd_;
    if (flushed && (!owned || ::close(fd) == 0)) {
        fd_ = -1;
        committed_ = true;
        disarm();
        return true;
    }
    if (flushed) {
        fail(errno);
    }
    return false; // the destructor cuts the file
}

// Links the unnamed file under `as`; false with the error when it cannot be.
bool PendingFile::name_unnamed(const std::string& as) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), place_.folder_fd_, as.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    error_ = errno;
    return false;
}

bool PendingFile::commit() {
    if (fd_ < 0 || failed_) {
        return false;
    }
    if (mode_ == Mode::in_place || mode_ == Mode::stream) {
        return finish_in_place();
    }
    if (!flush()) {
        return false;
    }
    if (keep_mode_ != 0 && ::fchmod(fd_, static_cast<mode_t>(keep_mode_)) != 0) {
        return fail(errno);
    }
    const int folder = place_.folder_fd_;
    if (mode_ == Mode::unnamed) {
        // A name beside the target for the instant before the rename.
        arm_unlink(folder, temp_);
        if (!name_unnamed(temp_)) {
            disarm();
            return fail(error_);
        }
        temp_named_ = true;
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
        return fail(errno);
    }
    if (::renameat(folder, temp_.c_str(), folder, place_.name_.c_str()) != 0) {
        return fail(errno);
    }
    committed_ = true;
    temp_named_ = false;
    disarm();
    return true;
}

PendingFile::Outcome PendingFile::name_new() {
    const int folder = place_.folder_fd_;
    const char* name = place_.name_.c_str();
    if (mode_ == Mode::unnamed) {
        if (name_unnamed(place_.name_)) {
            // Named and complete: a failing close can lose nothing written.
            close_file();
            committed_ = true;
            return Outcome::committed;
        }
        return error_ == EEXIST ? Outcome::target_exists : Outcome::failed;
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
        fail(errno);
        return Outcome::failed;
    }
#ifdef RENAME_NOREPLACE
    if (::renameat2(folder, temp_.c_str(), folder, name, RENAME_NOREPLACE) == 0) {
        committed_ = true;
        temp_named_ = false;
        disarm();
        return Outcome::committed;
    }
    if (errno == EEXIST) {
        return Outcome::target_exists;
    }
    // Not every file system knows the flag; a hard link refuses an existing
    // name as well.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        error_ = errno;
        return Outcome::failed;
    }
#endif
    if (::linkat(folder, temp_.c_str(), folder, name, 0) != 0) {
        error_ = errno;
        return errno == EEXIST ? Outcome::target_exists : Outcome::failed;
    }
    // The target holds the picture now; the temporary name goes as on failure.
    return Outcome::committed;
}

} // namespace veltharion
