#include "pending_file.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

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
}

PendingFile::~PendingFile() {
    file_.reset();
    if (created_ && !committed_) {
        std::remove(temp_.c_str());
    }
}

bool PendingFile::commit() {
    const bool flushed = std::fflush(file_.get()) == 0 && std::ferror(file_.get()) == 0;
    const bool closed = std::fclose(file_.release()) == 0;
    if (!flushed || !closed) {
        return false;
    }
    // std::filesystem::rename replaces an existing target on every host.
    std::error_code error;
    std::filesystem::rename(temp_, target_, error);
    committed_ = !error;
    return committed_;
}

} // namespace veltharion
