#include "pending_file.h"

#include "folder_listing.h"
#include "utf8_path.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace veltharion {
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
int process_id() {
    return ::_getpid();
}
#else
int process_id() {
    return static_cast<int>(::getpid());
}
#endif

// All of `count` bytes, across short writes and interruptions.
bool write_all(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const auto wrote =
            ::write(fd, bytes, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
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

#ifndef _WIN32

// What a signal handler must clean up: the one temporary name or in-place
// file being written. Signal handlers reach only process-wide state, so it
// lives here; the program writes one file at a time.
struct Cleanup {
    volatile std::sig_atomic_t armed = 0; // 1: unlink `path`; 2: truncate `fd`
    int fd = -1;
    char path[4096] = {};
};
Cleanup cleanup;

extern "C" void clean_up_and_die(int signal) {
    if (cleanup.armed == 1) {
        ::unlink(cleanup.path);
    } else if (cleanup.armed == 2) {
        static_cast<void>(::ftruncate(cleanup.fd, 0));
    }
    // The signal's usual ending, status 128 + n in a shell.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void arm_unlink(const std::string& path) {
    cleanup.armed = 0;
    if (path.size() < sizeof cleanup.path) {
        std::memcpy(cleanup.path, path.c_str(), path.size() + 1);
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

// Whether process `pid` is running (or may be: it is someone else's).
bool alive(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

#else

// The system's error of the last call as the errno value the callers test.
int errno_of_last_error() {
    switch (::GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

// What the console control handler must clean up: the temporary name or
// in-place file being written (one at a time). The handler runs on a thread
// of its own while the writer may be in mid-write.
struct Cleanup {
    volatile LONG armed = 0; // 1: delete `path`; 2: truncate `fd`
    int fd = -1;
    wchar_t path[32768] = {};
};
Cleanup cleanup;

BOOL WINAPI clean_up_on_close(DWORD /*event*/) {
    if (cleanup.armed == 1) {
        // The file is open with FILE_SHARE_DELETE: it goes when the process ends.
        ::DeleteFileW(cleanup.path);
    } else if (cleanup.armed == 2) {
        static_cast<void>(::_chsize_s(cleanup.fd, 0));
    }
    return FALSE; // the next handler ends the program as usual
}

void arm_unlink(const std::string& path) {
    cleanup.armed = 0;
    const std::wstring wide = path_of(path).native();
    if (wide.size() < std::size(cleanup.path)) {
        std::wmemcpy(cleanup.path, wide.c_str(), wide.size() + 1);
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

// Ctrl+C, Ctrl+Break and closing the console window clean up first.
void prepare_process() {
    static const bool done = [] { return ::SetConsoleCtrlHandler(&clean_up_on_close, TRUE); }();
    static_cast<void>(done);
}

bool alive(long pid) {
    const HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // Someone else's process may be running; a gone one cannot be opened.
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

// A new file opened for writing; it can be deleted while open, so that the
// control handler can remove it under the writer's feet.
int open_new_file(const std::string& path) {
    const HANDLE file =
        ::CreateFileW(path_of(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errno_of_last_error();
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        errno = EIO;
    }
    return fd;
}

// Renames `from` to `to`, replacing `to` or not; errno set on failure.
bool move_file(const std::string& from, const std::string& to, bool replace) {
    if (::MoveFileExW(path_of(from).c_str(), path_of(to).c_str(),
                      replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        return true;
    }
    errno = errno_of_last_error();
    return false;
}

#endif

void remove_file(const std::string& path) {
#ifdef _WIN32
    ::DeleteFileW(path_of(path).c_str());
#else
    std::remove(path.c_str());
#endif
}

bool truncate_to_zero(int fd) {
#ifdef _WIN32
    return ::_chsize_s(fd, 0) == 0;
#else
    return ::ftruncate(fd, 0) == 0;
#endif
}

// Whether the target may be written, as an open for writing would find.
bool writable(const std::string& path) {
#ifdef _WIN32
    return ::_waccess(path_of(path).c_str(), 2) == 0;
#else
    return ::access(path.c_str(), W_OK) == 0;
#endif
}

// The process id in "<name>.<pid>.tmp", or 0 when `entry` is no such name.
long temp_owner(std::string_view entry, std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    if (entry.size() < name.size() + 2 + suffix.size() || !entry.starts_with(name) ||
        entry[name.size()] != '.' || !entry.ends_with(suffix)) {
        return 0;
    }
    const std::string_view digits =
        entry.substr(name.size() + 1, entry.size() - name.size() - 1 - suffix.size());
    long pid = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9' || pid > 100'000'000) {
            return 0;
        }
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// Whether `entry` ends in ".<digits>.tmp".
bool looks_temporary(std::string_view entry) {
    constexpr std::string_view suffix = ".tmp";
    if (!entry.ends_with(suffix)) {
        return false;
    }
    entry.remove_suffix(suffix.size());
    const std::size_t dot = entry.rfind('.');
    return dot != std::string_view::npos && dot + 1 < entry.size() &&
           entry.find_first_not_of("0123456789", dot + 1) == std::string_view::npos;
}

void remove_dead(const fs::path& folder, const std::vector<std::string>& entries,
                 std::string_view name) {
    for (const std::string& entry : entries) {
        const long pid = temp_owner(entry, name);
        if (pid != 0 && (pid == process_id() || !alive(pid))) {
            remove_file(text_of(folder / path_of(entry)));
        }
    }
}

// The file a target names: through symbolic links, to the file they lead to.
std::string through_links(const std::string& target) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path_of(target), ec))) {
        return target;
    }
    const fs::path resolved = fs::weakly_canonical(path_of(target), ec);
    return ec ? target : text_of(resolved);
}

} // namespace

void LeftoverSweep::sweep(std::string_view name) {
    if (!listed_) {
        std::vector<std::string> entries;
        if (list_folder(folder_, entries)) {
            for (std::string& entry : entries) {
                if (looks_temporary(entry)) {
                    candidates_.push_back(std::move(entry));
                }
            }
        }
        listed_ = true;
    }
    remove_dead(folder_.empty() ? fs::path(".") : path_of(folder_), candidates_, name);
}

PendingFile::PendingFile(const std::string& requested, LeftoverSweep* sweep) {
    prepare_process();
    target_ = through_links(requested);
    const fs::path path = path_of(target_);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status)) {
            error_ = EISDIR;
            return;
        }
        // Not the user's to replace; the file system's own test, as an open would.
        if (!writable(target_)) {
            error_ = errno;
            return;
        }
        replacing_ = true;
        keep_mode_ = static_cast<unsigned>(status.permissions()) & 07777u;
    }
    const fs::path folder = path.parent_path();
    if (sweep != nullptr && path_of(sweep->folder()) == folder) {
        sweep->sweep(text_of(path.filename()));
    } else {
        LeftoverSweep(text_of(folder)).sweep(text_of(path.filename()));
    }
    temp_ = target_ + "." + std::to_string(process_id()) + ".tmp";
    open_beside(folder.empty() ? std::string(".") : text_of(folder));
}

void PendingFile::open_beside(const std::string& folder) {
#if defined(O_TMPFILE) && !defined(_WIN32)
    // A file without a name vanishes by itself whatever ends the program.
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
    if (linkable) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            mode_ = Mode::unnamed;
            return;
        }
    }
#endif
    arm_unlink(temp_);
#ifdef _WIN32
    static_cast<void>(folder);
    fd_ = open_new_file(temp_);
#else
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
    if (fd_ >= 0) {
        mode_ = Mode::named;
        temp_named_ = true;
        return;
    }
    const int why = errno;
    disarm();
    // No file can be made beside it: the target itself, as writing in place would.
    if (replacing_ && (why == EACCES || why == EPERM || why == EROFS)) {
#ifdef _WIN32
        fd_ = ::_wopen(path_of(target_).c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY);
#else
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
#endif
        if (fd_ >= 0) {
            mode_ = Mode::in_place;
            arm_truncate(fd_);
            return;
        }
    }
    error_ = why;
}

PendingFile::~PendingFile() {
    if (mode_ == Mode::in_place && !committed_ && fd_ >= 0) {
        // Nothing may look finished: the earlier file is gone already.
        static_cast<void>(truncate_to_zero(fd_));
        overwritten_ = true;
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (temp_named_ && !committed_) {
        remove_file(temp_);
    }
    disarm();
}

bool PendingFile::fail(int error) {
    if (error_ == 0) {
        error_ = error;
    }
    failed_ = true;
    return false;
}

bool PendingFile::write(const void* bytes, std::size_t count) {
    if (fd_ < 0 || failed_) {
        return false;
    }
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    if (count > buffer_.size() - buffered_) {
        if (!flush()) {
            return false;
        }
        if (count >= buffer_.size()) {
            return write_all(fd_, in, count) || fail(errno);
        }
    }
    std::memcpy(buffer_.data() + buffered_, in, count);
    buffered_ += count;
    return true;
}

bool PendingFile::flush() {
    if (fd_ < 0 || failed_) {
        return false;
    }
    const std::size_t count = buffered_;
    buffered_ = 0;
    return write_all(fd_, buffer_.data(), count) || fail(errno);
}

bool PendingFile::write_gathered(std::span<const std::span<const std::uint8_t>> pieces) {
    if (!flush()) {
        return false;
    }
#ifdef _WIN32
    for (const std::span<const std::uint8_t> piece : pieces) {
        if (!write_all(fd_, piece.data(), piece.size())) {
            return fail(errno);
        }
    }
    return true;
#else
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
#endif
}

bool PendingFile::finish_in_place() {
    const bool flushed = flush();
    if (flushed && ::close(fd_) == 0) {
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
#ifndef _WIN32
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, as.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
#else
    static_cast<void>(as);
#endif
    error_ = errno;
    return false;
}

bool PendingFile::commit() {
    if (fd_ < 0 || failed_) {
        return false;
    }
    if (mode_ == Mode::in_place) {
        return finish_in_place();
    }
    if (!flush()) {
        return false;
    }
#ifndef _WIN32
    if (keep_mode_ != 0 && ::fchmod(fd_, static_cast<mode_t>(keep_mode_)) != 0) {
        return fail(errno);
    }
#endif
    if (mode_ == Mode::unnamed) {
        // A name beside the target for the instant before the rename.
        arm_unlink(temp_);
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
#ifdef _WIN32
    if (!move_file(temp_, target_, true)) {
        return fail(errno);
    }
#else
    // std::filesystem::rename replaces an existing target on every host.
    std::error_code error;
    fs::rename(temp_, target_, error);
    if (error) {
        return fail(error.value());
    }
#endif
    committed_ = true;
    temp_named_ = false;
    disarm();
    return true;
}

PendingFile::Outcome PendingFile::commit_new() {
    if (fd_ < 0 || failed_) {
        return Outcome::failed;
    }
    if (mode_ == Mode::in_place) {
        // Only an existing target is written in place, and it is not to be replaced.
        return Outcome::target_exists;
    }
    if (!flush()) {
        return Outcome::failed;
    }
    if (mode_ == Mode::unnamed) {
        if (name_unnamed(target_)) {
            // Named and complete: a failing close can lose nothing written.
            ::close(fd_);
            fd_ = -1;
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
#ifdef _WIN32
    // Without MOVEFILE_REPLACE_EXISTING the test and the naming are one step.
    if (move_file(temp_, target_, false)) {
        committed_ = true;
        temp_named_ = false;
        disarm();
        return Outcome::committed;
    }
    error_ = errno;
    return errno == EEXIST ? Outcome::target_exists : Outcome::failed;
#else
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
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
    if (::link(temp_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        return errno == EEXIST ? Outcome::target_exists : Outcome::failed;
    }
    // The target holds the picture now; the temporary name goes as on failure.
    return Outcome::committed;
#endif
}

} // namespace veltharion
