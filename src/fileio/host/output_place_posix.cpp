// The output decision on POSIX systems: links read one step at a time,
// names of open descriptors told apart, the folder opened once and every
// folder above it compared by going up from it.
#include "output_place.h"

#include "host_path.h"
#include "utf8_path.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltharion {
namespace {

FileIdentity identity_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Files that writing can change for a reader: others (a pipe, a terminal)
// are no input that an output could replace.
bool replaceable(const struct stat& st) {
    return S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
}

// The descriptor a name stands for ("/dev/stdout", "/dev/fd/5",
// "/proc/self/fd/5"), or -1.
int descriptor_named(std::string_view path) {
    if (path == "/dev/stdin") {
        return 0;
    }
    if (path == "/dev/stdout") {
        return 1;
    }
    if (path == "/dev/stderr") {
        return 2;
    }
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (const std::string_view prefix :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
          std::string_view("/proc/thread-self/fd/"), std::string_view(own)}) {
        if (!path.starts_with(prefix)) {
            continue;
        }
        const std::string_view digits = path.substr(prefix.size());
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos) {
            return -1;
        }
        return std::stoi(std::string(digits));
    }
    return -1;
}

// Follows the symbolic links of the last part of `path`, one at a time, so
// that a link to a descriptor's name is seen as one.
std::string through_links(std::string path, int& descriptor) {
    for (int hops = 0; hops < 40; ++hops) {
        descriptor = descriptor_named(path);
        if (descriptor >= 0) {
            return path;
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        char text[4096];
        const ssize_t got = ::readlink(path.c_str(), text, sizeof text);
        if (got <= 0 || static_cast<std::size_t>(got) == sizeof text) {
            return path;
        }
        const std::string target(text, static_cast<std::size_t>(got));
        const std::string folder = folder_of(path);
        path = target.front() == '/' || folder.empty() ? target : join_path(folder, target);
    }
    return path;
}

Refusal would_replace(const std::string& input) {
    return {Refusal::Kind::is_input, input};
}

// Whether the folder open as `folder` and each one above it, as the system
// reaches them, are clear of the input folders; `refusal` when not.
bool folders_clear(int folder, const InputSet& inputs, Refusal& refusal) {
    int at = ::dup(folder);
    FileIdentity previous{};
    bool clear = true;
    for (int depth = 0; at >= 0 && depth < 4096; ++depth) {
        struct stat st {};
        if (::fstat(at, &st) != 0) {
            break;
        }
        const FileIdentity here = identity_of(st);
        if (depth > 0 && here == previous) {
            break; // the root is its own parent
        }
        if (const std::string* input = inputs.folder(here)) {
            refusal = {Refusal::Kind::in_input_folder, *input};
            clear = false;
            break;
        }
        previous = here;
        const int up = ::openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = up;
    }
    if (at >= 0) {
        ::close(at);
    }
    return clear;
}

} // namespace

void InputSet::add_standard_input(std::string shown) {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) == 0 && replaceable(st)) {
        add(identity_of(st), std::move(shown));
    }
}

bool decide_output(const std::string& path, const InputSet& inputs, OutputPlace& place,
                   Refusal& refusal) {
    place = OutputPlace{};
    place.given_ = path;
    refusal = {};
    int descriptor = -1;
    const std::string resolved = path == "-" ? path : through_links(path, descriptor);
    if (path == "-") {
        descriptor = STDOUT_FILENO;
    }
    struct stat st {};
    if (descriptor >= 0) {
        place.kind_ = OutputPlace::Kind::stream;
        place.descriptor_ = descriptor;
        if (::fstat(descriptor, &st) != 0) {
            place.error_ = errno;
            return true;
        }
        place.exists_ = true;
        place.identity_ = identity_of(st);
        if (const std::string* input = replaceable(st) ? inputs.file(place.identity_) : nullptr) {
            refusal = would_replace(*input);
            return false;
        }
        return true;
    }
    if (::stat(resolved.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        place.kind_ = OutputPlace::Kind::stream;
        place.stream_path_ = resolved;
        place.exists_ = true;
        place.identity_ = identity_of(st);
        if (const std::string* input = replaceable(st) ? inputs.file(place.identity_) : nullptr) {
            refusal = would_replace(*input);
            return false;
        }
        return true;
    }
    place.folder_ = folder_of(resolved);
    place.name_ = name_of(resolved);
    if (place.name_.empty() || place.name_ == "." || place.name_ == ".." ||
        (::stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        place.error_ = EISDIR;
        return true;
    }
    place.folder_fd_ = ::open(place.folder_.empty() ? "." : place.folder_.c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (place.folder_fd_ < 0 || ::fstat(place.folder_fd_, &st) != 0) {
        place.error_ = errno;
        place.close_folder();
        return true;
    }
    place.folder_identity_ = identity_of(st);
    if (::fstatat(place.folder_fd_, place.name_.c_str(), &st, 0) == 0) {
        place.exists_ = true;
        place.identity_ = identity_of(st);
        if (const std::string* input = inputs.file(place.identity_)) {
            refusal = would_replace(*input);
            return false;
        }
    }
    return !inputs.has_folders() || folders_clear(place.folder_fd_, inputs, refusal);
}

bool decide_output_folder(const std::string& folder, const InputSet& inputs, Refusal& refusal) {
    refusal = {};
    if (!inputs.has_folders()) {
        return true;
    }
    // The part of the path that is there already; the rest is made new.
    std::string there = folder.empty() ? std::string(".") : folder;
    for (int depth = 0; depth < 4096; ++depth) {
        struct stat st {};
        if (::stat(there.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            break;
        }
        const std::string up = folder_of(there);
        there = up.empty() ? std::string(".") : up;
    }
    const int fd = ::open(there.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return true; // the folder cannot be made there: making it says why
    }
    const bool clear = folders_clear(fd, inputs, refusal);
    ::close(fd);
    return clear;
}

} // namespace veltharion
