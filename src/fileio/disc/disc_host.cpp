// The host's file system as a disc host, through the file layer.
#include "disc_host.h"

#include "folder_disc.h"
#include "folder_listing.h"
#include "host_file.h"
#include "host_path.h"
#include "messages.h"

#include <cerrno>
#include <vector>

namespace veltharion {
namespace {

// Keeps no state: each call asks the file system afresh, so an answer can be out of date by the
// time the path is opened.
class HostFileSystem final : public DiscHost {
  public:
    HostEntry entry(const std::string& path) override {
        switch (host_facts(path).kind) {
        case HostKind::missing:
            return HostEntry::missing;
        case HostKind::folder:
            return HostEntry::folder;
        case HostKind::regular:
        case HostKind::block_device:
            return HostEntry::file;
        // Links and other kinds leave the switch and are reported as other, never as a file.
        case HostKind::other:
        case HostKind::link:
            break;
        }
        return HostEntry::other;
    }

    bool exists(const std::string& path) override {
        // Anything but a known absence: a file that cannot be looked at is
        // there, and its open tells why.
        const HostFacts facts = host_facts(path);
        // A missing kind with an error such as EACCES counts as existing here, although entry()
        // answers missing for the same path.
        return facts.kind != HostKind::missing || (facts.error != ENOENT && facts.error != ENOTDIR);
    }

    std::unique_ptr<DiscSource> open_folder(const std::string& path, std::string& why) override {
        std::vector<std::string> names;
        int error = 0;
        // The listing only proves that the folder can be read; the names are dropped.
        if (!list_folder(path, names, &error)) {
            why = "the folder cannot be read: " + english_reason(error);
            return nullptr;
        }
        return std::make_unique<FolderDisc>(path, absolute_path(path));
    }

    std::unique_ptr<ByteSource> open_file(const std::string& path, std::uint64_t base,
                                          std::string* why) override {
        OpenFailure failure;
        std::unique_ptr<HostFile> file = open_host_file(path, ReadKinds::regular_or_block, failure);
        if (!file) {
            // `why` may be null when the caller wants no reason. A system error takes precedence;
            // without one, the refused kind chooses the text.
            if (why != nullptr) {
                *why = failure.error != 0                    ? english_reason(failure.error)
                       : failure.refused == HostKind::folder ? "a folder, not an image file"
                                                             : "not a regular file";
            }
            return nullptr;
        }
        // Base 0 needs no shifting, so the file itself is handed over; otherwise the wrapper takes
        // over ownership of it.
        if (base == 0) {
            return file;
        }
        return std::make_unique<ShiftedBytes>(std::shared_ptr<ByteSource>(std::move(file)), base);
    }

    std::optional<std::uint64_t> file_size(const std::string& path) override {
        const HostFacts facts = host_facts(path);
        // Only regular files report a size: a block device, which open_file accepts, yields none.
        if (facts.kind != HostKind::regular) {
            return std::nullopt;
        }
        return facts.size;
    }

    std::optional<std::string> find_entry(const std::string& folder,
                                          std::string_view name) override {
        const std::optional<std::string> found = find_in_folder(folder, name);
        if (!found) {
            return std::nullopt;
        }
        // Passes on only the name part of what was found, not the folder before it.
        return name_of(*found);
    }
};

} // namespace

DiscHost& host_file_system() {
    // Created at the first call and kept until the program ends; callers borrow the reference and
    // must not delete it.
    static HostFileSystem host;
    return host;
}

} // namespace veltharion
