/*
 * Serves disc files by name from a host folder or a drive-root prefix; both kinds of source end in
 * one shared reader that accepts only regular files. The folder source checks the disc name, then
 * looks up the matching host entry again on each read or describe, so it keeps no listing that
 * could go stale. The drive source joins its prefix to the name and leaves the mapping to
 * host_path. Their only state is the strings given at construction, so calls need no set order.
 */
#include "folder_disc.h"

#include "disc_image_names.h"
#include "disc_path.h"
#include "folder_listing.h"
#include "host_file.h"
#include "host_path.h"
#include "output_place.h"

#include <cerrno>
#include <memory>
#include <vector>

namespace veltharion {

DiscRead read_host_file(const std::string& path, std::uint8_t* dst, std::uint32_t size,
                        std::uint64_t offset) {
    // Null is accepted only with size 0, so the span built below never pairs a null pointer with a
    // length.
    if (dst == nullptr && size != 0) {
        return {DiscStatus::read_error, 0};
    }
    // Opened without waiting (a FIFO put in the file's place would keep the
    // open waiting for a writer for ever), then what was opened is tested:
    // only a regular file is a disc file. A folder, a FIFO or a device there
    // cannot be read.
    OpenFailure failure;
    const std::unique_ptr<HostFile> file = open_host_file(path, ReadKinds::regular, failure);
    if (!file) {
        // Error 0 marks a file refused for its kind, not a failed open. A folder is reported as
        // EISDIR; other kinds carry 0.
        if (failure.error == 0) {
            return {DiscStatus::read_error, 0, failure.refused == HostKind::folder ? EISDIR : 0};
        }
        // Only a missing file is not found; one that is there but cannot be
        // opened says why.
        if (failure.error == ENOENT || failure.error == ENOTDIR) {
            return {DiscStatus::not_found, 0, failure.error};
        }
        return {DiscStatus::open_error, 0, failure.error};
    }
    const std::int64_t got = file->read_from(offset, std::span<std::uint8_t>(dst, size));
    if (got < 0) {
        return {DiscStatus::read_error, 0, file->error()};
    }
    // A count below `size` is still ok, so callers must look at it. The cast fits because `size`
    // itself is 32 bits.
    return {DiscStatus::ok, static_cast<std::uint32_t>(got)};
}

std::optional<std::string> find_in_folder(const std::string& folder, std::string_view name) {
    std::string exact = join_path(folder, name);
    // Any kind counts as found, even a folder, so read_host_file then refuses it instead of
    // another spelling being tried.
    if (host_facts(exact).kind != HostKind::missing) {
        return exact;
    }
    std::vector<std::string> entries;
    if (!list_folder(folder, entries)) {
        return std::nullopt;
    }
    const std::optional<std::string> entry = pick_image_entry(name, entries);
    if (!entry) {
        return std::nullopt;
    }
    return join_path(folder, *entry);
}

FolderDisc::FolderDisc(std::string given, std::string absolute)
    : given_(std::move(given)), folder_(std::move(absolute)) {}

DiscRead FolderDisc::read(std::string_view name, std::uint8_t* dst, std::uint32_t size,
                          std::uint64_t offset) {
    if (!is_disc_name(name)) {
        return {DiscStatus::not_found, 0};
    }
    const std::optional<std::string> found = find_in_folder(folder_, name);
    if (!found) {
        return {DiscStatus::not_found, 0};
    }
    return read_host_file(*found, dst, size, offset);
}

std::string FolderDisc::describe(std::string_view name) const {
    const std::optional<std::string> found =
        is_disc_name(name) ? find_in_folder(folder_, name) : std::nullopt;
    return join_path(given_, found ? name_of(*found) : std::string(name));
}

void FolderDisc::add_inputs(InputSet& inputs) const {
    inputs.add_folder(given_);
    std::vector<std::string> entries;
    // Listed through the absolute path but recorded under the given one, as describe names files.
    // If listing fails, the folder itself is still recorded.
    if (list_folder(folder_, entries)) {
        for (const std::string& entry : entries) {
            inputs.add_file(join_path(given_, entry));
        }
    }
}

bool names_no_drive(std::string_view prefix) {
#ifdef _WIN32
    const char letter = prefix.empty() ? '\0' : prefix[0];
    const bool is_letter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    // The letter test must come first: substr(1) throws on an empty prefix, which the '\0' above
    // turns into a non-letter.
    if (!is_letter || prefix.substr(1) != ":\\" || drive_override(letter)) {
        return false;
    }
    return !drive_exists(letter);
#else
    static_cast<void>(prefix);
    return false;
#endif
}

DiscRead DriveDisc::read(std::string_view name, std::uint8_t* dst, std::uint32_t size,
                         std::uint64_t offset) {
    return read_host_file(host_path(prefix_ + std::string(name)), dst, size, offset);
}

std::string DriveDisc::describe(std::string_view name) const {
    return prefix_ + std::string(name);
}

} // namespace veltharion
