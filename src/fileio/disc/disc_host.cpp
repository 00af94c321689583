// The host's file system as a disc host.
#include "disc_host.h"

#include "folder_disc.h"
#include "utf8_path.h"

#include <filesystem>
#include <system_error>

namespace veltharion {
namespace {

namespace fs = std::filesystem;

class HostFileSystem final : public DiscHost {
  public:
    HostEntry entry(const std::string& path) override {
        std::error_code ec;
        const fs::file_status status = fs::status(path_of(path), ec);
        if (ec || !fs::exists(status)) {
            return HostEntry::missing;
        }
        if (fs::is_directory(status)) {
            return HostEntry::folder;
        }
        if (fs::is_regular_file(status) || fs::is_block_file(status)) {
            return HostEntry::file;
        }
        return HostEntry::other;
    }

    bool exists(const std::string& path) override {
        std::error_code ec;
        return fs::exists(fs::symlink_status(path_of(path), ec));
    }

    std::unique_ptr<DiscSource> open_folder(const std::string& path, std::string& why) override {
        std::error_code ec;
        const fs::directory_iterator listing(path_of(path), ec);
        if (ec) {
            why = "the folder cannot be read: " + ec.message();
            return nullptr;
        }
        const fs::path absolute = fs::absolute(path_of(path), ec);
        if (ec) {
            why = ec.message();
            return nullptr;
        }
        return std::make_unique<FolderDisc>(path_of(path), absolute);
    }

    std::unique_ptr<ImageBytes> open_file(const std::string& path, std::uint64_t base,
                                          std::string* why) override {
        return open_image_file(path, base, why);
    }

    std::optional<std::uint64_t> file_size(const std::string& path) override {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(path_of(path), ec);
        if (ec) {
            return std::nullopt;
        }
        return size;
    }

    std::optional<std::string> find_entry(const std::string& folder,
                                          std::string_view name) override {
        const std::optional<fs::path> found = find_in_folder(path_of(folder), name);
        if (!found) {
            return std::nullopt;
        }
        return text_of(found->filename());
    }
};

} // namespace

DiscHost& host_file_system() {
    static HostFileSystem host;
    return host;
}

} // namespace veltharion
