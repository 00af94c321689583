/*
 * Turns rebuilt file contents into whole-sector writes, then checks those writes and carries them
 * into an image copy, a cue sheet or a VCDIFF delta. The path starts in rewritten_sectors, which
 * finds the sector behind each changed stretch of a file, patches it, makes its codes again and
 * leaves a list sorted by offset with shared sectors merged. The self-check, the copy and the
 * delta all take that list, and the first two depend on its order. Offsets in the list count from
 * the start of the image file, while image.bytes counts from the first sector; image.base is the
 * difference. Failures come back as false with a line of text, or as a bare status from
 * rebuild_patch.
 */
#include "rebuild_image.h"

#include "disc_image_cue.h"
#include "disc_image_iso.h"
#include "disc_image_names.h"
#include "host_path.h"
#include "messages.h"
#include "pending_file.h"
#include "rebuild_check.h"
#include "sector_ecc.h"
#include "status.h"
#include "vcdiff.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace veltharion {
namespace {

constexpr std::size_t copy_chunk = 1u << 20;

std::optional<std::size_t> entry_of(const RootListing& root, const std::string& name) {
    for (std::size_t i = 0; i < root.names.size(); ++i) {
        if (root.names[i] == name) {
            return i;
        }
    }
    // Without an exact match pick_image_entry chooses among the listed names. It answers with a
    // name, not a position, so the list is searched once more for the index.
    const std::optional<std::string> picked = pick_image_entry(name, root.names);
    if (!picked) {
        return std::nullopt;
    }
    const auto at = std::find(root.names.begin(), root.names.end(), *picked);
    return static_cast<std::size_t>(at - root.names.begin());
}

// Rewrites the EDC and ECC of a sector in the layout it was read in (its
// user data at `data_offset`), whatever its header's mode byte says: raw
// sectors as they are, 2,336-byte Mode 2 sectors framed as raw ones for the
// purpose (their parity does not cover the header).
void encode_sector(std::span<std::uint8_t> sector, std::uint32_t data_offset) {
    // Sectors of neither size below, such as 2,048 bytes of user data alone, have no room for
    // codes and stay as they are.
    std::array<std::uint8_t, raw_sector_bytes> raw{};
    if (sector.size() == raw_sector_bytes) {
        std::copy(sector.begin(), sector.end(), raw.begin());
        // User data at 24 means 12 sync bytes, 4 header bytes and the 8 subheader bytes of Mode 2;
        // Mode 1 has no subheader and starts its data at 16.
        encode_sector_as(raw, data_offset == 24 ? SectorCoding::mode2_form1 : SectorCoding::mode1);
        std::copy(raw.begin(), raw.end(), sector.begin());
    } else if (sector.size() == raw_sector_bytes - 16) {
        // Byte 15 is the mode byte of a raw sector. The 16 bytes in front exist only for the
        // encoder and are left behind when the result is copied back.
        raw[15] = 2;
        std::copy(sector.begin(), sector.end(), raw.begin() + 16);
        encode_sector_as(raw, SectorCoding::mode2_form1);
        std::copy(raw.begin() + 16, raw.end(), sector.begin());
    }
}

} // namespace

namespace {

// The logical blocks an entry's file takes, as [first, last) ranges.
std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks_of(const RootEntry& entry) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    const auto add = [&](std::uint64_t block, std::uint64_t size) {
        // Rounded up to whole blocks: with 2,048-byte blocks, 2,049 bytes at block 100 give [100,
        // 102). A size of 0 gives an empty range, which no block falls into.
        ranges.emplace_back(block, block + (size + iso_block_bytes - 1) / iso_block_bytes);
    };
    // Without sections the file is one run from entry.extent; with them the sections alone say
    // where it lies.
    if (entry.sections.empty()) {
        add(entry.extent, entry.size);
    }
    for (const FileSection& s : entry.sections) {
        add(s.block, s.size);
    }
    return ranges;
}

// A sector to write, and the disc file whose rebuilt bytes it carries.
struct OwnedWrite {
    SectorWrite write;
    // The logical block before layout.shift is added, so that it can be compared with the ranges
    // of blocks_of.
    std::uint64_t block;
    std::string file;
};

} // namespace

// Works in two passes: the first collects a patched sector for each block that differs, the second
// settles sectors that more than one file uses. Sectors are appended to `writes` during the second
// pass, so after false the list may be partly filled and must not be used.
bool rewritten_sectors(RebuildImage& image, std::span<const FileChange> files,
                       std::vector<SectorWrite>& writes, std::string& error,
                       const SectorFault& fault) {
    const SectorLayout& layout = image.layout;
    std::vector<OwnedWrite> owned;
    for (const FileChange& change : files) {
        const std::optional<std::size_t> index = entry_of(image.root, change.file);
        if (!index || image.root.entries[*index].directory) {
            error = image.sectors_file + ": " + change.file + " is not in the root";
            return false;
        }
        const RootEntry& entry = image.root.entries[*index];
        // The rebuilt part is what the runs read: the whole file, or its start.
        if (change.rebuilt.size() != change.original.size() ||
            change.original.size() > entry.size) {
            error = image.sectors_file + " (" + change.file + "): the file is " +
                    std::to_string(entry.size) + " bytes, read as " +
                    std::to_string(change.original.size());
            return false;
        }
        const std::uint64_t part = change.original.size();
        for (std::uint64_t at = 0; at < part;) {
            const std::optional<FilePlace> place = place_of(entry, at);
            if (!place) {
                error = image.sectors_file + " (" + change.file +
                        "): the file is shorter than its entry says";
                return false;
            }
            // A step ends at the nearest of three ends: the block, what place_of has left, or the
            // rebuilt part. With 2,048-byte blocks, a part of 5,000 bytes in one run takes steps
            // of 2,048, 2,048 and 904, so no step reaches into a second sector.
            const auto n = static_cast<std::size_t>(
                std::min<std::uint64_t>({iso_block_bytes - place->skip, place->left, part - at}));
            const bool same =
                std::memcmp(change.original.data() + at, change.rebuilt.data() + at, n) == 0;
            // Signed, because layout.shift may bring a low block below the image's first sector;
            // that is tested below before the offset is used for a read.
            const std::int64_t sector = static_cast<std::int64_t>(place->block) + layout.shift;
            const std::uint64_t from = at;
            // Moved on before the test for unchanged bytes, or an unchanged block would be visited
            // for ever; `from` keeps where this step began.
            at += n;
            if (same) {
                continue;
            }
            SectorWrite write;
            write.bytes.resize(layout.sector_bytes);
            const std::uint64_t offset = static_cast<std::uint64_t>(sector) * layout.sector_bytes;
            // The whole sector is read first, so that its header and the user data outside this
            // step are written back as they were.
            if (sector < 0 || !image.bytes->read_at(offset, write.bytes)) {
                error = image.sectors_file + " (" + change.file +
                        "): a sector of the file lies outside the image";
                return false;
            }
            std::memcpy(write.bytes.data() + layout.data_offset + place->skip,
                        change.rebuilt.data() + from, n);
            // The codes are computed over the user data, so this has to follow the copy above.
            encode_sector(write.bytes, layout.data_offset);
            write.offset = image.base + offset;
            // Called after the encoding, so that damage done here is not covered by fresh codes.
            if (fault) {
                fault(write);
            }
            owned.push_back(OwnedWrite{std::move(write), place->block, change.file});
        }
    }
    // Sorting puts writes to one sector next to each other, which the sharing pass needs. Being
    // stable, it keeps equal offsets in the order of `files`, so messages name the files in that
    // order.
    std::stable_sort(owned.begin(), owned.end(), [](const OwnedWrite& a, const OwnedWrite& b) {
        return a.write.offset < b.write.offset;
    });
    // A sector two rebuilt files share must be written alike by both; one
    // that a file not rebuilt shares would change that file too.
    const std::string image_name = image.sectors_file;
    std::vector<bool> rebuilt(image.root.entries.size(), false);
    for (const FileChange& f : files) {
        // Each name was found in the first pass, so the result can be dereferenced without a test.
        rebuilt[*entry_of(image.root, f.file)] = true;
    }
    struct Taken {
        std::uint64_t first;
        std::uint64_t last;
        std::size_t entry;
    };
    std::vector<Taken> others;
    for (std::size_t e = 0; e < image.root.entries.size(); ++e) {
        if (!rebuilt[e] && !image.root.entries[e].directory) {
            for (const auto& [first, last] : blocks_of(image.root.entries[e])) {
                others.push_back(Taken{first, last, e});
            }
        }
    }
    for (std::size_t i = 0; i < owned.size(); ++i) {
        std::size_t j = i + 1;
        // Finds the run [i, j) of writes to one sector. All must equal the first, codes included;
        // then one is kept.
        while (j < owned.size() && owned[j].write.offset == owned[i].write.offset) {
            if (owned[j].write.bytes != owned[i].write.bytes) {
                error = image_name + ": " + owned[i].file + " and " + owned[j].file +
                        " share sectors of the image (logical block " +
                        std::to_string(owned[i].block) +
                        ") but are edited differently; edit both alike, so that their "
                        "pictures agree";
                return false;
            }
            ++j;
        }
        for (const Taken& t : others) {
            // `last` is one past the file's final block, hence the strict comparison.
            if (owned[i].block >= t.first && owned[i].block < t.last) {
                const std::string other(without_version(image.root.names[t.entry]));
                error = image_name + ": " + owned[i].file + " and " + other +
                        " share sectors of the image (logical block " +
                        std::to_string(owned[i].block) + "): the edit of " + owned[i].file +
                        " would change " + other + " too, which is not edited; edit both alike";
                return false;
            }
        }
        writes.push_back(std::move(owned[i].write));
        // The loop's own ++i then lands on j: if writes 3 and 4 share a sector, j is 5, i becomes
        // 4 and the next turn starts at 5.
        i = j - 1;
    }
    return true;
}

namespace {

// The image as the sector writes would leave it, read in memory.
class PatchedImageBytes final : public ByteSource {
  public:
    PatchedImageBytes(ByteSource& image, std::span<const SectorWrite> writes, std::uint64_t base)
        : image_(image), writes_(writes), base_(base) {}

    bool read_at(std::uint64_t offset, std::span<std::uint8_t> dst) override {
        // The image is read first and the writes laid over it; the other way round the old bytes
        // would cover them.
        if (!image_.read_at(offset, dst)) {
            return false;
        }
        patch(offset, dst);
        return true;
    }
    std::int64_t read_head(std::span<std::uint8_t> dst) override {
        const std::int64_t got = image_.read_head(dst);
        // A head may come back shorter than asked, so only the bytes received are patched; zero
        // and negative results pass through.
        if (got > 0) {
            patch(0, dst.first(static_cast<std::size_t>(got)));
        }
        return got;
    }

  private:
    void patch(std::uint64_t offset, std::span<std::uint8_t> dst) const {
        // Callers count from the first sector, the writes from the start of the file; base_ brings
        // the two together.
        const std::uint64_t from = base_ + offset;
        const std::uint64_t to = from + dst.size();
        // Writes are in order of offset and as long as a sector each.
        auto w = std::lower_bound(writes_.begin(), writes_.end(), from,
                                  [](const SectorWrite& write, std::uint64_t at) {
                                      return write.offset + write.bytes.size() <= at;
                                  });
        // The search above gave the first write that ends after `from`. For a write of 2,352 bytes
        // at 2,352 and a read from 4,000, that write ends at 4,704 and is copied from its byte
        // 1,648 on.
        for (; w != writes_.end() && w->offset < to; ++w) {
            const std::uint64_t a = std::max(from, w->offset);
            const std::uint64_t b = std::min(to, w->offset + w->bytes.size());
            if (a < b) {
                std::memcpy(dst.data() + (a - from), w->bytes.data() + (a - w->offset),
                            static_cast<std::size_t>(b - a));
            }
        }
    }

    ByteSource& image_;
    std::span<const SectorWrite> writes_;
    std::uint64_t base_; // where the image's sectors begin in the file
};

} // namespace

bool check_rebuilt_image(const RebuildImage& image, std::span<const SectorWrite> writes,
                         const RebuildPlan& plan, std::string& error) {
    std::string why;
    // The source reads through image.bytes and `writes` without a copy of the sectors, so both
    // must stay alive and unchanged until the check is done.
    std::unique_ptr<DiscSource> rebuilt =
        open_iso_image(std::make_unique<PatchedImageBytes>(*image.bytes, writes, image.base),
                       image.sectors_file, why, nullptr, nullptr);
    if (!rebuilt) {
        error = "the rebuilt image would not be read again: " + why;
        return false;
    }
    return check_rebuild(*rebuilt, plan.expected, error);
}

bool write_rebuilt_image(const RebuildImage& image, std::span<const SectorWrite> writes,
                         PendingFile& file, const std::string& shown, std::string& error) {
    std::vector<std::uint8_t> chunk(copy_chunk);
    std::uint64_t position = 0;
    // The first write not yet wholly copied out. It only moves forward, so the list is gone
    // through once, which needs it in order of offset.
    std::size_t next = 0;
    // A file that is not open skips the loop and is reported below like a failed write.
    bool ok = file.is_open();
    while (ok) {
        std::int64_t got = -1;
        if (auto* host_file = dynamic_cast<HostFile*>(image.file.get())) {
            got = host_file->read_from(position, chunk);
        } else {
            // Here the end is found from image.file_size: `left` falls to 0, the part becomes
            // empty and n is 0, which ends the loop.
            const std::uint64_t left = image.file_size > position ? image.file_size - position : 0;
            const std::span<std::uint8_t> part(
                chunk.data(),
                static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size())));
            got = image.file->read_at(position, part) ? static_cast<std::int64_t>(part.size()) : -1;
        }
        if (got < 0) {
            error = image.sectors_file + ": read error";
            return false;
        }
        const auto n = static_cast<std::size_t>(got);
        if (n == 0) {
            break;
        }
        // Sectors that begin before this chunk's end: a sector may straddle two.
        for (std::size_t w = next; w < writes.size() && writes[w].offset < position + n; ++w) {
            const SectorWrite& write = writes[w];
            // A sector at 1,046,640 puts 1,936 bytes into the first chunk of 1,048,576 and its
            // other 416 at the start of the second.
            const std::uint64_t from = std::max(write.offset, position);
            const std::uint64_t to = std::min(write.offset + write.bytes.size(), position + n);
            if (from < to) {
                std::memcpy(chunk.data() + (from - position),
                            write.bytes.data() + (from - write.offset),
                            static_cast<std::size_t>(to - from));
            }
        }
        // Only writes that end within this chunk are passed; one that straddles the end stays for
        // the next turn.
        while (next < writes.size() &&
               writes[next].offset + writes[next].bytes.size() <= position + n) {
            ++next;
        }
        ok = file.write(chunk.data(), n);
        position += n;
    }
    if (!ok) {
        error = shown + ": " + english_reason(file.error() != 0 ? file.error() : EIO);
        return false;
    }
    return true;
}

std::string rebuilt_cue_sheet(const RebuildImage& image, const std::string& cue,
                              const std::string& bin, DiscHost& host) {
    // The sheet byte for byte (its byte-order mark, line ends and every
    // other line), each FILE line's name alone replaced, as the reader reads it.
    const std::string& old = image.cue_text;
    std::string text;
    std::size_t copied = 0;
    bool first = true;
    const std::string folder = folder_of(absolute_path(cue));
    for (const CueLine& line : cue_lines(old)) {
        const std::optional<CueFileName> file =
            cue_file_name(std::string_view(old).substr(line.begin, line.end - line.begin));
        if (!file) {
            continue;
        }
        std::string shown;
        if (first) {
            shown = name_of(bin);
            first = false;
        } else {
            // The old name is resolved from the old sheet's place and then expressed from the new
            // sheet's folder, so that it still reaches the same file when the folders differ.
            shown = relative_path(image_of_cue_sheet(host, image.cue_sheet, file->name), folder);
        }
        // Copies what lies between the last replaced name and this one. Positions in `file` count
        // from the line's start, so line.begin is added. The new name is put in quotes even if the
        // old one had none.
        text.append(old, copied, line.begin + file->begin - copied);
        text += "\"" + shown + "\"";
        copied = line.begin + file->end;
    }
    // The rest after the last name; a sheet without FILE lines is returned unchanged.
    text.append(old, copied, std::string::npos);
    return text;
}

bool check_rebuilt_cue_sheet(const RebuildImage& image, const std::string& text,
                             const std::string& cue, const std::string& bin, std::string& error,
                             DiscHost& host) {
    CueSheet before;
    CueSheet after;
    std::string why;
    if (!parse_cue_sheet(image.cue_text, before, why) || !parse_cue_sheet(text, after, why)) {
        error = cue + ": the new cue sheet would not be read again: " + why;
        return false;
    }
    // Resolved from where the new sheet will lie, and both sides made absolute, so that a relative
    // and a full path to one file compare equal.
    const std::string named = absolute_path(image_of_cue_sheet(host, cue, after.file));
    if (named != absolute_path(bin)) {
        error = cue + ": the new cue sheet would name " + named + ", not " + bin;
        return false;
    }
    if (after.index_sectors != before.index_sectors || after.mode != before.mode) {
        error = cue + ": the new cue sheet would put the data track elsewhere";
        return false;
    }
    return true;
}

// Gives a bare status and no text, and leaves the test of image.regular to the caller. Running out
// of memory becomes ERR_MEMORY; since the function is noexcept, another exception would end the
// program.
std::int32_t rebuild_patch(const RebuildImage& image, std::span<const SectorWrite> writes,
                           DeltaOut& out) noexcept {
    try {
        std::vector<DeltaChange> changes;
        changes.reserve(writes.size());
        for (const SectorWrite& write : writes) {
            changes.push_back(DeltaChange{write.offset, write.bytes});
        }
        return write_vcdiff(image.file_size, changes, out);
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY;
    }
}

bool open_rebuild_image(DiscHost& host, const std::string& path, RebuildImage& image,
                        std::string& error) {
    DiscKind kind;
    // The source is only needed to show that the image opens and is dropped on return; what lasts
    // is what open_disc put into `image`.
    const std::unique_ptr<DiscSource> source = open_disc(host, path, error, kind, &image);
    if (!source) {
        return false;
    }
    // A folder can open well as a disc, but it has no sectors to rewrite.
    if (!image.bytes) {
        error = path + ": a folder, not a disc image";
        return false;
    }
    return true;
}

bool write_rebuild_patch(const RebuildImage& image, std::span<const SectorWrite> writes,
                         PendingFile& patch, const std::string& shown, std::string& error) {
    if (!image.regular) {
        error = image.sectors_file + ": a patch is made against an image file, not a device";
        return false;
    }
    std::vector<DeltaChange> changes;
    changes.reserve(writes.size());
    for (const SectorWrite& write : writes) {
        changes.push_back(DeltaChange{write.offset, write.bytes});
    }
    const std::int32_t status = write_vcdiff(image.file_size, changes, patch);
    if (status != 0) {
        // The system's reason is added only when the write itself failed and the file recorded an
        // error; other statuses have none to quote.
        error = shown + ": the patch cannot be written" +
                (status == ERR_WRITE && patch.error() != 0
                     ? std::string(" (") + english_reason(patch.error()) + ")"
                     : std::string());
        return false;
    }
    return true;
}

} // namespace veltharion
