// What both halves of PendingFile share: the temporary names and the
// sweep of leftovers, the buffer in front of the writes.
#include "pending_file.h"

#include "folder_listing.h"
#include "pending_file_host.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace veltharion {
namespace {

constexpr std::string_view temp_suffix = ".tmp";

// The parts of "<name>.<pid>.<tag>.tmp".
struct TempName {
    std::string_view name;
    long pid = 0;
    std::string_view tag;
};

bool parse_temp_name(std::string_view entry, TempName& parsed) {
    if (!entry.ends_with(temp_suffix)) {
        return false;
    }
    entry.remove_suffix(temp_suffix.size());
    const std::size_t tag_dot = entry.rfind('.');
    if (tag_dot == std::string_view::npos) {
        return false;
    }
    parsed.tag = entry.substr(tag_dot + 1);
    const std::string_view head = entry.substr(0, tag_dot);
    const std::size_t pid_dot = head.rfind('.');
    if (pid_dot == std::string_view::npos || pid_dot == 0 || pid_dot + 1 == head.size()) {
        return false;
    }
    long pid = 0;
    for (const char c : head.substr(pid_dot + 1)) {
        if (c < '0' || c > '9' || pid > 100'000'000) {
            return false;
        }
        pid = pid * 10 + (c - '0');
    }
    parsed.name = head.substr(0, pid_dot);
    parsed.pid = pid;
    return pid > 0;
}

} // namespace

std::string temporary_name(std::string_view name) {
    std::string temp(name);
    temp += '.';
    temp += std::to_string(pending::process_id());
    temp += '.';
    temp += pending::process_tag();
    temp += temp_suffix;
    return temp;
}

void LeftoverSweep::sweep(std::string_view name) {
    if (!listed_) {
        std::vector<std::string> entries;
        if (list_folder(folder_, entries)) {
            for (std::string& entry : entries) {
                // Only this system's: elsewhere the process check means nothing.
                TempName parsed;
                if (parse_temp_name(entry, parsed) && parsed.tag == pending::process_tag()) {
                    candidates_.push_back(std::move(entry));
                }
            }
        }
        listed_ = true;
    }
    for (const std::string& entry : candidates_) {
        TempName parsed;
        if (parse_temp_name(entry, parsed) && parsed.name == name &&
            (parsed.pid == pending::process_id() || !pending::process_alive(parsed.pid))) {
            pending::remove_leftover(folder_, entry);
        }
    }
}

PendingFile::PendingFile(const std::string& target, LeftoverSweep* sweep) {
    Refusal refusal;
    // Without inputs nothing is refused.
    static_cast<void>(decide_output(target, InputSet{}, place_, refusal));
    open(sweep);
}

PendingFile::PendingFile(OutputPlace place, LeftoverSweep* sweep) : place_(std::move(place)) {
    open(sweep);
}

bool PendingFile::fail(int error) {
    if (error_ == 0) {
        error_ = error;
    }
    failed_ = true;
    return false;
}

bool PendingFile::write_out(const std::uint8_t* bytes, std::size_t count) {
    return pending::write_all(fd_, bytes, count) || fail(errno);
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
            return write_out(in, count);
        }
    }
    std::memcpy(buffer_.data() + buffered_, in, count);
    buffered_ += count;
    return true;
}

PendingFile::Outcome PendingFile::commit_new() {
    if (fd_ < 0 || failed_) {
        return Outcome::failed;
    }
    if (mode_ == Mode::stream) {
        // A stream is no file to keep: it takes what is written.
        return commit() ? Outcome::committed : Outcome::failed;
    }
    if (mode_ == Mode::in_place) {
        // Only an existing target is written in place, and it is not to be replaced.
        return Outcome::target_exists;
    }
    if (!flush()) {
        return Outcome::failed;
    }
    return name_new();
}

bool PendingFile::flush() {
    if (fd_ < 0 || failed_) {
        return false;
    }
    const std::size_t count = buffered_;
    buffered_ = 0;
    return write_out(buffer_.data(), count);
}

} // namespace veltharion
