/*
 * Plans how edited pictures go back into a disc's files, and writes nothing to the disc. The staff
 * extraction is run again to learn which file and offset each screen's stream has; pictures are
 * matched to those screens by name, recoded into the stored colour words and compressed to exactly
 * the old stream's length, so nothing else in the file moves. The title goes last and is changed
 * in place. Faults are gathered rather than ending the work at the first, and a single one empties
 * the plan. Without options.fit, streams are only measured and no file contents or expected
 * pictures are kept.
 */
#include "rebuild.h"

#include "compress.h"
#include "file_set.h"
#include "folder_listing.h"
#include "host_file.h"
#include "host_path.h"
#include "image.h"
#include "prs.h"
#include "rebuild_check.h"
#include "run_context.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <optional>

namespace veltharion {
namespace {

// What read_rest asks for at a time: 1,048,576 bytes.
constexpr std::uint32_t chunk_bytes = 1u << 20;

// Records where the staff run finds its screens.
class ScreenRecorder final : public RunObserver {
  public:
    // Holds a reference, so the vector must outlive the recorder. Slots are appended to whatever
    // it already has.
    explicit ScreenRecorder(std::vector<ScreenSlot>& slots) : slots_(slots) {}

    // Remembers the name for the stream calls that follow, which do not name their file. An
    // exception leaving a noexcept function would end the program, so a failed allocation is only
    // flagged here and find_screens reports it after the run.
    void file_loaded(const char* name, std::int32_t /*result*/) noexcept override {
        try {
            file_ = name != nullptr ? name : "";
        } catch (const std::bad_alloc&) {
            failed_ = true;
        }
    }
    // Keeps only streams that are screens and have a picture name; each is filed under the name
    // from the latest file_loaded call.
    void stream(std::uint32_t offset, std::uint32_t length, std::uint32_t /*size*/, StreamUse use,
                const char* picture) noexcept override {
        if (use != StreamUse::screen || picture == nullptr) {
            return;
        }
        try {
            slots_.push_back(ScreenSlot{file_, picture, offset, length});
        } catch (const std::bad_alloc&) {
            failed_ = true;
        }
    }
    [[nodiscard]] bool failed() const { return failed_; }

  private:
    std::vector<ScreenSlot>& slots_;
    std::string file_;
    bool failed_ = false;
};

// Takes the run's pictures and keeps none.
class NoPictures final : public PictureSink {
  public:
    // Gives the picture's own name as its file and returns 0, so the run carries on as if the
    // picture had been stored.
    std::int32_t put(const Picture& picture, std::string& file) noexcept override {
        try {
            file.assign(picture.name);
        } catch (const std::bad_alloc&) {
            return ERR_MEMORY;
        }
        return 0;
    }
};

// Blue, green and red of pixel i, whatever the picture's depth.
const std::uint8_t* pixel_colour(const PictureIn& picture, std::size_t i) {
    // Palette entries are 4 bytes apart and indexed pixels take one byte: a pixel of value 5 has
    // its colour at palette byte 20. Otherwise pixels are 3 bytes each, so pixel 5 starts at byte
    // 15.
    if (picture.indexed()) {
        return picture.palette.data() + 4 * std::size_t{picture.pixels[i]};
    }
    return picture.pixels.data() + 3 * i;
}

std::string upper(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned char because std::toupper is undefined for negative values, which
    // a plain char above 127 may be.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// The files of the pictures folder, each matched to the picture of the
// disc it is named for ("staffa_d1.PNG" is STAFFA_D1.BMP's), in any case.
struct PictureFiles {
    // A list for each picture, not one entry, so that two files for the same picture are noticed
    // and refused.
    std::map<std::string, std::vector<std::string>> by_picture; // "STAFFA_D1.BMP" -> entries
};

// Sorts the folder's entries into three outcomes: matched to a picture, passed over with a note,
// or, where several claim one picture, an error. Notes leave the plan valid; errors make
// plan_rebuild fail.
PictureFiles match_pictures(EditedPictures& folder, const std::vector<std::string>& wanted,
                            std::vector<std::string>& passed_over,
                            std::vector<std::string>& errors) {
    PictureFiles found;
    std::vector<std::string> names;
    if (!folder.list(names)) {
        errors.push_back(folder.path("") + ": the folder cannot be listed");
        return found;
    }
    // Makes the notes and the lists of duplicates come out in the same order however the folder
    // was listed.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder.path(name);
        // The last dot splits the name, so "a.b.png" has the stem "A.B". Without a dot, substr(0,
        // npos) takes the whole name and the ending is empty.
        const std::size_t dot = name.rfind('.');
        const std::string stem = upper(name.substr(0, dot));
        const std::string ending = dot == std::string::npos ? "" : upper(name.substr(dot));
        const std::string picture = stem + ".BMP";
        const bool known = std::find(wanted.begin(), wanted.end(), picture) != wanted.end();
        const bool folder_entry = folder.is_folder(name);
        // Only the name is tested here. A folder called STAFFA_D1.BMP is matched too, and it is
        // left to the later read to refuse it.
        if (known && (ending == ".BMP" || ending == ".PNG")) {
            found.by_picture[picture].push_back(name);
        } else if (known && !folder_entry) {
            passed_over.push_back(path + ": only .bmp and .png files are put back (save it as " +
                                  stem + ".png)");
        } else {
            passed_over.push_back(
                path + (folder_entry ? ": a folder" : ": no picture of the disc has this name"));
        }
    }
    // Duplicates stay in the map after the error; picture_of in plan_rebuild returns nothing for
    // them, so neither file is used.
    for (const auto& [picture, files] : found.by_picture) {
        if (files.size() > 1) {
            std::string all;
            for (const std::string& f : files) {
                all += (all.empty() ? "" : ", ") + f;
            }
            errors.push_back(folder.path("") + ": " + all + " are all " + picture +
                             "; keep only the one to use");
        }
    }
    return found;
}

// The edited title, when there is one, into TITLE.PRG.
void plan_title(DiscSource& disc, MessageSink& messages, EditedPictures& pictures,
                const std::string& name, const RebuildOptions& options, RebuildPlan& plan,
                std::vector<std::string>& errors) {
    static constexpr const char* file = "TITLE.PRG";
    const std::string shown = pictures.path(name);
    PictureIn picture;
    std::string why;
    if (!pictures.read(name, picture, why)) {
        errors.push_back(why);
        return;
    }
    FileChange change;
    change.file = file;
    if (!read_disc_file(disc, file, change.original, why)) {
        errors.push_back(why);
        return;
    }
    // Starts as a full copy, so bytes the title does not touch stay as they are on the disc, while
    // `original` remains for reading and comparing.
    change.rebuilt = change.original;
    // The title run's own reading of the file, told to keep no picture.
    TitleLayout layout;
    // locate_title gets only a bare pointer to this table, so it must have its full size
    // beforehand.
    std::vector<std::uint16_t> table(title_entries);
    NoPictures none;
    RunObserver quiet;
    const RunContext context{disc, none, messages, quiet};
    const auto n = static_cast<std::uint32_t>(change.original.size());
    if (locate_title(context, change.original.data(), n, table.data(), layout) != 0) {
        errors.push_back(shown + ": the title cannot be found in " + disc.describe(file));
        return;
    }
    TitleChange title;
    CapturedPicture expected;
    std::vector<std::string> faults;
    if (title_from_picture(picture, layout, table, change.original, change.rebuilt, options.nearest,
                           title, expected, faults) != 0) {
        for (const std::string& f : faults) {
            errors.push_back(shown + ": " + f);
        }
        return;
    }
    // Noted before the test for changed bytes, so the plan carries it even when the title turns
    // out to need no rewriting.
    if (title.nearest != 0) {
        plan.nearest = title.nearest;
        plan.nearest_in = shown;
    }
    // Nothing to rewrite: no title change, no file and no new expected picture are recorded.
    if (title.bytes == 0) {
        return;
    }
    title.file = file;
    title.picture = name;
    plan.titles.push_back(title);
    // The expected pictures must describe the disc after the rebuild, so the title as it was gives
    // way to the new one. The list is empty without options.fit, and the loop then does nothing.
    for (CapturedPicture& p : plan.expected.pictures) {
        if (p.name == expected.name) {
            p = expected;
        }
    }
    if (options.fit) {
        if (options.fault != nullptr && options.fault->file) {
            options.fault->file(change);
        }
        plan.files.push_back(std::move(change));
    }
}

} // namespace

// Runs the staff extraction with a recorder as its observer. The pictures are kept only when
// `captured` is given; otherwise they are dropped as they come.
std::int32_t find_screens(DiscSource& disc, MessageSink& messages, std::vector<ScreenSlot>& slots,
                          std::vector<CapturedPicture>* captured) {
    ScreenRecorder recorder(slots);
    NoPictures none;
    CapturingSink keep;
    // The cast gives both arms a common type: the two sinks are unrelated classes, and the
    // conditional would not compile without it.
    PictureSink& pictures = captured != nullptr ? static_cast<PictureSink&>(keep) : none;
    const RunContext context{disc, pictures, messages, recorder};
    const std::int32_t status = extract_staff(context);
    // Comes before the run's own status, since a run that succeeded may still have left slots out,
    // and those screens would be missed without a word. `captured` is untouched on this path.
    if (recorder.failed()) {
        return errormes(messages, ERR_MEMORY, "find_screens");
    }
    // Handed over whatever the status, so a failed run can leave some pictures here.
    if (captured != nullptr) {
        *captured = std::move(keep.pictures);
    }
    return status;
}

// Builds the new stored screen from the picture and the old screen. Both spans must be
// screen_bytes long and must not overlap, because the old one is copied with memcpy. On ERR_ARG
// `screen` is not written.
std::int32_t screen_from_picture(const PictureIn& picture, std::span<const std::uint8_t> original,
                                 std::span<std::uint8_t> screen, std::string& error) {
    if (picture.width != visible_width || picture.height != visible_height) {
        error = "is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                " pixels, not " + std::to_string(visible_width) + " x " +
                std::to_string(visible_height);
        return ERR_ARG;
    }
    if (original.size() != screen_bytes || screen.size() != screen_bytes) {
        error = "the screen is not a full screen";
        return ERR_ARG;
    }
    // The loops below overwrite only the visible area; anything stored outside it keeps its old
    // bytes through this copy.
    std::memcpy(screen.data(), original.data(), screen_bytes);
    for (std::uint32_t y = 0; y < visible_height; ++y) {
        for (std::uint32_t x = 0; x < visible_width; ++x) {
            const std::uint8_t* bgr = pixel_colour(picture, std::size_t{y} * visible_width + x);
            // Rows are screen_width words apart in the stored screen but visible_width pixels
            // apart in the picture, so the two indexes differ from the second row on if the widths
            // do.
            std::uint8_t* stored = screen.data() + 2 * (std::size_t{y} * screen_width + x);
            // Words are stored high byte first. Of the old word only the high byte is passed on:
            // stored bytes 9A BC give 0x9A00. A result of 0x1234 is put back as 12 34.
            const std::uint16_t word =
                encode_colour_word(bgr, static_cast<std::uint16_t>(stored[0] << 8));
            stored[0] = static_cast<std::uint8_t>(word >> 8);
            stored[1] = static_cast<std::uint8_t>(word);
        }
    }
    return 0;
}

// Encodes each pixel and decodes it again, so the result has the colours an extraction would give
// back, with any precision the stored word cannot hold already lost. Compare the picture itself
// and such pixels would differ.
CapturedPicture screen_as_extracted(const PictureIn& picture, const std::string& name) {
    CapturedPicture p{name, picture.width, picture.height, 24, {}, {}};
    const std::size_t count = std::size_t{picture.width} * picture.height;
    p.pixels.resize(3 * count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t bgr0[4];
        static_cast<void>(dec_ss_color(encode_colour_word(pixel_colour(picture, i), 0), bgr0));
        std::memcpy(p.pixels.data() + 3 * i, bgr0, 3);
    }
    return p;
}

// Asks for the file from offset 0 in a single read, up to a limit that depends on whether it is
// TITLE.PRG. On failure `bytes` is left empty and `error` is set.
bool read_disc_file(DiscSource& disc, const std::string& name, std::vector<std::uint8_t>& bytes,
                    std::string& error) {
    const std::uint32_t limit = name == "TITLE.PRG" ? title_file_limit : staff_file_limit;
    bytes.resize(limit);
    const DiscRead got = disc.read(name, bytes.data(), limit, 0);
    if (got.status != DiscStatus::ok) {
        bytes.clear();
        error = disc.describe(name) +
                (got.status == DiscStatus::not_found ? ": not found" : ": read error");
        return false;
    }
    // The buffer was made as large as the limit; cut it to what was read, since its size serves as
    // the file's length from here on.
    bytes.resize(got.count);
    bytes.shrink_to_fit();
    return true;
}

// Passes the file from `offset` to its end to `take`, piece by piece. The span is good only during
// the call, as the next read reuses the buffer. When `take` returns false, so does this, with
// `error` left as it was.
bool read_rest(DiscSource& disc, const std::string& name, std::uint64_t offset,
               const std::function<bool(std::span<const std::uint8_t>)>& take, std::string& error) {
    std::vector<std::uint8_t> chunk(chunk_bytes);
    for (;;) {
        const DiscRead got = disc.read(name, chunk.data(), chunk_bytes, offset);
        if (got.status != DiscStatus::ok) {
            error = disc.describe(name) + ": read error";
            return false;
        }
        // Only an empty read marks the end; a short one does not. A rest of 1,048,581 bytes may
        // come as 1,048,576, then 5, then 0.
        if (got.count == 0) {
            return true;
        }
        if (!take(std::span<const std::uint8_t>(chunk.data(), got.count))) {
            return false;
        }
        offset += got.count;
    }
}

std::int32_t plan_rebuild(DiscSource& disc, MessageSink& messages, const std::string& pictures,
                          const RebuildOptions& options, RebuildPlan& plan,
                          std::vector<std::string>& errors) {
    PictureFolder folder(pictures);
    return plan_rebuild(disc, messages, folder, options, plan, errors);
}

// Returns 0 with the plan filled, or -1. `errors` must be empty on entry, because anything in it
// at the end counts as a failure. If the staff run fails, this returns -1 at once, adds nothing to
// `errors` and leaves the run's status in plan.expected.staff.
std::int32_t plan_rebuild(DiscSource& disc, MessageSink& messages, EditedPictures& pictures,
                          const RebuildOptions& options, RebuildPlan& plan,
                          std::vector<std::string>& errors) {
    plan = RebuildPlan{};
    // The runs on the disc as it is: where the screens lie and, when the
    // files are to be written, every picture as it comes out now.
    std::vector<ScreenSlot> slots;
    std::vector<CapturedPicture>* captured = options.fit ? &plan.expected.pictures : nullptr;
    plan.expected.staff = find_screens(disc, messages, slots, captured);
    if (plan.expected.staff != 0) {
        return -1;
    }
    if (options.fit) {
        std::string failure;
        RunPictures title = run_pictures(disc, failure, false);
        plan.expected.title = title.title;
        for (CapturedPicture& p : title.pictures) {
            plan.expected.pictures.push_back(std::move(p));
        }
    }
    std::vector<std::string> wanted;
    wanted.reserve(slots.size() + 1);
    for (const ScreenSlot& slot : slots) {
        wanted.push_back(slot.picture);
    }
    // The title is not among the staff run's screens, so its name is added by hand.
    wanted.emplace_back("TITLE.BMP");
    const PictureFiles files = match_pictures(pictures, wanted, plan.passed_over, errors);
    std::size_t total = 0;
    for (const auto& [picture, paths] : files.by_picture) {
        total += paths.size() == 1 ? 1u : 0u;
    }
    // Gives the one entry for a picture, or nothing when there is none or several; the several
    // were already reported by match_pictures.
    const auto picture_of = [&](const std::string& name) -> std::optional<std::string> {
        const auto at = files.by_picture.find(name);
        if (at == files.by_picture.end() || at->second.size() != 1) {
            return std::nullopt;
        }
        return at->second.front();
    };
    std::size_t done = 0;
    // Reports the count before raising it, so the first call shows 0 of `total`.
    const auto tell = [&](const std::string& entry) {
        if (options.progress) {
            options.progress(pictures.path(entry), done, total);
        }
        ++done;
    };

    // One disc file at a time, in the runs' order: read once, its screens
    // put back, kept only when it changes and is to be written.
    std::vector<std::uint8_t> original(screen_bytes);
    std::vector<std::uint8_t> screen(screen_bytes);
    std::vector<std::uint8_t> stream;
    // Takes neighbouring slots of the same file as one group: files A, A, B give the slots 0..1,
    // then 2. Each group starts from the disc's bytes and makes its own FileChange, so a file's
    // slots must lie together for its changes to end up in one.
    for (std::size_t first = 0; first < slots.size();) {
        std::size_t last = first;
        while (last < slots.size() && slots[last].file == slots[first].file) {
            ++last;
        }
        FileChange change;
        bool loaded = false;
        for (std::size_t i = first; i < last; ++i) {
            const ScreenSlot& slot = slots[i];
            const std::optional<std::string> entry = picture_of(slot.picture);
            if (!entry) {
                continue;
            }
            tell(*entry);
            const std::string shown = pictures.path(*entry);
            PictureIn picture;
            std::string why;
            // Goes on to the next screen after a fault, so that one run reports as many as it can.
            if (!pictures.read(*entry, picture, why)) {
                errors.push_back(why);
                continue;
            }
            // The file is read only once a picture for it has been read, so files with no edits
            // cost nothing.
            if (!loaded) {
                change.file = slot.file;
                if (!read_disc_file(disc, slot.file, change.original, why)) {
                    errors.push_back(why);
                    // The remaining screens need the same file, so there is no point in trying
                    // them.
                    break;
                }
                change.rebuilt = change.original;
                loaded = true;
            }
            const std::vector<std::uint8_t>& bytes = change.original;
            std::uint32_t length = 0;
            std::uint32_t size = 0;
            // dec_prs tests nothing, so this must come first: it proves that the stream ends
            // inside the file and decodes to exactly screen_bytes, the size of `original`. The
            // offset is tested before check_prs is given a pointer made from it. The equal length
            // also ensures that the new stream will cover the old one exactly.
            if (slot.offset >= bytes.size() ||
                check_prs(bytes.data() + slot.offset, bytes.data() + bytes.size(), &length,
                          &size) != 0 ||
                length != slot.length || size != screen_bytes) {
                errors.push_back(disc.describe(slot.file) + ": the screen at offset " +
                                 std::to_string(slot.offset) +
                                 " reads differently the second time");
                continue;
            }
            static_cast<void>(dec_prs(bytes.data() + slot.offset, original.data()));
            if (screen_from_picture(picture, original, screen, why) != 0) {
                errors.push_back(shown + ": " + why);
                continue;
            }
            // Compares stored words, not picture colours, so an edit too slight to change any word
            // counts as no change.
            if (screen == original) {
                continue; // unchanged: the stream stays byte for byte
            }
            // Fitted at once, or only measured for the listing.
            std::size_t shortest = 0;
            const std::int32_t status =
                options.fit ? prs_compress_fit(screen.data(), screen.size(), slot.length, stream,
                                               &shortest, nullptr)
                            : prs_compress(screen.data(), screen.size(), stream);
            // prs_compress does not report a shortest length, so the size of its stream stands for
            // it.
            if (!options.fit) {
                shortest = stream.size();
            }
            if (status == ERR_MEMORY) {
                errors.push_back(shown + ": memory cannot be obtained to compress it");
                continue;
            }
            // Say the slot has 9,000 bytes. A shortest of 9,100 is refused here; 8,990 with a
            // failed status goes on to the next test, as the picture is small enough but no stream
            // of exactly 9,000 was found. A failure that measured nothing, shortest 0, is refused
            // here too.
            if (shortest > slot.length || (status != 0 && shortest == 0)) {
                errors.push_back(
                    shown + ": does not fit: its stream in " + disc.describe(slot.file) +
                    " at offset " + std::to_string(slot.offset) + " is " +
                    std::to_string(slot.length) + " bytes, the shortest for the picture " +
                    std::to_string(shortest));
                continue;
            }
            if (status != 0) {
                errors.push_back(shown + ": no stream of exactly " + std::to_string(slot.length) +
                                 " bytes holds it (the shortest is " + std::to_string(shortest) +
                                 "); change a few pixels and try again");
                continue;
            }
            // Recorded without options.fit as well, for the listing. There it shows only that the
            // stream is short enough, not that one of the exact length exists.
            plan.streams.push_back(
                StreamChange{slot.file, shown, slot.offset, slot.length, shortest});
            if (options.fit) {
                // The stream has exactly slot.length bytes, and the check above placed that range
                // inside the file, so this neither grows `rebuilt` nor touches its neighbours.
                std::copy(stream.begin(), stream.end(),
                          change.rebuilt.begin() + static_cast<std::ptrdiff_t>(slot.offset));
                const CapturedPicture as_taken = screen_as_extracted(picture, slot.picture);
                for (CapturedPicture& p : plan.expected.pictures) {
                    if (p.name == slot.picture) {
                        p = as_taken;
                    }
                }
            }
        }
        // Skips files whose screens were all unchanged or refused.
        if (options.fit && loaded && change.rebuilt != change.original) {
            if (options.fault != nullptr && options.fault->file) {
                options.fault->file(change);
            }
            plan.files.push_back(std::move(change));
        }
        first = last;
    }
    if (const std::optional<std::string> title = picture_of("TITLE.BMP")) {
        tell(*title);
        plan_title(disc, messages, pictures, *title, options, plan, errors);
    }
    if (!errors.empty()) {
        // Moved out first, because resetting the plan would lose the notes, which are still wanted
        // after a failure.
        const std::vector<std::string> notes = std::move(plan.passed_over);
        plan = RebuildPlan{};
        plan.passed_over = notes;
        return -1;
    }
    return 0;
}

PictureFolder::PictureFolder(std::string folder) : folder_(std::move(folder)) {}

bool PictureFolder::list(std::vector<std::string>& names) {
    return list_folder(folder_, names);
}

// Looks at the entry itself, so a link to a folder does not count as one.
bool PictureFolder::is_folder(const std::string& name) {
    return entry_facts(join_path(folder_, name)).kind == HostKind::folder;
}

// Read as the disc files are: a FIFO, a device or a folder in its place is
// refused, never waited on.
bool PictureFolder::read(const std::string& name, PictureIn& picture, std::string& error) {
    const std::string path = join_path(folder_, name);
    // entry_facts describes the link and host_facts what it leads to; together they tell a broken
    // link from a missing file and allow a clearer message.
    if (entry_facts(path).kind == HostKind::link && host_facts(path).kind == HostKind::missing) {
        error = path + ": a link to a file that is not there";
        return false;
    }
    return read_picture_file(path, picture, error) == 0;
}

std::string PictureFolder::path(const std::string& name) const {
    return name.empty() ? folder_ : join_path(folder_, name);
}

bool PictureSet::list(std::vector<std::string>& names) {
    names.clear();
    for (const FileSetEntry& e : files_.entries()) {
        names.push_back(e.name);
    }
    return true;
}

bool PictureSet::read(const std::string& name, PictureIn& out, std::string& error) {
    try {
        // Tested before the buffer is allocated, so an oversized file costs no memory. An unknown
        // size counts as 0 and passes, leaving the steps below to decide.
        const std::uint64_t size = files_.file_size(name).value_or(0);
        if (size > picture_in_max_file_bytes) {
            error = name + ": larger than " + std::to_string(picture_in_max_file_bytes >> 20) +
                    " MiB, past what a picture file is taken to be";
            return false;
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        const std::unique_ptr<ByteSource> file = files_.open_file(name, 0, nullptr);
        if (!file || !file->read_at(0, bytes)) {
            error = name + ": cannot be read";
            return false;
        }
        const std::int32_t status = read_picture(bytes, out, error);
        // Adds the file's name to the reader's message, except when memory ran out, which is not
        // the file's fault.
        if (status != 0 && status != ERR_MEMORY) {
            error = name + ": " + error;
        }
        return status == 0;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}

// An empty name stands for the whole set, as match_pictures uses it in its messages.
std::string PictureSet::path(const std::string& name) const {
    return name.empty() ? std::string("the edited pictures") : name;
}

std::vector<std::string> plan_lines(const RebuildPlan& plan) {
    std::vector<std::string> lines;
    for (const StreamChange& s : plan.streams) {
        // Room enough: a 32-bit offset has at most 8 hex digits, plus the closing zero. Offset
        // 4096 is shown as "4096 (0x1000)".
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(s.offset));
        lines.push_back(s.file + ": stream at offset " + std::to_string(s.offset) + " (0x" + hex +
                        "), " + std::to_string(s.length) + " bytes, shortest new " +
                        std::to_string(s.shortest) + " bytes, from " + s.picture);
    }
    for (const TitleChange& t : plan.titles) {
        lines.push_back(t.file + ": title from " + t.picture + ", " + std::to_string(t.colours) +
                        " palette entries and " + std::to_string(t.places) +
                        " character places changed, " + std::to_string(t.bytes) +
                        " bytes rewritten in place");
    }
    return lines;
}

} // namespace veltharion
