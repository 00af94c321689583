// What both halves of the output decision share: the inputs and the
// comparison of two places.
#include "output_place.h"

#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace veltharion {

// The same file may be added twice; lookups return the name that was added first.
void InputSet::add(const FileIdentity& identity, std::string shown) {
    entries_.push_back(Entry{identity, std::move(shown), false});
}

// Facts are taken with links followed, so a link is entered under the identity of its target. A
// path that leads to anything else is left out without a word.
void InputSet::add_file(const std::string& path) {
    const HostFacts facts = host_facts(path);
    if (facts.kind == HostKind::regular || facts.kind == HostKind::block_device) {
        add(facts.identity, path);
    }
}

void InputSet::add_folder(const std::string& path) {
    const HostFacts facts = host_facts(path);
    if (facts.kind == HostKind::folder) {
        entries_.push_back(Entry{facts.identity, path, true});
    }
}

void InputSet::add_all(const InputSet& other) {
    entries_.insert(entries_.end(), other.entries_.begin(), other.entries_.end());
}

InputSet InputSet::files() const {
    InputSet only;
    for (const Entry& e : entries_) {
        if (!e.folder) {
            only.entries_.push_back(e);
        }
    }
    return only;
}

// The pointer leads into `entries_`, so it is good only until the set is changed or destroyed.
// Folders are skipped even when their identity matches.
const std::string* InputSet::file(const FileIdentity& identity) const {
    for (const Entry& e : entries_) {
        if (!e.folder && e.identity == identity) {
            return &e.shown;
        }
    }
    return nullptr;
}

const std::string* InputSet::folder(const FileIdentity& identity) const {
    for (const Entry& e : entries_) {
        if (e.folder && e.identity == identity) {
            return &e.shown;
        }
    }
    return nullptr;
}

bool InputSet::has_folders() const {
    for (const Entry& e : entries_) {
        if (e.folder) {
            return true;
        }
    }
    return false;
}

void OutputPlace::close_folder() {
#ifndef _WIN32
    if (folder_fd_ >= 0) {
        ::close(folder_fd_);
    }
#endif
    // Marks the descriptor as gone, so that a second call does not close a number the system may
    // have given out again.
    folder_fd_ = -1;
}

OutputPlace::~OutputPlace() {
    close_folder();
}

// The assignment closes the folder descriptor it finds, so `folder_fd_` needs an initial value
// below 0 here.
OutputPlace::OutputPlace(OutputPlace&& other) noexcept {
    *this = std::move(other);
}

OutputPlace& OutputPlace::operator=(OutputPlace&& other) noexcept {
    // Without this test, moving an object to itself would close its own folder descriptor.
    if (this != &other) {
        close_folder();
        kind_ = other.kind_;
        given_ = std::move(other.given_);
        folder_ = std::move(other.folder_);
        name_ = std::move(other.name_);
        // The source is left with -1, so just one of the two objects closes the folder.
        // `descriptor_` is simply copied, since this class's destructor does not close it.
        folder_fd_ = std::exchange(other.folder_fd_, -1);
        descriptor_ = other.descriptor_;
        stream_path_ = std::move(other.stream_path_);
        error_ = other.error_;
        exists_ = other.exists_;
        identity_ = other.identity_;
        folder_identity_ = other.folder_identity_;
    }
    return *this;
}

bool OutputPlace::same_as(const OutputPlace& other) const {
    if (kind_ != other.kind_) {
        return false;
    }
    // Catches one file reached by two names or through a link, whatever the names say.
    if (exists_ && other.exists_ && identity_ == other.identity_) {
        return true;
    }
    if (kind_ == Kind::stream) {
        // A numbered descriptor is compared by its number; without one, the paths have to be equal
        // as text.
        return descriptor_ >= 0 ? descriptor_ == other.descriptor_
                                : stream_path_ == other.stream_path_;
    }
    // Decides for files that do not exist yet and so have no identity: "a.bin" in one folder,
    // reached by two different paths, is the same place. Names are compared exactly, so "A.bin"
    // and "a.bin" differ.
    return folder_identity_ == other.folder_identity_ && name_ == other.name_;
}

} // namespace veltharion
