#include "folder_disc.h"

#include "disc_image_names.h"
#include "disc_path.h"
#include "folder_listing.h"
#include "utf8_path.h"

#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>
#include <vector>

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
namespace fs = std::filesystem;

namespace {

// A descriptor closed on every path out of its scope.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }

  private:
    int fd_;
};

} // namespace

DiscRead read_host_file(const fs::path& path, std::uint8_t* dst, std::uint32_t size,
                        std::uint64_t offset) {
    if (dst == nullptr && size != 0) {
        return {DiscStatus::read_error, 0};
    }
#ifdef _WIN32
    // As on Linux, what was opened is tested: a device name (CON, NUL) opens
    // but is no file on a disk; a folder does not open, but is there.
    const Descriptor file(::_wopen(path.c_str(), _O_RDONLY | _O_BINARY));
    if (file.get() < 0) {
        std::error_code error;
        return {fs::exists(path, error) ? DiscStatus::read_error : DiscStatus::not_found, 0};
    }
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file.get()));
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {DiscStatus::read_error, 0};
    }
#else
    // Opened without waiting (a FIFO put in the file's place would keep the
    // open waiting for a writer for ever), then what was opened is tested:
    // only a regular file is a disc file. A folder, a FIFO or a device there
    // cannot be read.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        const int why = errno;
        // Only a missing file is not found; one that is there but cannot be
        // opened says why.
        if (why == ENOENT || why == ENOTDIR) {
            return {DiscStatus::not_found, 0, why};
        }
        return {DiscStatus::open_error, 0, why};
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        return {DiscStatus::read_error, 0, errno};
    }
    if (!S_ISREG(st.st_mode)) {
        return {DiscStatus::read_error, 0, S_ISDIR(st.st_mode) ? EISDIR : 0};
    }
#endif
    // Past what a file offset can say lies past the end of any file.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return {DiscStatus::ok, 0};
    }
    if (::lseek(file.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
        return {DiscStatus::read_error, 0, errno};
    }
    std::uint32_t done = 0;
    while (done < size) {
        const auto got = ::read(file.get(), dst + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A folder opens on Linux but fails to read, like a damaged file.
        if (got < 0) {
            return {DiscStatus::read_error, done, errno};
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::uint32_t>(got);
    }
    return {DiscStatus::ok, done};
}

std::optional<fs::path> find_in_folder(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    fs::path exact = folder / path_of(name);
    if (fs::exists(exact, ec)) {
        return exact;
    }
    std::vector<std::string> entries;
    if (!list_folder(text_of(folder), entries)) {
        return std::nullopt;
    }
    const std::optional<std::string> entry = pick_image_entry(name, entries);
    if (!entry) {
        return std::nullopt;
    }
    return folder / path_of(*entry);
}

FolderDisc::FolderDisc(fs::path given, fs::path absolute)
    : given_(std::move(given)), folder_(std::move(absolute)) {}

DiscRead FolderDisc::read(std::string_view name, std::uint8_t* dst, std::uint32_t size,
                          std::uint64_t offset) {
    if (!is_disc_name(name)) {
        return {DiscStatus::not_found, 0};
    }
    const std::optional<fs::path> found = find_in_folder(folder_, name);
    if (!found) {
        return {DiscStatus::not_found, 0};
    }
    return read_host_file(*found, dst, size, offset);
}

std::string FolderDisc::describe(std::string_view name) const {
    const std::optional<fs::path> found =
        is_disc_name(name) ? find_in_folder(folder_, name) : std::nullopt;
    return join_path(text_of(given_), found ? text_of(found->filename()) : std::string(name));
}

bool names_no_drive(std::string_view prefix) {
#ifdef _WIN32
    const char letter = prefix.empty() ? '\0' : prefix[0];
    const bool is_letter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    if (!is_letter || prefix.substr(1) != ":\\" || drive_override(letter)) {
        return false;
    }
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    return ::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR;
#else
    static_cast<void>(prefix);
    return false;
#endif
}

DiscRead DriveDisc::read(std::string_view name, std::uint8_t* dst, std::uint32_t size,
                         std::uint64_t offset) {
    return read_host_file(path_of(host_path(prefix_ + std::string(name))), dst, size, offset);
}

std::string DriveDisc::describe(std::string_view name) const {
    return prefix_ + std::string(name);
}

} // namespace veltharion
