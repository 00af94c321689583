// The output decision on Windows: a link followed to the file it names, the
// file and each folder on its way compared by volume and file index.
#include "output_place.h"

#include "host_path.h"
#include "utf8_path.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include <windows.h>

namespace veltharion {
namespace {

namespace fs = std::filesystem;

Refusal would_replace(const std::string& input) {
    return {Refusal::Kind::is_input, input};
}

bool facts_of_handle(HANDLE handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info)) {
        return false;
    }
    identity = {info.dwVolumeSerialNumber,
                (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Whether `folder` and each one above it, links followed, are clear of the
// input folders; `refusal` when not.
bool folders_clear(const std::string& folder, const InputSet& inputs, Refusal& refusal) {
    std::error_code ec;
    fs::path at = fs::weakly_canonical(path_of(folder.empty() ? "." : folder), ec);
    for (int depth = 0; !ec && depth < 4096; ++depth) {
        const HostFacts here = host_facts(text_of(at));
        if (here.kind == HostKind::folder) {
            if (const std::string* input = inputs.folder(here.identity)) {
                refusal = {Refusal::Kind::in_input_folder, *input};
                return false;
            }
        }
        if (at == at.parent_path() || at.parent_path().empty()) {
            break;
        }
        at = at.parent_path();
    }
    return true;
}

} // namespace

void InputSet::add_standard_input(std::string shown) {
    FileIdentity identity;
    if (facts_of_handle(::GetStdHandle(STD_INPUT_HANDLE), identity)) {
        add(identity, std::move(shown));
    }
}

bool decide_output(const std::string& path, const InputSet& inputs, OutputPlace& place,
                   Refusal& refusal) {
    place = OutputPlace{};
    place.given_ = path;
    refusal = {};
    if (path == "-") {
        place.kind_ = OutputPlace::Kind::stream;
        place.descriptor_ = 1;
        FileIdentity identity;
        if (facts_of_handle(::GetStdHandle(STD_OUTPUT_HANDLE), identity)) {
            place.exists_ = true;
            place.identity_ = identity;
            if (const std::string* input = inputs.file(identity)) {
                refusal = would_replace(*input);
                return false;
            }
        }
        return true;
    }
    std::string resolved = path;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path_of(path), ec))) {
        const fs::path target = fs::weakly_canonical(path_of(path), ec);
        if (!ec) {
            resolved = text_of(target);
        }
    }
    const HostFacts facts = host_facts(resolved);
    if (facts.kind == HostKind::other) {
        // A device (NUL, CON) or a pipe: written in order.
        place.kind_ = OutputPlace::Kind::stream;
        place.stream_path_ = resolved;
        return true;
    }
    place.folder_ = folder_of(resolved);
    place.name_ = name_of(resolved);
    if (facts.kind == HostKind::folder || place.name_.empty() || place.name_ == "." ||
        place.name_ == "..") {
        place.error_ = EISDIR;
        return true;
    }
    const HostFacts folder = host_facts(place.folder_.empty() ? "." : place.folder_);
    if (folder.kind != HostKind::folder) {
        place.error_ = folder.kind == HostKind::missing ? folder.error : ENOTDIR;
        return true;
    }
    place.folder_identity_ = folder.identity;
    if (facts.kind == HostKind::regular) {
        place.exists_ = true;
        place.identity_ = facts.identity;
        if (const std::string* input = inputs.file(facts.identity)) {
            refusal = would_replace(*input);
            return false;
        }
    }
    return !inputs.has_folders() || folders_clear(place.folder_, inputs, refusal);
}

bool decide_output_folder(const std::string& folder, const InputSet& inputs, Refusal& refusal) {
    refusal = {};
    // weakly_canonical takes the part of the path that is there.
    return !inputs.has_folders() || folders_clear(folder, inputs, refusal);
}

} // namespace veltharion
