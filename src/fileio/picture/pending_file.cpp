/*
 * Collects a file's bytes in a fixed buffer, writes them to a newly created temporary file and
 * moves that to the target's name at the end. A caller constructs the object, asks is_open,
 * writes, and then calls one of the two commits, which close the descriptor; later writes return
 * false. The first failed write sets failed_, which makes the following writes and the commit fail
 * too, so a file with a gap never gets the target's name. The destructor goes by created_ and
 * committed_ to decide whether the temporary name must be removed.
 */
#include "pending_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace veltharion {
namespace {

// The exclusive flag makes a taken name fail with EEXIST, which the constructor relies on to try
// the next one. On Windows, binary mode keeps line feed bytes in the data from being expanded to
// two bytes.
int create_new(const std::string& path) {
#ifdef _WIN32
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0666);
#else
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
}

// All of `count` bytes, across short writes and interruptions.
bool write_all(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const auto wrote = ::write(fd, bytes, count);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as failure too, because retrying a write that makes no progress could loop
        // forever.
        if (wrote <= 0) {
            return false;
        }
        bytes += wrote;
        count -= static_cast<std::size_t>(wrote);
    }
    return true;
}

} // namespace

// For a.bmp the names tried are a.bmp.tmp, a.bmp.tmp1 and so on up to a.bmp.tmp99. If all are
// taken, or another error such as a missing folder comes up, fd_ stays negative. The name shares
// the target's folder, so the final rename stays within one directory.
PendingFile::PendingFile(const std::string& target) : target_(target) {
    // An exclusive create never takes over someone else's file; step past leftovers.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = target_ + ".tmp" + (attempt == 0 ? "" : std::to_string(attempt));
        fd_ = create_new(temp_);
        if (fd_ < 0 && errno != EEXIST) {
            break;
        }
    }
    created_ = fd_ >= 0;
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    // Without created_, a failed constructor would delete the file that already held the last name
    // tried.
    if (created_ && !committed_) {
        std::remove(temp_.c_str());
    }
}

// Pieces that fit are only copied. With 65,000 bytes buffered, 536 more fit; a piece of 537
// flushes first and is then copied, and one of 65,536 or more goes straight to the file. The flush
// before that direct write keeps the bytes in order.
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
            failed_ = !write_all(fd_, in, count);
            return !failed_;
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
    // The buffer counts as empty even after a failure: how much of it reached the file is unknown,
    // so it cannot be sent again.
    failed_ = !write_all(fd_, buffer_.data(), buffered_);
    buffered_ = 0;
    return !failed_;
}

bool PendingFile::write_gathered(std::span<const std::span<const std::uint8_t>> pieces) {
    if (!flush()) {
        return false;
    }
#ifdef _WIN32
    for (const std::span<const std::uint8_t> piece : pieces) {
        if (!write_all(fd_, piece.data(), piece.size())) {
            failed_ = true;
            return false;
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
                failed_ = true;
                return false;
            }
            auto left = static_cast<std::size_t>(wrote);
            // With pieces of 100 and 50 bytes and 120 written, the first is passed over, 20
            // remain, and the second resumes 20 bytes in with 30 to go.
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

// Needs an open descriptor. fd_ is cleared even if closing fails, so the destructor cannot close a
// number the system may have reused. The result of closing counts because some file systems report
// a write error only then.
bool PendingFile::close() {
    const bool flushed = flush();
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return flushed && closed;
}

// Closing comes before the rename, both to catch late write errors and because Windows does not
// normally rename a file that is open. If the rename fails, committed_ stays false and the
// destructor removes the temporary file.
bool PendingFile::commit() {
    if (fd_ < 0 || !close()) {
        return false;
    }
    // std::filesystem::rename replaces an existing target on every host.
    std::error_code error;
    std::filesystem::rename(temp_, target_, error);
    committed_ = !error;
    return committed_;
}

PendingFile::Outcome PendingFile::commit_new() {
    if (fd_ < 0 || !close()) {
        return Outcome::failed;
    }
#ifdef _WIN32
    // The C library's rename never replaces a file here.
    if (std::rename(temp_.c_str(), target_.c_str()) == 0) {
        committed_ = true;
        return Outcome::committed;
    }
    std::error_code error;
    return std::filesystem::exists(target_, error) ? Outcome::target_exists : Outcome::failed;
#else
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
        committed_ = true;
        return Outcome::committed;
    }
    if (errno == EEXIST) {
        return Outcome::target_exists;
    }
    // Not every file system knows the flag; a hard link refuses an existing
    // name as well.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return Outcome::failed;
    }
#endif
    // A link adds a second name to the same file, so committed_ has to stay false here: setting it
    // would leave the temporary name behind.
    if (::link(temp_.c_str(), target_.c_str()) != 0) {
        return errno == EEXIST ? Outcome::target_exists : Outcome::failed;
    }
    // The target holds the picture now; the temporary name goes as on failure.
    return Outcome::committed;
#endif
}

} // namespace veltharion
