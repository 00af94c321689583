// Inputs opened without waiting and tested for what they are; their
// identity is taken from the descriptor that is read, not from the name.
#include "input_file.h"

#include "utf8_path.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <sys/types.h>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace veltharion {
namespace {

#ifdef _WIN32
// On failure every field keeps its default, so `known` is false.
FileId id_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        return {};
    }
    return {true, info.dwVolumeSerialNumber,
            std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}
#endif

} // namespace

// Two names that lead nowhere give equal ids, because both hold only defaults. A caller that
// compares ids therefore has to look at `known` as well.
FileId id_of_path(const std::string& path) {
#ifdef _WIN32
    // Asking for no access is enough to read the identity, and the backup flag lets folders open
    // too.
    const HANDLE handle = ::CreateFileW(
        path_of(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    const FileId id = id_of_handle(handle);
    ::CloseHandle(handle);
    return id;
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
#endif
}

bool InputFile::open(const std::string& path, OpenFailure& why) {
    using Kind = OpenFailure::Kind;
#ifdef _WIN32
    // Without _O_BINARY the runtime would translate line ends and take a Ctrl-Z byte for the end
    // of the file.
    const int fd = ::_wopen(path_of(path).c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        std::error_code ec;
        // Opening a folder fails like any other refused open, so the name is asked again to tell
        // the two apart.
        why = std::filesystem::is_directory(path_of(path), ec) ? OpenFailure{Kind::folder}
                                                               : OpenFailure{Kind::system, errno};
        return false;
    }
    // The handle still belongs to `fd`: closing the descriptor closes it, and it must not be
    // closed on its own.
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info)) {
        ::_close(fd);
        why = {Kind::not_a_file};
        return false;
    }
    id_ = id_of_handle(handle);
    size_ = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    file_.reset(::_fdopen(fd, "rb"));
#else
    // Opened without waiting, then tested: a FIFO in the file's place
    // cannot hang the open; a block device (a disc drive) is an image too.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = {Kind::system, errno};
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        why = {S_ISDIR(st.st_mode) ? Kind::folder : Kind::not_a_file};
        ::close(fd);
        return false;
    }
    off_t end = st.st_size;
    if (S_ISBLK(st.st_mode)) {
        // st_size does not give the length of a block device, so it is found by seeking to the
        // end. The position left there does no harm, as read_at seeks before it reads.
        end = ::lseek(fd, 0, SEEK_END);
    }
    // Catches a failed lseek, which returns -1, before the cast below would make a huge size of
    // it.
    if (end < 0) {
        why = {Kind::system, errno};
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    id_ = {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    size_ = static_cast<std::uint64_t>(end);
    file_.reset(::fdopen(fd, "rb"));
#endif
    // A successful fdopen hands the descriptor to the stream. After a failed one it still belongs
    // to this function and has to be closed here, once errno is saved.
    if (!file_) {
        why = {Kind::system, errno};
#ifdef _WIN32
        ::_close(fd);
#else
        ::close(fd);
#endif
        return false;
    }
    return true;
}

// All or nothing: a short read gives false, though `dst` may already be partly overwritten. The
// stream's position is shared by all calls, so two threads must not read through one InputFile at
// the same time.
bool InputFile::read_at(std::uint64_t offset, std::span<std::uint8_t> dst) {
    constexpr auto off_max = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    // Subtracting avoids an overflow that offset + size could have: 20 bytes at off_max - 10 are
    // refused, because 20 is more than the 10 left.
    if (offset > off_max || dst.size() > off_max - offset) {
        return false;
    }
    if (fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
        return false;
    }
    return std::fread(dst.data(), 1, dst.size(), file_.get()) == dst.size();
}

} // namespace veltharion
