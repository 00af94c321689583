#include "pending_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace veltharion {

PendingFile::PendingFile(const char* target) : target_(target) {
    // "x" never takes over someone else's file; step past leftovers.
    for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
        temp_ = target_ + ".tmp" + (attempt == 0 ? "" : std::to_string(attempt));
        errno = 0;
        file_.reset(std::fopen(temp_.c_str(), "wbx"));
        if (!file_ && errno != EEXIST) {
            break;
        }
    }
    created_ = file_ != nullptr;
    if (created_) {
        // Rows go out one fwrite each; a larger buffer turns a picture into a
        // few write calls instead of dozens.
        static_cast<void>(std::setvbuf(file_.get(), buffer_.data(), _IOFBF, buffer_.size()));
    }
}

PendingFile::~PendingFile() {
    file_.reset();
    if (created_ && !committed_) {
        std::remove(temp_.c_str());
    }
}

bool PendingFile::close() {
    const bool flushed = std::fflush(file_.get()) == 0 && std::ferror(file_.get()) == 0;
    const bool closed = std::fclose(file_.release()) == 0;
    return flushed && closed;
}

bool PendingFile::commit() {
    if (!close()) {
        return false;
    }
    // std::filesystem::rename replaces an existing target on every host.
    std::error_code error;
    std::filesystem::rename(temp_, target_, error);
    committed_ = !error;
    return committed_;
}

PendingFile::Outcome PendingFile::commit_new() {
    if (!close()) {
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
    if (::link(temp_.c_str(), target_.c_str()) != 0) {
        return errno == EEXIST ? Outcome::target_exists : Outcome::failed;
    }
    // The target holds the picture now; the temporary name goes as on failure.
    return Outcome::committed;
#endif
}

} // namespace veltharion
