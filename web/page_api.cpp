// The page's C interface to the core: the same runs, disc opening and
// rebuild as the command line, over files the page holds (read through
// vx_js_read) and with results handed back through the vx_js_* calls of
// library.js. The page registers the disc's files in set 0 and edited
// pictures in set 1.
#include "apply_hint.h"
#include "command_output.h"
#include "command_texts.h"
#include "disc_image.h"
#include "file_set.h"
#include "host_path.h"
#include "picture_sink.h"
#include "rebuild.h"
#include "rebuild_check.h"
#include "rebuild_image.h"
#include "run_context.h"
#include "vcdiff.h"
#include "vcdiff_apply.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

extern "C" {
// Fills `size` bytes at `dst` from `offset` of file `index` of `set`; 1, or 0 on failure.
int vx_js_read(int set, int index, double offset, std::uint8_t* dst, std::uint32_t size);
// A finished picture: its file name and bytes, and its shape.
void vx_js_picture(const char* name, const std::uint8_t* bytes, std::uint32_t size,
                   std::uint32_t width, std::uint32_t height, std::uint32_t bpp);
// A line for the user: 0 an error line of a run, 1 a refusal of the whole
// job, 2 a line of what a rebuild would change or did, 3 a note.
void vx_js_line(int kind, const char* text);
// What was opened: "folder", "iso" or "raw", its words, the path opened.
void vx_js_disc(const char* token, const char* description, const char* path);
// A rebuild's output: "file" (a changed disc file of a folder), "sector"
// (a rewritten sector at `offset` of the image file), "patch", "cue".
void vx_js_output(const char* kind, const char* name, double offset, const std::uint8_t* bytes,
                  std::uint32_t size);
}

namespace veltharion {
namespace {

constexpr const char* program = "veltharion-extract";

class PageReader final : public FileSetReader {
  public:
    explicit PageReader(int set) : set_(set) {}
    bool read(std::size_t index, std::uint64_t offset, std::span<std::uint8_t> dst) override {
        return vx_js_read(set_, static_cast<int>(index), static_cast<double>(offset), dst.data(),
                          static_cast<std::uint32_t>(dst.size())) == 1;
    }

  private:
    int set_;
};

struct PageFiles {
    std::vector<FileSetEntry> entries;
    std::string folder;
};

PageFiles sets[2];
PageReader readers[2] = {PageReader(0), PageReader(1)};

// Error lines as the runs write them, a piece at a time; each whole line
// goes to the page.
class PageMessages final : public MessageSink {
  public:
    explicit PageMessages(MessageStyle style) : MessageSink(style) {}
    void error_text(std::int32_t /*code*/, std::string_view bytes) noexcept override {
        try {
            line_.append(bytes);
            if (!line_.empty() && line_.back() == '\n') {
                line_.pop_back();
                vx_js_line(0, line_.c_str());
                line_.clear();
            }
        } catch (const std::bad_alloc&) {
            line_.clear();
        }
    }

  private:
    std::string line_;
};

int refuse(const std::string& message) {
    vx_js_line(1, (std::string(program) + ": " + message).c_str());
    return 1;
}

// A line of the command line's own, without the line end its texts keep.
void say(const std::string& line) {
    vx_js_line(
        2, (!line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line).c_str());
}

MessageStyle page_style = {};

MessageStyle style_of(int japanese) {
    MessageStyle style;
    style.language = japanese != 0 ? MessageLanguage::japanese : MessageLanguage::english;
    style.encoding = MessageEncoding::utf8;
    style.detailed = true;
    return style;
}

// The disc of set 0, as the command line opens a path; null after a refusal.
std::unique_ptr<DiscSource> open_page_disc(FileSet& files, std::string& path, DiscKind& kind) {
    path = disc_path_of_set(files);
    std::string error;
    std::unique_ptr<DiscSource> disc = open_disc(files, path, error, kind, nullptr, page_style);
    if (!disc) {
        refuse(error);
        return nullptr;
    }
    const std::string shown = path != "." ? path : !sets[0].folder.empty() ? sets[0].folder : ".";
    if (!holds_disc_files(*disc)) {
        refuse(words(texts::no_disc_files, page_style, {shown}));
        return nullptr;
    }
    vx_js_disc(kind.token.c_str(), kind.description.c_str(), path.c_str());
    return disc;
}

int extract(int png, int japanese, int keep_going) {
    page_style = style_of(japanese);
    FileSet files(sets[0].entries, readers[0], sets[0].folder);
    std::string path;
    DiscKind kind;
    const std::unique_ptr<DiscSource> disc = open_page_disc(files, path, kind);
    if (!disc) {
        return 1;
    }
    MemorySink pictures(png != 0 ? PictureFormat::png : PictureFormat::bmp);
    PageMessages messages(style_of(japanese));
    const RunContext context{*disc, pictures, messages, no_observer(), keep_going != 0};
    const std::int32_t staff = extract_staff(context);
    const std::int32_t title = extract_title(context);
    for (MemorySink::File& file : pictures.files()) {
        vx_js_picture(file.name.c_str(), file.bytes.data(),
                      static_cast<std::uint32_t>(file.bytes.size()), file.width, file.height,
                      file.bpp);
        file.bytes = {};
    }
    return (staff | title) == 0 ? 0 : 1;
}

class PageDelta final : public DeltaOut {
  public:
    bool write(std::span<const std::uint8_t> bytes) noexcept override {
        try {
            bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    std::vector<std::uint8_t> bytes_;
};

void output(const char* kind, const std::string& name, std::uint64_t offset,
            std::span<const std::uint8_t> bytes) {
    vx_js_output(kind, name.c_str(), static_cast<double>(offset), bytes.data(),
                 static_cast<std::uint32_t>(bytes.size()));
}

// The stem of the rebuilt image's names: "sample.bin" gives "sample-rebuilt".
std::string rebuilt_stem(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + "-rebuilt";
}

// A note of the command line's (its standard error, not a failure).
void note(const std::string& line) {
    vx_js_line(3, (std::string(program) + ": " + line).c_str());
}

// A refusal of the self-check: what would not come back, and that nothing
// was handed out.
int refuse_rebuilt(const std::string& error) {
    refuse(error);
    return refuse(words(texts::nothing_written, page_style));
}

// As --rebuild does: the plan, its notes and refusals, --list's lines, then
// the self-check and the rebuilt files, or the image's sectors, its patch
// and cue sheet.
int rebuild(int list, int japanese, int nearest) {
    page_style = style_of(japanese);
    FileSet files(sets[0].entries, readers[0], sets[0].folder);
    FileSet edited(sets[1].entries, readers[1]);
    std::string path;
    DiscKind kind;
    const std::unique_ptr<DiscSource> disc = open_page_disc(files, path, kind);
    if (!disc) {
        return 1;
    }
    PageMessages messages(style_of(japanese));
    PictureSet pictures(edited);
    RebuildOptions options;
    options.fit = list == 0;
    options.nearest = nearest != 0;
    RebuildPlan plan;
    std::vector<std::string> errors;
    const std::int32_t planned = plan_rebuild(*disc, messages, pictures, options, plan, errors);
    for (const std::string& passed : plan.passed_over) {
        note(words(texts::passed_over_text, page_style, {passed}));
    }
    if (plan.nearest != 0) {
        note(words(texts::took_nearest, page_style,
                   {plan.nearest_in, std::to_string(plan.nearest)}));
    }
    for (const std::string& e : errors) {
        refuse(e);
    }
    if (planned != 0) {
        return refuse(words(texts::nothing_written, page_style));
    }
    if (plan.streams.empty() && plan.titles.empty()) {
        say(words(texts::nothing_would_change, page_style));
    }
    for (const std::string& line : plan_lines(plan)) {
        say(line);
    }
    if (list != 0) {
        return 0;
    }
    std::string error;
    if (kind.token == "folder") {
        if (!check_rebuilt_files(*disc, plan, error)) {
            return refuse_rebuilt(error);
        }
        // Every file the runs read, changed or as it is, as --out writes
        // the folder: the extraction takes it as a disc.
        for (const char* name : disc_file_names) {
            if (disc->read(name, nullptr, 0, 0).status == DiscStatus::not_found) {
                continue;
            }
            const FileChange* change = nullptr;
            for (const FileChange& c : plan.files) {
                change = c.file == name ? &c : change;
            }
            // Past what the runs read the file is as it was.
            std::vector<std::uint8_t> whole;
            if (change != nullptr) {
                whole = change->rebuilt;
            }
            if (!read_rest(
                    *disc, name, whole.size(),
                    [&](std::span<const std::uint8_t> piece) {
                        whole.insert(whole.end(), piece.begin(), piece.end());
                        return true;
                    },
                    error)) {
                return refuse(error);
            }
            const std::optional<std::string> entry = files.find_entry(".", name);
            output("file", entry.value_or(name), 0, whole);
        }
        if (plan.files.empty()) {
            say(words(texts::nothing_changed, page_style));
        }
        return 0;
    }
    RebuildImage image;
    if (!open_rebuild_image(files, path, image, error)) {
        return refuse(error);
    }
    std::vector<SectorWrite> writes;
    if (!rewritten_sectors(image, plan.files, writes, error)) {
        return refuse(error);
    }
    const std::string sectors = image.sectors_file;
    const std::string bin = rebuilt_stem(sectors) + extension_of(sectors);
    const std::string cue =
        image.cue_sheet.empty() ? std::string() : rebuilt_stem(image.cue_sheet) + ".cue";
    const std::string text =
        cue.empty() ? std::string() : rebuilt_cue_sheet(image, cue, bin, files);
    if (!check_rebuilt_image(image, writes, plan, error) ||
        (!cue.empty() && !check_rebuilt_cue_sheet(image, text, cue, bin, error, files))) {
        return refuse_rebuilt(error);
    }
    PageDelta delta;
    if (rebuild_patch(image, writes, delta) != 0) {
        return refuse(rebuilt_stem(sectors) + ".vcdiff: the patch cannot be made");
    }
    for (const SectorWrite& write : writes) {
        output("sector", sectors, write.offset, write.bytes);
    }
    output("patch", rebuilt_stem(sectors) + ".vcdiff", 0, delta.bytes_);
    if (!cue.empty()) {
        output("cue", cue, 0,
               std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    return 0;
}

// The patched image, handed to the page window by window.
class PageTarget final : public DeltaOut {
  public:
    explicit PageTarget(std::string name) : name_(std::move(name)) {}
    bool write(std::span<const std::uint8_t> bytes) noexcept override {
        try {
            output("patched", name_, offset_, bytes);
            offset_ += bytes.size();
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

  private:
    std::string name_;
    std::uint64_t offset_ = 0;
};

// The patched image's name: "sample.bin" gives "sample-patched.bin".
std::string patched_name(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0
               ? name + "-patched"
               : name.substr(0, dot) + "-patched" + name.substr(dot);
}

// Applies the patch of set 1 to the image of set 0, as --apply does.
int apply(int japanese) {
    page_style = style_of(japanese);
    if (sets[0].entries.size() != 1 || sets[1].entries.size() != 1) {
        return refuse("give one disc image and one patch");
    }
    FileSet images(sets[0].entries, readers[0]);
    FileSet patches(sets[1].entries, readers[1]);
    const FileSetEntry& image = sets[0].entries.front();
    const FileSetEntry& patch = sets[1].entries.front();
    std::string why;
    const std::unique_ptr<ByteSource> image_bytes = images.open_file(image.name, 0, &why);
    const std::unique_ptr<ByteSource> patch_bytes = patches.open_file(patch.name, 0, &why);
    if (!image_bytes || !patch_bytes) {
        return refuse(why);
    }
    const std::string out = patched_name(image.name);
    PageTarget target(out);
    const PatchResult result =
        apply_vcdiff(*image_bytes, image.size, *patch_bytes, patch.size, target);
    switch (result.status) {
    case PatchStatus::ok:
        break;
    case PatchStatus::wrong_source: {
        const std::string hint =
            cue_sheet_hint(*image_bytes, image.size, images, image.name, page_style);
        return refuse(!hint.empty() ? hint
                                    : words(texts::apply_wrong_image, page_style,
                                            {image.name, patch.name, result.message}));
    }
    case PatchStatus::memory:
        return refuse(words(texts::memory_text, page_style));
    default:
        return refuse(patch.name + ": " + result.message);
    }
    say(words(result.checksums ? texts::patched_checked : texts::patched, page_style,
              {out, std::to_string(result.target_bytes)}));
    return 0;
}

template <class Job> int guarded(Job&& job) {
    try {
        return job();
    } catch (const std::bad_alloc&) {
        return refuse(words(texts::memory_text, page_style));
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
}

} // namespace
} // namespace veltharion

extern "C" {

// Empties file set `set` (0: the disc, 1: edited pictures); `folder` names
// the disc's folder in messages ("" for none).
void vx_clear(int set, const char* folder) {
    auto& files = veltharion::sets[set == 0 ? 0 : 1];
    files.entries.clear();
    files.folder = folder != nullptr ? folder : "";
}

// Adds a file of `size` bytes named `name` to set `set`.
void vx_add_file(int set, const char* name, double size) {
    veltharion::sets[set == 0 ? 0 : 1].entries.push_back(
        veltharion::FileSetEntry{name, static_cast<std::uint64_t>(size)});
}

// Extracts every picture of the disc in set 0 (PNG when `png`, else BMP;
// messages in Japanese when `japanese`, else English): 0, or 1 when
// anything failed.
int vx_extract(int png, int japanese, int keep_going) {
    return veltharion::guarded([&] { return veltharion::extract(png, japanese, keep_going); });
}

// Puts the pictures of set 1 back into the disc of set 0 (`nearest`: as
// --nearest): with `list` only the changes are told, else the rebuilt files
// or sectors and the patch are handed out. 0, or 1 when anything failed
// (then nothing is handed out).
int vx_rebuild(int list, int japanese, int nearest) {
    return veltharion::guarded([&] { return veltharion::rebuild(list, japanese, nearest); });
}

// Applies the VCDIFF patch of set 1 to the disc image of set 0; the
// patched image is handed out as "patched" pieces. 0, or 1 on a refusal.
int vx_apply(int japanese) {
    return veltharion::guarded([&] { return veltharion::apply(japanese); });
}
}
