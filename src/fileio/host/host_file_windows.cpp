// The host's files on Windows: handles opened by UTF-16 name.
#include "folder_listing.h"
#include "host_file.h"
#include "utf8_path.h"
#include "windows_error.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

#include <windows.h>

namespace veltharion {
namespace {

// Without the write and delete flags, opening would fail while another program holds the file open
// for writing or deletion.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE as_handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// What an open handle is: a file on a disk, a folder, or a device or pipe.
HostKind kind_of(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    // Pipes and consoles stop at the first test, and so does an invalid handle, whose type is
    // unknown.
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info)) {
        // Callers pass `info` on to identity_of whatever the kind, so it must hold zeros and not
        // leftovers.
        info = {};
        return HostKind::other;
    }
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? HostKind::folder
                                                                   : HostKind::regular;
}

// The file index comes in two 32-bit halves: high 1 and low 5 give 0x100000005. The high half is
// widened before the shift, since shifting a 32-bit value by 32 is undefined.
FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::uint64_t size_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

// kind_of never yields a block device here, so both of the first two choices come down to regular
// files.
bool takes(ReadKinds kinds, HostKind kind) {
    switch (kinds) {
    case ReadKinds::regular:
    case ReadKinds::regular_or_block:
        return kind == HostKind::regular;
    case ReadKinds::any_stream:
        return kind != HostKind::folder;
    }
    return false;
}

// Reads at `offset` (or on from where the handle is, for a stream): the count.
std::int64_t read_once(HANDLE handle, std::uint8_t* dst, std::size_t count,
                       const std::uint64_t* offset, int& error) {
    // On a handle opened for synchronous use, ReadFile takes the start of the read from this
    // structure. Offset 0x100000005 is split into OffsetHigh 1 and Offset 5. Unlike pread, such a
    // read also moves the handle's position.
    OVERLAPPED at{};
    if (offset != nullptr) {
        at.Offset = static_cast<DWORD>(*offset);
        at.OffsetHigh = static_cast<DWORD>(*offset >> 32);
    }
    DWORD got = 0;
    // ReadFile counts in 32 bits, so one call is held to 1 GiB. read_from loops for the rest, 3
    // GiB taking at least three rounds, while read_next returns the shorter count.
    const auto want = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    if (!::ReadFile(handle, dst, want, &got, offset != nullptr ? &at : nullptr)) {
        const DWORD why = ::GetLastError();
        // The end of a file read by offset, or of a pipe whose writer is gone.
        if (why == ERROR_HANDLE_EOF || why == ERROR_BROKEN_PIPE) {
            return 0;
        }
        // Set only for a real failure; the end of the data returns 0 above and leaves `error` as
        // it was.
        error = errno_of(why);
        return -1;
    }
    return got;
}

} // namespace

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder; without it folders would be
// reported as errors. Links are followed, as with stat.
HostFacts host_facts(const std::string& path) {
    HostFacts facts;
    // No access asked: the facts only, even of a file open elsewhere.
    const HANDLE handle =
        ::CreateFileW(path_of(path.empty() ? std::string(".") : path).c_str(), 0, share_all,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        facts.error = errno_of_last_error();
        return facts;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // Must come before the two lines below, because kind_of is what fills `info`.
    facts.kind = kind_of(handle, info);
    facts.identity = identity_of(info);
    facts.size = facts.kind == HostKind::regular ? size_of(info) : 0;
    ::CloseHandle(handle);
    return facts;
}

// The letter becomes a root such as "C:\", with the backslash, which GetDriveTypeW expects.
bool drive_exists(char letter) {
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    return ::GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
}

// Attributes are read from the entry itself, without following a link.
HostFacts entry_facts(const std::string& path) {
    const DWORD attributes =
        ::GetFileAttributesW(path_of(path.empty() ? std::string(".") : path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        HostFacts facts;
        facts.error = errno_of_last_error();
        return facts;
    }
    // Junctions and other reparse points count as links too, not just symbolic links. Size and
    // identity keep their defaults, unlike on POSIX, where the link's own identity is filled in.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        HostFacts facts;
        facts.kind = HostKind::link;
        return facts;
    }
    // The entry is no link at this point, so host_facts, which follows links, describes this same
    // entry.
    return host_facts(path);
}

HostFile::HostFile(std::intptr_t handle, bool owned, HostKind kind, FileIdentity identity,
                   std::uint64_t size)
    : handle_(handle), owned_(owned), kind_(kind), identity_(identity), size_(size) {}

// The standard input handle comes with `owned` false and is left open for the rest of the process.
HostFile::~HostFile() {
    if (owned_) {
        ::CloseHandle(as_handle(handle_));
    }
}

// Goes on after short reads until `dst` is full or a read gives 0. An error gives -1 even when
// earlier rounds delivered bytes, and an empty `dst` gives 0 without a call to the system.
std::int64_t HostFile::read_from(std::uint64_t offset, std::span<std::uint8_t> dst) {
    std::size_t done = 0;
    while (done < dst.size()) {
        const std::uint64_t at = offset + done;
        const std::int64_t got =
            read_once(as_handle(handle_), dst.data() + done, dst.size() - done, &at, error_);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

// A null offset makes ReadFile go on from the handle's own position. This is a single read, so a
// short count does not mean the end.
std::int64_t HostFile::read_next(std::span<std::uint8_t> dst) {
    return read_once(as_handle(handle_), dst.data(), dst.size(), nullptr, error_);
}

std::unique_ptr<HostFile> open_host_file(const std::string& path, ReadKinds kinds,
                                         OpenFailure& failure) {
    failure = OpenFailure{};
    const std::wstring wide = path_of(path).native();
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, share_all, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Taken at once, because GetFileAttributesW below may replace the last error.
        const DWORD why = ::GetLastError();
        // A folder does not open as a file, but is there.
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        // Reported as refused and not as an error, so callers see the same result as on POSIX,
        // where a folder opens and is then turned down by takes.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            failure.refused = HostKind::folder;
        } else {
            failure.error = errno_of(why);
        }
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const HostKind kind = kind_of(handle, info);
    if (!takes(kinds, kind)) {
        failure.refused = kind;
        ::CloseHandle(handle);
        return nullptr;
    }
    // Ownership passes to the HostFile, whose destructor closes the handle.
    return std::make_unique<HostFile>(reinterpret_cast<std::intptr_t>(handle), true, kind,
                                      identity_of(info),
                                      kind == HostKind::regular ? size_of(info) : 0);
}

// A process may have no standard input. GetFileType does not call such a handle a disk file, so
// the result is an object of kind `other` with size 0.
std::unique_ptr<HostFile> standard_input() {
    const HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
    BY_HANDLE_FILE_INFORMATION info{};
    const HostKind kind = kind_of(handle, info);
    std::uint64_t size = 0;
    if (kind == HostKind::regular) {
        LARGE_INTEGER at{};
        ::SetFilePointerEx(handle, LARGE_INTEGER{}, &at, FILE_CURRENT);
        const std::uint64_t whole = size_of(info);
        const auto from = static_cast<std::uint64_t>(at.QuadPart);
        // What remains from the current position: 1000 bytes with the position at 200 give 800.
        // The comparison keeps the unsigned subtraction from wrapping when the position lies past
        // the end.
        size = from <= whole ? whole - from : 0;
    }
    return std::make_unique<HostFile>(reinterpret_cast<std::intptr_t>(handle), false, kind,
                                      identity_of(info), size);
}

bool list_folder(const std::string& folder, std::vector<std::string>& names, int* error) {
    std::error_code ec;
    const std::filesystem::path path =
        folder.empty() ? std::filesystem::path(".") : path_of(folder);
    // The overloads with `ec` report errors without throwing, and the iterator skips "." and ".."
    // by itself. A failure ends the loop, but names found before it stay in `names`, so false does
    // not mean that nothing was added.
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end;
         it.increment(ec)) {
        names.push_back(text_of(it->path().filename()));
    }
    if (ec && error != nullptr) {
        *error = ec.value();
    }
    return !ec;
}

} // namespace veltharion
