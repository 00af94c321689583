// The disc source over an image file: libiso9660 finds the file system and
// its root directory; reads go one 2,048-byte block at a time, because in a
// raw image the next block's user data sits behind another sector header.
#include "disc_image_iso.h"

#include "disc_image_names.h"
#include "disc_path.h"
#include "stdio_file.h"

#include <cdio/iso9660.h>
#include <cdio/logging.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion {
namespace {

constexpr std::uint32_t block_bytes = ISO_BLOCKSIZE;
// How many sectors around the usual place libiso9660 searches for the volume
// descriptor, as its own tools do.
constexpr std::uint16_t search_sectors = 20;

// The library reports oddities of damaged images on stderr; this tool says
// what failed in its own words instead. A failed assertion still goes to the
// previous handler, which ends the program, rather than running on.
class QuietLibrary {
  public:
    QuietLibrary() : saved_(cdio_log_set_handler(&QuietLibrary::handle)) {
        if (saved_ != &QuietLibrary::handle) {
            outer_ = saved_;
        }
    }
    ~QuietLibrary() { cdio_log_set_handler(saved_); }
    QuietLibrary(const QuietLibrary&) = delete;
    QuietLibrary& operator=(const QuietLibrary&) = delete;

  private:
    static void handle(cdio_log_level_t level, const char message[]) {
        if (level == CDIO_LOG_ASSERT && outer_ != nullptr) {
            outer_(level, message);
        }
    }
    static inline cdio_log_handler_t outer_ = nullptr; // the handler before any guard
    cdio_log_handler_t saved_;                         // the handler to put back
};

struct IsoCloser {
    void operator()(iso9660_t* iso) const { iso9660_close(iso); }
};
using IsoHandle = std::unique_ptr<iso9660_t, IsoCloser>;

struct Entry {
    std::string name;
    std::int64_t lsn;
    std::uint32_t size;
    bool directory;
};

bool bytes_at(std::FILE* f, long offset, void* dst, std::size_t count) {
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fread(dst, 1, count, f) == count;
}

bool volume_id_at(std::FILE* f, long offset) {
    std::array<char, 5> id{};
    return bytes_at(f, offset, id.data(), id.size()) && std::memcmp(id.data(), "CD001", 5) == 0;
}

// Names the sector layout by the primary volume descriptor in sector 16.
std::string sector_layout(const std::string& image_path) {
    const StdioFile f(std::fopen(image_path.c_str(), "rb"));
    if (!f) {
        return "disc image";
    }
    constexpr std::array<std::uint8_t, 12> sync{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::array<std::uint8_t, 24> head{};
    if (bytes_at(f.get(), 16L * 2352, head.data(), head.size()) &&
        std::equal(sync.begin(), sync.end(), head.begin())) {
        if (head[15] == 1) {
            return "raw image (2,352-byte sectors, Mode 1)";
        }
        // Submode bit 5 marks Form 2, which a volume descriptor never uses.
        if (head[15] == 2 && (head[18] & 0x20) == 0) {
            return "raw image (2,352-byte sectors, Mode 2 Form 1)";
        }
    }
    if (volume_id_at(f.get(), 16L * 2048 + 1)) {
        return "ISO 9660 image (2,048-byte sectors)";
    }
    if (volume_id_at(f.get(), 16L * 2336 + 8 + 1)) {
        return "raw image (2,336-byte sectors, Mode 2)";
    }
    return "disc image (file system found off its usual place)";
}

class ImageDisc final : public DiscSource {
  public:
    ImageDisc(IsoHandle iso, std::vector<Entry> root, std::string display)
        : iso_(std::move(iso)), root_(std::move(root)), display_(std::move(display)) {
        for (const Entry& entry : root_) {
            names_.push_back(entry.name);
        }
    }

    DiscRead read(std::string_view name, std::uint8_t* dst, std::uint32_t size,
                  std::uint64_t offset) override {
        const Entry* entry = is_disc_name(name) ? find(name) : nullptr;
        if (entry == nullptr) {
            return {DiscStatus::not_found, 0};
        }
        // As on a mounted disc: a directory opens, but reading it fails.
        if (entry->directory || (dst == nullptr && size != 0)) {
            return {DiscStatus::read_error, 0};
        }
        if (offset >= entry->size) {
            return {DiscStatus::ok, 0};
        }
        if (entry->lsn < 0) {
            return {DiscStatus::read_error, 0};
        }
        const auto want =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(size, entry->size - offset));
        std::uint64_t block = static_cast<std::uint64_t>(entry->lsn) + offset / block_bytes;
        auto skip = static_cast<std::uint32_t>(offset % block_bytes);
        std::uint32_t done = 0;
        const QuietLibrary quiet;
        while (done < want) {
            // An extent beyond what a sector number can say is damage, as is
            // one past the end of the image (the read comes up short).
            if (block > static_cast<std::uint64_t>(std::numeric_limits<lsn_t>::max())) {
                return {DiscStatus::read_error, done};
            }
            const std::uint32_t take = std::min(block_bytes - skip, want - done);
            std::uint8_t* into = take == block_bytes ? dst + done : scratch_.data();
            if (iso9660_iso_seek_read(iso_.get(), into, static_cast<lsn_t>(block), 1) !=
                static_cast<long>(block_bytes)) {
                return {DiscStatus::read_error, done};
            }
            if (into != dst + done) {
                std::memcpy(dst + done, scratch_.data() + skip, take);
            }
            done += take;
            skip = 0;
            ++block;
        }
        return {DiscStatus::ok, want};
    }

    std::string describe(std::string_view name) const override {
        const Entry* entry = is_disc_name(name) ? find(name) : nullptr;
        const std::string_view shown = entry ? without_version(entry->name) : name;
        return display_ + " (" + std::string(shown) + ")";
    }

  private:
    // The entry named exactly so, else the one pick_image_entry chooses.
    const Entry* find(std::string_view name) const {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == name) {
                return &root_[i];
            }
        }
        const std::optional<std::string> picked = pick_image_entry(name, names_);
        for (std::size_t i = 0; picked && i < names_.size(); ++i) {
            if (names_[i] == *picked) {
                return &root_[i];
            }
        }
        return nullptr;
    }

    IsoHandle iso_;
    std::vector<Entry> root_;
    std::vector<std::string> names_; // root_'s names, for pick_image_entry
    std::string display_;
    std::array<std::uint8_t, block_bytes> scratch_{};
};

} // namespace

std::unique_ptr<DiscSource> open_iso_image(const std::string& image_path,
                                           const std::string& display, std::string& error,
                                           std::string* kind) {
    const QuietLibrary quiet;
    IsoHandle iso(iso9660_open_fuzzy_ext(image_path.c_str(), ISO_EXTENSION_ALL, search_sectors));
    if (!iso) {
        error = "neither a disc image nor a cue sheet: no ISO 9660 file system in 2,048-, "
                "2,352- or 2,336-byte sectors";
        return nullptr;
    }
    CdioList_t* list = iso9660_ifs_readdir(iso.get(), "/");
    if (list == nullptr) {
        error = "the image's root directory cannot be read (damaged or cut short)";
        return nullptr;
    }
    std::vector<Entry> root;
    CdioListNode_t* node = nullptr;
    _CDIO_LIST_FOREACH(node, list) {
        const auto* stat = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(node));
        root.push_back(
            {stat->filename, stat->lsn, stat->size, stat->type == iso9660_stat_s::_STAT_DIR});
    }
    iso9660_filelist_free(list);
    if (kind != nullptr) {
        *kind = sector_layout(image_path);
    }
    return std::make_unique<ImageDisc>(std::move(iso), std::move(root), display);
}

} // namespace veltharion
