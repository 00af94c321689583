#include "rebuild_command.h"

#include "command_output.h"
#include "command_texts.h"
#include "disc_copy.h"
#include "disc_image.h"
#include "folder_disc.h"
#include "list_report.h"
#include "messages.h"
#include "pending_file.h"
#include "rebuild.h"
#include "rebuild_check.h"
#include "rebuild_image.h"
#include "run_context.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace veltharion {
namespace {

namespace fs = std::filesystem;

struct Request {
    std::string pictures;
    std::string disc;
    std::string out;
    std::string patch;
    bool list = false;
    bool nearest = false;
};

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
    return text;
}

// The run's error lines on standard error, each kept for the JSON as well.
class KeptMessages final : public MessageSink {
  public:
    explicit KeptMessages(const MessageStyle& style)
        : MessageSink(style), console_(stderr, style) {}
    void error_text(std::int32_t code, std::string_view bytes) noexcept override {
        console_.error_text(code, bytes);
        try {
            line_.append(bytes);
            if (!line_.empty() && line_.back() == '\n') {
                line_.pop_back();
                lines.push_back(std::move(line_));
                line_.clear();
            }
        } catch (const std::exception&) {
            // The console has the line; the JSON goes without it.
        }
    }
    std::vector<std::string> lines;

  private:
    StreamMessages console_;
    std::string line_;
};

// One rebuild: what it was asked, the style of its lines, and what it did
// (for --json).
struct Rebuild {
    struct Written {
        std::string file;
        const char* what; // "disc_file", "copied_disc_file", "image", "cue_sheet" or "patch"
        std::optional<std::size_t> sectors;
    };

    Request request;
    MessageStyle style;
    bool quiet = false; // no lines on standard output (also under --json)
    bool terse = false; // no notes or progress on standard error (--quiet, --json)
    DiscKind kind;
    std::unique_ptr<DiscSource> disc;
    RebuildPlan plan;
    std::vector<Written> written;
    std::vector<std::string> failures;

    // A failure, said on standard error and kept.
    int fail(const std::string& line) {
        failures.push_back(line);
        return veltharion::fail(style, line);
    }
    void say(const std::string& line) const {
        if (!quiet) {
            put(stdout, line, style);
        }
    }
    void wrote(const std::string& file, const char* what, std::optional<std::size_t> sectors,
               const std::string& line) {
        written.push_back({file, what, sectors});
        say(line);
    }
    // "PATH: the system's reason", for a file that failed.
    [[nodiscard]] std::string failed(const std::string& path, int error) const {
        return path + ": " + reason_text(error != 0 ? error : EIO, style);
    }

    void note(const std::string& line) const {
        if (!terse) {
            put(stderr, std::string(program_name) + ": " + line, style);
        }
    }
    void list_changes() const;
    int write_folder();
    int write_image();
    [[nodiscard]] std::function<void(const std::string&, std::size_t, std::size_t)>
    progress_lines() const;
    int run();
    [[nodiscard]] std::string json(int exit_status) const;
};

// The plan as --list tells it: like the extraction's report, English.
void Rebuild::list_changes() const {
    if (plan.streams.empty() && plan.titles.empty()) {
        say(words(texts::kNothingWouldChange, style));
    }
    for (const StreamChange& s : plan.streams) {
        say(s.file + ": stream at offset " + std::to_string(s.offset) + " (0x" + hex(s.offset) +
            "), " + std::to_string(s.length) + " bytes, shortest new " +
            std::to_string(s.shortest) + " bytes, from " + s.picture + "\n");
    }
    for (const TitleChange& t : plan.titles) {
        say(t.file + ": title from " + t.picture + ", " + std::to_string(t.colours) +
            " palette entries and " + std::to_string(t.places) + " character places changed, " +
            std::to_string(t.bytes) + " bytes rewritten in place\n");
    }
}

// The changed disc files into the folder `out`, under the names the disc
// folder gives them; all are written before any takes its name.
int Rebuild::write_folder() {
    std::string error;
    if (!check_rebuilt_files(*disc, plan, error)) {
        static_cast<void>(fail(error));
        return fail(words(texts::kNothingWritten, style));
    }
    std::error_code ec;
    fs::create_directories(request.out, ec);
    if (!fs::is_directory(request.out, ec)) {
        return fail(words(texts::kOutFolderNotMade, style, {request.out}));
    }
    if (fs::equivalent(request.out, request.disc, ec)) {
        return fail(words(texts::kOutIsTheDisc, style, {request.out}));
    }
    // Every file the runs read goes into the folder, changed or as it is,
    // so that the folder is a disc the extraction takes; the rest of the
    // disc stays behind. All are written before any takes its name.
    struct Output {
        std::string name; // on the disc
        std::string path;
        const FileChange* change; // null: copied as it is
        std::unique_ptr<PendingFile> file;
    };
    std::vector<Output> outputs;
    for (const char* name : disc_file_names) {
        if (disc->read(name, nullptr, 0, 0).status == DiscStatus::not_found) {
            continue;
        }
        const FileChange* change = nullptr;
        for (const FileChange& c : plan.files) {
            change = c.file == name ? &c : change;
        }
        const std::optional<fs::path> entry = find_in_folder(request.disc, name);
        const fs::path path = fs::path(request.out) / (entry ? entry->filename() : fs::path(name));
        outputs.push_back({name, path.string(), change, nullptr});
    }
    for (Output& o : outputs) {
        o.file = std::make_unique<PendingFile>(o.path);
        PendingFile& file = *o.file;
        if (!file.is_open()) {
            return fail(failed(o.path, file.error()));
        }
        if (o.change == nullptr) {
            const DiscCopy copy = copy_disc_file(*disc, o.name, file);
            if (copy.result != CopyResult::copied) {
                return fail(copy.result == CopyResult::write_failed
                                ? failed(o.path, copy.error)
                                : failed(disc->describe(o.name), copy.error));
            }
            continue;
        }
        if (!file.write(o.change->rebuilt.data(), o.change->rebuilt.size())) {
            return fail(failed(o.path, file.error()));
        }
        // Past what the runs read the file is copied as it is.
        bool copied = true;
        if (!read_rest(
                *disc, o.name, o.change->rebuilt.size(),
                [&](std::span<const std::uint8_t> piece) {
                    copied = file.write(piece.data(), piece.size());
                    return copied;
                },
                error)) {
            return fail(copied ? error : failed(o.path, file.error()));
        }
    }
    for (Output& o : outputs) {
        if (!o.file->commit()) {
            return fail(failed(o.path, o.file->error()));
        }
        if (o.change != nullptr) {
            wrote(o.path, "disc_file", std::nullopt, "rebuilt > " + o.path + "\n");
        } else {
            wrote(o.path, "copied_disc_file", std::nullopt, "copied > " + o.path + "\n");
        }
    }
    if (plan.files.empty()) {
        say(words(texts::kNothingChanged, style));
    }
    return exit_done;
}

int Rebuild::write_image() {
    RebuildImage image;
    std::string error;
    if (!open_rebuild_image(request.disc, image, error)) {
        return fail(error);
    }
    const fs::path out = request.out.empty() ? fs::path(request.patch) : fs::path(request.out);
    fs::path cue;
    if (!request.out.empty() && image.cue_path) {
        cue = out;
        cue.replace_extension(".cue");
    }
    if (is_input_of(image, out) || (!cue.empty() && is_input_of(image, cue))) {
        return fail(words(texts::kOutIsAnInput, style,
                          {request.out.empty() ? "--patch" : "--out", out.string()}));
    }
    std::vector<SectorWrite> writes;
    if (!rewritten_sectors(image, plan.files, writes, error)) {
        return fail(error);
    }
    // The self-check, of the image and of the new sheet, before anything is written.
    const std::string text = cue.empty() ? std::string() : rebuilt_cue_sheet(image, cue, out);
    if (!check_rebuilt_image(image, writes, plan, error) ||
        (!cue.empty() && !check_rebuilt_cue_sheet(image, text, cue, out, error))) {
        static_cast<void>(fail(error));
        return fail(words(texts::kNothingWritten, style));
    }
    if (!request.patch.empty()) {
        if (!write_rebuild_patch(image, writes, out, error)) {
            return fail(error);
        }
        wrote(out.string(), "patch", writes.size(),
              words(texts::kPatchWritten, style, {out.string(), std::to_string(writes.size())}));
        return exit_done;
    }
    if (!write_rebuilt_image(image, writes, out, error)) {
        return fail(error);
    }
    wrote(out.string(), "image", writes.size(),
          words(texts::kImageWritten, style, {out.string(), std::to_string(writes.size())}));
    if (!cue.empty()) {
        PendingFile sheet(cue.string());
        if (!sheet.is_open() || !sheet.write(text.data(), text.size()) || !sheet.commit()) {
            return fail(failed(cue.string(), sheet.error()));
        }
        wrote(cue.string(), "cue_sheet", std::nullopt, "rebuilt > " + cue.string() + "\n");
    }
    return exit_done;
}

// One line on standard error as each edited picture is put back, when that
// is a terminal: a rebuild takes a moment a screen.
std::function<void(const std::string&, std::size_t, std::size_t)> Rebuild::progress_lines() const {
#ifdef _WIN32
    const bool terminal = ::_isatty(2) != 0;
#else
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
#endif
    if (terse || !terminal) {
        return {};
    }
    const MessageStyle shown = style;
    return [shown](const std::string& picture, std::size_t done, std::size_t total) {
        // Piece by piece: g++ 12 at -O3 warns falsely on "[" + a temporary.
        std::string line(1, '[');
        line += std::to_string(done + 1);
        line += '/';
        line += std::to_string(total);
        line += "] ";
        line += picture;
        line += '\n';
        put(stderr, line, shown);
    };
}

int Rebuild::run() {
    std::error_code ec;
    if (!fs::is_directory(request.pictures, ec)) {
        return fail(words(texts::kNoPictureFolder, style, {request.pictures}));
    }
    std::string error;
    disc = open_disc(request.disc, error, kind);
    if (!disc) {
        return fail(error);
    }
    const bool folder = fs::is_directory(request.disc, ec);
    if (folder && !request.patch.empty()) {
        return fail(words(texts::kPatchOfAFolder, style, {request.patch}));
    }
    KeptMessages messages(style);
    std::vector<std::string> errors;
    RebuildOptions options;
    options.fit = !request.list;
    options.nearest = request.nearest;
    options.progress = progress_lines();
    const std::int32_t planned =
        plan_rebuild(*disc, messages, request.pictures, options, plan, errors);
    failures.insert(failures.end(), messages.lines.begin(), messages.lines.end());
    for (const std::string& passed : plan.passed_over) {
        note(words(texts::kPassedOver, style, {passed}) + "\n");
    }
    if (plan.nearest != 0) {
        note(words(texts::kTookNearest, style, {plan.nearest_in, std::to_string(plan.nearest)}) +
             "\n");
    }
    for (const std::string& e : errors) {
        static_cast<void>(fail(e));
    }
    if (planned != 0) {
        return fail(words(texts::kNothingWritten, style));
    }
    if (request.list) {
        list_changes();
        return exit_done;
    }
    return folder ? write_folder() : write_image();
}

std::string Rebuild::json(int exit_status) const {
    const auto path_or_null = [](const std::string& path) {
        return path.empty() ? std::string("null") : json_quoted(path);
    };
    std::string j = "{\n  \"version\": " + std::to_string(json_version) + ",\n  \"report\": \"" +
                    (request.list ? "rebuild_list" : "rebuild") + "\",\n" +
                    json_disc_fields(request.disc, kind);
    j += "  \"pictures\": " + json_quoted(request.pictures) + ",\n";
    j += "  \"out\": " + path_or_null(request.out) + ",\n";
    j += "  \"patch\": " + path_or_null(request.patch) + ",\n";
    j += "  \"streams\": [";
    for (std::size_t i = 0; i < plan.streams.size(); ++i) {
        const StreamChange& s = plan.streams[i];
        j += i == 0 ? "\n" : ",\n";
        j += "    {\"file\": " + json_quoted(s.file) + ", \"picture\": " + json_quoted(s.picture) +
             ", \"offset\": " + std::to_string(s.offset) +
             ", \"length\": " + std::to_string(s.length) +
             ", \"shortest\": " + std::to_string(s.shortest) + "}";
    }
    j += plan.streams.empty() ? "],\n" : "\n  ],\n";
    j += "  \"titles\": [";
    for (std::size_t i = 0; i < plan.titles.size(); ++i) {
        const TitleChange& t = plan.titles[i];
        j += i == 0 ? "\n" : ",\n";
        j += "    {\"file\": " + json_quoted(t.file) + ", \"picture\": " + json_quoted(t.picture) +
             ", \"colours\": " + std::to_string(t.colours) +
             ", \"places\": " + std::to_string(t.places) +
             ", \"bytes\": " + std::to_string(t.bytes) + "}";
    }
    j += plan.titles.empty() ? "],\n" : "\n  ],\n";
    j += "  \"files\": [";
    for (std::size_t i = 0; i < written.size(); ++i) {
        const Written& w = written[i];
        j += i == 0 ? "\n" : ",\n";
        j += "    {\"file\": " + json_quoted(w.file) + ", \"what\": \"" + w.what +
             "\", \"sectors\": " + (w.sectors ? std::to_string(*w.sectors) : "null") + "}";
    }
    j += written.empty() ? "],\n" : "\n  ],\n";
    j += "  \"passed_over\": [";
    for (std::size_t i = 0; i < plan.passed_over.size(); ++i) {
        j += (i == 0 ? "\n    " : ",\n    ") + json_quoted(plan.passed_over[i]);
    }
    j += plan.passed_over.empty() ? "],\n" : "\n  ],\n";
    j += "  \"nearest\": " + std::to_string(plan.nearest) + ",\n";
    j += "  \"failures\": [";
    for (std::size_t i = 0; i < failures.size(); ++i) {
        j += (i == 0 ? "\n    " : ",\n    ") + json_quoted(failures[i]);
    }
    j += failures.empty() ? "],\n" : "\n  ],\n";
    j += "  \"exit_status\": " + std::to_string(exit_status) + "\n}\n";
    return j;
}

} // namespace

int rebuild_command(const Options& options, const MessageStyle& style) {
    Rebuild rebuild;
    rebuild.request = {options.pictures, options.disc, options.out_dir,
                       options.patch,    options.list, options.nearest};
    rebuild.style = style;
    rebuild.quiet = options.quiet || options.json;
    rebuild.terse = rebuild.quiet;
    const int status = rebuild.run();
    if (options.json) {
        put(stdout, rebuild.json(status), style);
    }
    return status;
}

} // namespace veltharion
