// The inputs are opened first and the output is told from them by what the
// system says the opened files are (device and file number), so that no
// name, link or second path leads the patched image over its own source or
// its patch.
#include "apply_command.h"

#include "disc/disc_image.h"
#include "disc/disc_image_cue.h"
#include "disc/iso_sectors.h"
#include "disc/vcdiff.h"
#include "disc/vcdiff_apply.h"
#include "messages.h"
#include "pending_file.h"
#include "stdio_file.h"
#include "utf8_path.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <sys/types.h>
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
namespace {

constexpr const char* program = "veltharion-extract";

// Flushes standard output first, so that lines already printed there come out ahead of the error.
// It returns exit_failure so that a caller can report and leave in one statement.
int fail(const std::string& message) {
    console_flush(stdout);
    console_write(stderr, std::string(program) + ": " + message + "\n");
    return exit_failure;
}

// What a file is on its device; `known` false for a file that is not there.
struct FileId {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    // Compares all three fields, so two unknown ids are equal to each other while a known one
    // never equals an unknown one. Test `known` before taking equality to mean the same file.
    bool operator==(const FileId&) const = default;
};

#ifdef _WIN32
FileId id_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        return {};
    }
    // The halves are widened before the shift, since shifting a 32-bit value by 32 is undefined. A
    // high half of 1 and a low half of 2 give 0x100000002.
    return {true, info.dwVolumeSerialNumber,
            std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}
#endif

// What the path names now, links followed.
FileId id_of_path(const std::string& path) {
#ifdef _WIN32
    // Access 0 asks for the file's attributes alone, and full sharing lets the open succeed beside
    // other users of the file. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened and
    // would pass for a name not in use.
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
    // stat rather than lstat: a link to the image yields the image's own numbers, which is what
    // the comparison with the inputs relies on. A link leading nowhere counts as not there.
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
#endif
}

// An input kept open: its bytes by random-access reads, its size, and what
// it is on its device.
class InputFile final : public ImageBytes {
  public:
    // False with the reason in `why`.
    bool open(const std::string& path, std::string& why) {
#ifdef _WIN32
        const int fd = ::_wopen(path_of(path).c_str(), _O_RDONLY | _O_BINARY);
        if (fd < 0) {
            std::error_code ec;
            // Opening a folder this way fails with a mere permission error, so the path is looked
            // at again to give a more useful reason.
            why = std::filesystem::is_directory(path_of(path), ec) ? "a folder, not a file"
                                                                   : std::strerror(errno);
            return false;
        }
        const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
        BY_HANDLE_FILE_INFORMATION info{};
        // Pipes and consoles are turned away here: they have no fixed size and cannot be read at
        // random offsets.
        if (::GetFileType(handle) != FILE_TYPE_DISK ||
            !::GetFileInformationByHandle(handle, &info)) {
            ::_close(fd);
            why = "not a regular file";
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
            why = std::strerror(errno);
            return false;
        }
        struct stat st {};
        // If fstat itself fails, `st` is still all zeros, so the reason falls to "not a regular
        // file".
        if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
            why = S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
            ::close(fd);
            return false;
        }
        off_t end = st.st_size;
        // st_size does not give a block device's capacity, so the end is found by seeking. The
        // position this leaves behind is harmless, as read_at seeks before each read; a failed
        // seek gives -1, caught just below.
        if (S_ISBLK(st.st_mode)) {
            end = ::lseek(fd, 0, SEEK_END);
        }
        if (end < 0) {
            why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        id_ = {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        size_ = static_cast<std::uint64_t>(end);
        file_.reset(::fdopen(fd, "rb"));
#endif
        // The stream takes over the descriptor only on success, so on failure it must be closed
        // here. The reason is taken first because closing may change errno.
        if (!file_) {
            why = std::strerror(errno);
#ifdef _WIN32
            ::_close(fd);
#else
            ::close(fd);
#endif
            return false;
        }
        return true;
    }

    // All or nothing: a read that runs past the end of the file returns false even though some
    // bytes may already be in `dst`. The stream has a single position, so calls on one InputFile
    // must not overlap.
    [[nodiscard]] bool read_at(std::uint64_t offset, std::span<std::uint8_t> dst) override {
        constexpr auto off_max = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
        // Subtracting avoids the wrap that offset + size could suffer, and the first test keeps
        // the subtraction from going below zero. With a 32-bit off_t, offset 2147483640 leaves
        // room for 7 bytes, so a read of 8 is refused.
        if (offset > off_max || dst.size() > off_max - offset) {
            return false;
        }
        if (fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
            return false;
        }
        return std::fread(dst.data(), 1, dst.size(), file_.get()) == dst.size();
    }

    [[nodiscard]] std::uint64_t size() const {
        return size_;
    }
    [[nodiscard]] const FileId& id() const {
        return id_;
    }

  private:
    StdioFile file_;
    std::uint64_t size_ = 0;
    FileId id_;
};

// Lets apply_vcdiff write into a PendingFile. It holds only a reference, so the file must outlive
// it, and the reason for a failed write is read from that file afterwards.
class PendingOut final : public DeltaOut {
  public:
    explicit PendingOut(PendingFile& file) : file_(file) {}
    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes) noexcept override {
        return bytes.empty() || file_.write(bytes.data(), bytes.size());
    }

  private:
    PendingFile& file_;
};

// A cue sheet given for the image: the patch is for the file it names.
std::string cue_sheet_hint(InputFile& image, const std::string& path) {
    // Keeps a full-sized image from being loaded into memory just to see whether it is a sheet.
    constexpr std::uint64_t sheet_limit = 64 * 1024;
    if (image.size() == 0 || image.size() > sheet_limit) {
        return {};
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(image.size()));
    if (!image.read_at(0, bytes)) {
        return {};
    }
    const std::string text(bytes.begin(), bytes.end());
    CueSheet sheet;
    std::string why;
    // The parser's reason is dropped: an empty result sends the caller back to its general
    // wrong-image message.
    if (!looks_like_cue_sheet(text) || !parse_cue_sheet(text, sheet, why)) {
        return {};
    }
    return path + ": a cue sheet; the patch is for the image file it names: --disc " +
           text_of(image_of_cue_sheet(path, sheet.file));
}

// Falls back to EIO when no error number was recorded, so that a failure is never described as
// success.
std::string system_reason(const PendingFile& file) {
    return std::strerror(file.error() != 0 ? file.error() : EIO);
}

} // namespace

int apply_patch_command(const Options& options) {
    const std::string& patch_path = options.apply;
    const std::string& image_path = options.disc;
    const std::string& out = options.out_dir;
    InputFile patch;
    InputFile image;
    std::string why;
    if (!patch.open(patch_path, why)) {
        return fail("--apply " + patch_path + ": " + why);
    }
    if (!image.open(image_path, why)) {
        return fail("--disc " + image_path + ": " + why);
    }
    // Runs before the output is opened, while the name still leads to whatever was there. An
    // unknown id skips these checks, and any trouble with the path then shows when the PendingFile
    // is opened.
    if (const FileId target = id_of_path(out); target.known) {
        // Comes before the no_clobber test, so naming an input as the output is an error even when
        // existing files are to be kept.
        if (target == image.id() || target == patch.id()) {
            return fail("-o " + out + ": is the " + (target == image.id() ? "image" : "patch") +
                        " itself; give a new file for the patched image");
        }
        std::error_code ec;
        if (std::filesystem::is_directory(path_of(out), ec)) {
            return fail("-o " + out + ": a folder; give the file to write the patched image to");
        }
        // Spares the whole patching run when the output already exists. Keeping it counts as done,
        // not as a failure.
        if (options.no_clobber) {
            if (!options.quiet) {
                console_write(stdout, "kept > " + out + " (already there, not replaced)\n");
            }
            return exit_done;
        }
    }
    PendingFile file(out);
    if (!file.is_open()) {
        return fail(out + ": " + system_reason(file));
    }
    PendingOut sink(file);
    const PatchResult result = apply_vcdiff(image, image.size(), patch, patch.size(), sink);
    switch (result.status) {
    case PatchStatus::ok:
        break;
    case PatchStatus::wrong_source: {
        // Looked into only after the image was refused, so a matching image costs no extra read.
        const std::string hint = cue_sheet_hint(image, image_path);
        return fail(!hint.empty() ? hint
                                  : image_path + ": not the image " + patch_path +
                                        " was made for (" + result.message + ")");
    }
    case PatchStatus::write_error:
        return fail(out + ": " + system_reason(file));
    case PatchStatus::memory:
        return fail(patch_path + ": memory cannot be obtained for its windows");
    // The remaining statuses are put down to the patch, in the words apply_vcdiff gave.
    default:
        return fail(patch_path + ": " + result.message);
    }
    // Asked again at the end, because a file may have appeared under this name while the patch was
    // being applied; commit_new reports that as target_exists.
    if (options.no_clobber) {
        const PendingFile::Outcome outcome = file.commit_new();
        if (outcome == PendingFile::Outcome::failed) {
            return fail(out + ": " + system_reason(file));
        }
        if (outcome == PendingFile::Outcome::target_exists) {
            if (!options.quiet) {
                console_write(stdout, "kept > " + out + " (already there, not replaced)\n");
            }
            return exit_done;
        }
    } else if (!file.commit()) {
        return fail(out + ": " + system_reason(file));
    }
    if (!options.quiet) {
        // For one window with checksums this reads like "patched > new.bin (2048 bytes, 1 window,
        // checksums checked)".
        console_write(stdout, "patched > " + out + " (" + std::to_string(result.target_bytes) +
                                  " bytes, " + std::to_string(result.windows) +
                                  (result.windows == 1 ? " window" : " windows") +
                                  (result.checksums ? ", checksums checked" : "") + ")\n");
    }
    return exit_done;
}

} // namespace veltharion
