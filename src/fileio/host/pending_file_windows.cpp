// PendingFile on Windows: a named temporary file beside the target, opened
// so that it can be deleted while open; MoveFileExW puts it in place; the
// console's Ctrl+C, Ctrl+Break and close clean up first.
#include "pending_file.h"

#include "host_path.h"
#include "pending_file_host.h"
#include "utf8_path.h"
#include "windows_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <iterator>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

namespace veltharion {
namespace {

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

// A descriptor over a file opened by name for writing; -1 with errno.
int open_for_writing(const std::string& path, DWORD disposition, DWORD share) {
    const HANDLE file = ::CreateFileW(path_of(path).c_str(), GENERIC_WRITE, share, nullptr,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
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

std::string in_folder(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : join_path(folder, name);
}

} // namespace

namespace pending {

long process_id() {
    return static_cast<long>(::_getpid());
}

std::string_view process_tag() {
    // Process ids mean a process of this computer (Windows has one space
    // of them); the computer's name tells it from another one's.
    static const struct Tag {
        char text[9] = {};
        Tag() {
            wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
            DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
            ::GetComputerNameW(name, &size);
            std::uint32_t hash = 2166136261u; // FNV-1a
            for (DWORD i = 0; i < size; ++i) {
                hash = (hash ^ static_cast<std::uint16_t>(name[i])) * 16777619u;
            }
            std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hash));
        }
    } tag;
    return tag.text;
}

bool process_alive(long pid) {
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

void remove_leftover(const std::string& folder, const std::string& entry) {
    // A file, not a link, last written more than a minute ago. (Whose it is
    // a folder's access rights tell on Windows: one the user may not delete
    // stays.)
    const std::wstring path = path_of(in_folder(folder, entry)).native();
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return;
    }
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
    };
    constexpr std::uint64_t minute = 60ull * 10'000'000ull; // in 100 ns
    if (ticks(data.ftLastWriteTime) + minute < ticks(now)) {
        ::DeleteFileW(path.c_str());
    }
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const int wrote =
            ::_write(fd, bytes, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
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
    if (place_.error_ != 0) {
        error_ = place_.error_;
        return;
    }
    const std::string target = in_folder(place_.folder_, place_.name_);
    const HostFacts facts = host_facts(target);
    if (facts.kind != HostKind::missing) {
        if (facts.kind != HostKind::regular) {
            error_ = EISDIR;
            return;
        }
        // Not the user's to replace; the file system's own test, as an open would.
        if (::_waccess(path_of(target).c_str(), 2) != 0) {
            error_ = errno;
            return;
        }
        replacing_ = true;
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
        // Bytes as they are: standard output in binary mode, after what
        // the program printed there before.
        std::fflush(stdout);
        std::fflush(stderr);
        if (place_.descriptor_ == 1) {
            ::_setmode(1, _O_BINARY);
        }
        fd_ = place_.descriptor_;
        owns_fd_ = false;
    } else {
        fd_ = open_for_writing(place_.stream_path_, OPEN_EXISTING,
                               FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
    }
    mode_ = Mode::stream;
}

void PendingFile::open_beside() {
    const std::string temp = in_folder(place_.folder_, temp_);
    arm_unlink(temp);
    // It can be deleted while open, so that the control handler can remove
    // it under the writer's feet.
    fd_ = open_for_writing(temp, CREATE_NEW, FILE_SHARE_READ | FILE_SHARE_DELETE);
    if (fd_ >= 0) {
        mode_ = Mode::named;
        temp_named_ = true;
        return;
    }
    const int why = errno;
    disarm();
    // No file can be made beside it: the target itself, as writing in place would.
    if (replacing_ && (why == EACCES || why == EPERM || why == EROFS)) {
        fd_ = ::_wopen(path_of(in_folder(place_.folder_, place_.name_)).c_str(),
                       _O_WRONLY | _O_TRUNC | _O_BINARY);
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
        ::_close(fd_);
    }
    fd_ = -1;
}

void PendingFile::remove_temp() {
    ::DeleteFileW(path_of(in_folder(place_.folder_, temp_)).c_str());
}

PendingFile::~PendingFile() {
    if (mode_ == Mode::in_place && !committed_ && fd_ >= 0) {
        // Nothing may look finished: the earlier file is gone already.
        static_cast<void>(::_chsize_s(fd_, 0));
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
    for (const std::span<const std::uint8_t> piece : pieces) {
        if (!write_out(piece.data(), piece.size())) {
            return false;
        }
    }
    return true;
}

bool PendingFile::finish_in_place() {
    const bool flushed = flush();
    if (flushed && (!owns_fd_ || ::_close(fd_) == 0)) {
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

bool PendingFile::name_unnamed(const std::string& /*as*/) {
    error_ = ENOSYS; // no file without a name here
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
    const int closed = ::_close(fd_);
    fd_ = -1;
    if (closed != 0) {
        return fail(errno);
    }
    if (!move_file(in_folder(place_.folder_, temp_), in_folder(place_.folder_, place_.name_),
                   true)) {
        return fail(errno);
    }
    committed_ = true;
    temp_named_ = false;
    disarm();
    return true;
}

PendingFile::Outcome PendingFile::name_new() {
    const int closed = ::_close(fd_);
    fd_ = -1;
    if (closed != 0) {
        fail(errno);
        return Outcome::failed;
    }
    // Without MOVEFILE_REPLACE_EXISTING the test and the naming are one step.
    if (move_file(in_folder(place_.folder_, temp_), in_folder(place_.folder_, place_.name_),
                  false)) {
        committed_ = true;
        temp_named_ = false;
        disarm();
        return Outcome::committed;
    }
    error_ = errno;
    return errno == EEXIST ? Outcome::target_exists : Outcome::failed;
}

} // namespace veltharion
