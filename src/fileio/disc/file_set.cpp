/*
 * Presents a flat list of named files as a disc host, with the bytes fetched through a
 * FileSetReader. FileSet looks up paths and hands out either a folder disc or a byte source over
 * one file; both turn a name into an index and pass that to the reader, so the list's order must
 * match the reader's numbering. What is handed out refers to the reader, and the folder disc also
 * to the set's own list, so these must outlive it.
 */
#include "file_set.h"

#include "disc_image_names.h"
#include "disc_path.h"
#include "host_path.h"

#include <algorithm>

namespace veltharion {
namespace {

bool is_top(std::string_view path) {
    return path.empty() || path == ".";
}

// A file of the set as image bytes, from `base` on.
class SetByteSource final : public ByteSource {
  public:
    SetByteSource(FileSetReader& reader, std::size_t index, std::uint64_t size, std::uint64_t base)
        : reader_(reader), index_(index), size_(size), base_(base) {}

    bool read_at(std::uint64_t offset, std::span<std::uint8_t> dst) override {
        // Compares by subtraction, each step guarded by the one before, so huge offsets cannot
        // wrap. With size 100 and base 40, offset 50 leaves 10 bytes: a read of 10 passes, one of
        // 11 is refused whole.
        if (base_ > size_ || offset > size_ - base_ || dst.size() > size_ - base_ - offset) {
            return false;
        }
        return dst.empty() || reader_.read(index_, base_ + offset, dst);
    }

    std::int64_t read_head(std::span<std::uint8_t> dst) override {
        // A base exactly at the end gives a head of 0 bytes; a base beyond it also leaves 0, but
        // read_at then refuses and the result is -1.
        const std::uint64_t left = base_ < size_ ? size_ - base_ : 0;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(dst.size(), left));
        return read_at(0, dst.first(n)) ? static_cast<std::int64_t>(n) : -1;
    }

  private:
    FileSetReader& reader_;
    std::size_t index_;
    std::uint64_t size_;
    std::uint64_t base_;
};

// The set as a folder disc: names found as in a host folder.
class SetDisc final : public DiscSource {
  public:
    // Keeps references to the list and the reader, but copies the names, since pick_image_entry
    // takes a span of strings.
    SetDisc(const std::vector<FileSetEntry>& entries, FileSetReader& reader, std::string folder)
        : entries_(entries), reader_(reader), folder_(std::move(folder)) {
        names_.reserve(entries.size());
        for (const FileSetEntry& e : entries) {
            names_.push_back(e.name);
        }
    }

    DiscRead read(std::string_view name, std::uint8_t* dst, std::uint32_t size,
                  std::uint64_t offset) override {
        const FileSetEntry* entry = find(name);
        if (entry == nullptr) {
            return {DiscStatus::not_found, 0};
        }
        if (dst == nullptr && size != 0) {
            return {DiscStatus::read_error, 0};
        }
        // An offset at or past the end is an empty success, and the subtraction below cannot wrap.
        if (offset >= entry->size) {
            return {DiscStatus::ok, 0};
        }
        const auto count =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(size, entry->size - offset));
        // The entry's position in the list is the number by which the reader knows the file.
        const auto index = static_cast<std::size_t>(entry - entries_.data());
        // One call fetches the whole range, so a failure reports 0 bytes delivered. An empty
        // request never reaches the reader.
        if (count != 0 && !reader_.read(index, offset, std::span(dst, count))) {
            return {DiscStatus::read_error, 0};
        }
        return {DiscStatus::ok, count};
    }

    std::string describe(std::string_view name) const override {
        const FileSetEntry* entry = find(name);
        return join_path(folder_, entry != nullptr ? entry->name : std::string(name));
    }

  private:
    // An exact name wins; otherwise pick_image_entry chooses and its answer is looked up again to
    // get the entry itself. Names with separators are refused, so "./NAME" works in index_of but
    // not here.
    const FileSetEntry* find(std::string_view name) const {
        if (!is_disc_name(name)) {
            return nullptr;
        }
        for (const FileSetEntry& e : entries_) {
            if (e.name == name) {
                return &e;
            }
        }
        const std::optional<std::string> picked = pick_image_entry(name, names_);
        for (const FileSetEntry& e : entries_) {
            if (picked && e.name == *picked) {
                return &e;
            }
        }
        return nullptr;
    }

    const std::vector<FileSetEntry>& entries_;
    FileSetReader& reader_;
    std::string folder_;
    std::vector<std::string> names_;
};

} // namespace

// Drops one leading "./" and then wants the exact name; the looser matching of case and version
// belongs to find_entry and the folder disc.
std::optional<std::size_t> FileSet::index_of(std::string_view path) const {
    if (path.starts_with("./")) {
        path.remove_prefix(2);
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].name == path) {
            return i;
        }
    }
    return std::nullopt;
}

HostEntry FileSet::entry(const std::string& path) {
    if (is_top(path)) {
        return HostEntry::folder;
    }
    return index_of(path) ? HostEntry::file : HostEntry::missing;
}

bool FileSet::exists(const std::string& path) {
    return entry(path) != HostEntry::missing;
}

std::unique_ptr<DiscSource> FileSet::open_folder(const std::string& path, std::string& why) {
    if (!is_top(path)) {
        why = "no such folder";
        return nullptr;
    }
    // The disc refers to entries_ rather than copying it, so this FileSet must stay alive and in
    // place while the disc is used.
    return std::make_unique<SetDisc>(entries_, reader_, folder_);
}

std::unique_ptr<ByteSource> FileSet::open_file(const std::string& path, std::uint64_t base,
                                               std::string* why) {
    const std::optional<std::size_t> index = index_of(path);
    if (!index) {
        if (why != nullptr) {
            *why = "no such file";
        }
        return nullptr;
    }
    // `base` is not checked here: one past the end still opens, and reads through the source then
    // fail.
    return std::make_unique<SetByteSource>(reader_, *index, entries_[*index].size, base);
}

std::optional<std::uint64_t> FileSet::file_size(const std::string& path) {
    const std::optional<std::size_t> index = index_of(path);
    if (!index) {
        return std::nullopt;
    }
    return entries_[*index].size;
}

std::optional<std::string> FileSet::find_entry(const std::string& folder, std::string_view name) {
    if (!is_top(folder)) {
        return std::nullopt;
    }
    // Names are gathered while looking for an exact match, so the list is complete whenever the
    // looser pick below needs it.
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const FileSetEntry& e : entries_) {
        if (e.name == name) {
            return e.name;
        }
        names.push_back(e.name);
    }
    return pick_image_entry(name, names);
}

} // namespace veltharion
