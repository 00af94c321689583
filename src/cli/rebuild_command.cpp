#include "rebuild_command.h"

#include "command_output.h"
#include "command_texts.h"
#include "disc_copy.h"
#include "disc_image.h"
#include "folder_disc.h"
#include "host_file.h"
#include "host_path.h"
#include "list_report.h"
#include "messages.h"
#include "output_place.h"
#include "pending_file.h"
#include "rebuild.h"
#include "rebuild_check.h"
#include "rebuild_image.h"
#include "run_context.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace veltharion {
namespace {

struct Request {
    std::string pictures;
    std::string disc;
    std::string out;
    std::string patch;
    bool list = false;
    bool no_clobber = false;
    bool nearest = false;
};

// One output of the rebuild, decided before any is written.
struct Output {
    std::string shown;
    const char* what; // "disc_file", "copied_disc_file", "image", "cue_sheet" or "patch"
    OutputPlace place;
    std::unique_ptr<PendingFile> file;
    bool standard_output = false; // the place is standard output, by any name
};

bool is_cue_name(const std::string& path) {
    std::string extension = extension_of(path);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".cue";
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
        const char* what; // "disc_file", "image", "cue_sheet" or "patch"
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
    [[nodiscard]] std::function<void(const std::string&, std::size_t, std::size_t)>
    progress_lines() const;
    bool decide(const std::string& path, const std::string& shown, const MessageText& refused,
                const InputSet& inputs, const char* what, std::vector<Output>& outputs);
    bool decide_image_outputs(const RebuildImage& image, const InputSet& inputs, std::string& out,
                              std::string& cue, std::vector<Output>& outputs);
    bool open_outputs(std::vector<Output>& outputs);
    bool commit_outputs(std::vector<Output>& outputs, const std::string& first_line);
    int write_folder(const InputSet& inputs);
    int write_image(RebuildImage& image, const InputSet& inputs);
    int run();
    [[nodiscard]] std::string json(int exit_status) const;
};

// The plan as --list tells it: like the extraction's report, English.
void Rebuild::list_changes() const {
    if (plan.streams.empty() && plan.titles.empty()) {
        say(words(texts::nothing_would_change, style));
    }
    for (const std::string& line : plan_lines(plan)) {
        say(line + "\n");
    }
}

// Decides where `path` goes (`shown` in the refusal: the option and its
// value when the user gave the name); false with the refusal said.
bool Rebuild::decide(const std::string& path, const std::string& shown, const MessageText& refused,
                     const InputSet& inputs, const char* what, std::vector<Output>& outputs) {
    Output output{path, what, OutputPlace{}, nullptr, false};
    Refusal refusal;
    if (!decide_output(path, inputs, output.place, refusal)) {
        static_cast<void>(fail(words(refused, style, {shown, refusal.input})));
        return false;
    }
    for (const Output& other : outputs) {
        if (other.place.same_as(output.place)) {
            static_cast<void>(fail(words(texts::outputs_are_one, style, {path, other.shown})));
            return false;
        }
    }
    outputs.push_back(std::move(output));
    return true;
}

// The files an image rebuild writes, decided: the image (or the patch) and
// the sheet beside it. The image and its sheet are never one file: an
// --out ending in .cue names the sheet, and the image goes beside it; a
// stream takes the image alone. False with the refusal said.
bool Rebuild::decide_image_outputs(const RebuildImage& image, const InputSet& inputs,
                                   std::string& out, std::string& cue,
                                   std::vector<Output>& outputs) {
    const bool patch = !request.patch.empty();
    const std::string option = patch ? "--patch " : "--out ";
    const std::string given = patch ? request.patch : request.out;
    out = given;
    cue.clear();
    outputs.clear();
    if (!patch && is_cue_name(given)) {
        if (image.cue_sheet.empty()) {
            return fail(words(texts::cue_of_no_sheet, style,
                              {given, request.disc, with_extension(given, ".iso")})) == 0;
        }
        out = with_extension(given, ".bin");
        cue = given;
    }
    if (!decide(out, out == given ? option + out : out, texts::output_is_input, inputs,
                patch ? "patch" : "image", outputs)) {
        return false;
    }
    if (!patch && !image.cue_sheet.empty() && cue.empty() &&
        outputs[0].place.kind() == OutputPlace::Kind::file) {
        cue = with_extension(out, ".cue");
    }
    return cue.empty() || decide(cue, cue == given ? option + cue : cue, texts::output_is_input,
                                 inputs, "cue_sheet", outputs);
}

bool Rebuild::open_outputs(std::vector<Output>& outputs) {
    for (Output& o : outputs) {
        o.standard_output = o.place.is_standard_output();
        o.file = std::make_unique<PendingFile>(std::move(o.place));
        if (!o.file->is_open()) {
            static_cast<void>(fail(failed(o.shown, o.file->error())));
            return false;
        }
    }
    return true;
}

// Puts each written output under its name (an existing file kept with
// --no-clobber) and names it: `first_line` for the first, when given.
// When standard output takes a file's bytes the lines go to standard error.
bool Rebuild::commit_outputs(std::vector<Output>& outputs, const std::string& first_line) {
    std::FILE* lines = stdout;
    for (const Output& o : outputs) {
        if (o.standard_output) {
            lines = stderr;
        }
    }
    bool first = true;
    for (Output& o : outputs) {
        const PendingFile::Outcome outcome =
            !request.no_clobber ? (o.file->commit() ? PendingFile::Outcome::committed
                                                    : PendingFile::Outcome::failed)
                                : o.file->commit_new();
        if (outcome == PendingFile::Outcome::failed) {
            return fail(failed(o.shown, o.file->error())) == 0;
        }
        std::string line;
        if (outcome == PendingFile::Outcome::target_exists) {
            line = "kept > " + o.shown + " (already there, not replaced)\n";
        } else {
            line = first && !first_line.empty()                     ? first_line
                   : std::string_view(o.what) == "copied_disc_file" ? "copied > " + o.shown + "\n"
                                                                    : "rebuilt > " + o.shown + "\n";
            written.push_back({o.shown, o.what, std::nullopt});
        }
        if (!quiet) {
            put(lines, line, style);
        }
        first = false;
    }
    return true;
}

// The changed disc files into the folder `out`, under the names the disc
// folder gives them; every output is decided before the folder is made,
// all are written before any takes its name.
int Rebuild::write_folder(const InputSet& inputs) {
    std::string error;
    if (!check_rebuilt_files(*disc, plan, error)) {
        static_cast<void>(fail(error));
        return fail(words(texts::nothing_written, style));
    }
    Refusal refusal;
    if (!decide_output_folder(request.out, inputs, refusal)) {
        return fail(words(texts::out_in_input_folder, style, {request.out, refusal.input}));
    }
    int made = 0;
    if (request.out == "-" || !make_folders(request.out, made)) {
        return fail(words(texts::out_folder_not_made, style, {request.out}));
    }
    // Every file the runs read goes into the folder, changed or as it is,
    // so that the folder is a disc the extraction takes; the rest of the
    // disc stays behind. All are decided and written before any takes its
    // name.
    std::vector<Output> outputs;
    std::vector<std::string> names;         // on the disc
    std::vector<const FileChange*> changes; // null: copied as it is
    for (const char* name : disc_file_names) {
        if (disc->read(name, nullptr, 0, 0).status == DiscStatus::not_found) {
            continue;
        }
        const FileChange* change = nullptr;
        for (const FileChange& c : plan.files) {
            change = c.file == name ? &c : change;
        }
        const std::optional<std::string> entry = find_in_folder(request.disc, name);
        const std::string path = join_path(request.out, entry ? name_of(*entry) : name);
        if (!decide(path, path, texts::folder_file_is_input, inputs,
                    change != nullptr ? "disc_file" : "copied_disc_file", outputs)) {
            return exit_failure;
        }
        names.emplace_back(name);
        changes.push_back(change);
    }
    if (!open_outputs(outputs)) {
        return exit_failure;
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        PendingFile& file = *outputs[i].file;
        const FileChange* change = changes[i];
        if (change == nullptr) {
            const DiscCopy copy = copy_disc_file(*disc, names[i], file);
            if (copy.result != CopyResult::copied) {
                return fail(copy.result == CopyResult::write_failed
                                ? failed(outputs[i].shown, copy.error)
                                : failed(disc->describe(names[i]), copy.error));
            }
            continue;
        }
        if (!file.write(change->rebuilt.data(), change->rebuilt.size())) {
            return fail(failed(outputs[i].shown, file.error()));
        }
        // Past what the runs read the file is copied as it is.
        bool copied = true;
        if (!read_rest(
                *disc, change->file, change->rebuilt.size(),
                [&](std::span<const std::uint8_t> piece) {
                    copied = file.write(piece.data(), piece.size());
                    return copied;
                },
                error)) {
            return fail(copied ? error : failed(outputs[i].shown, file.error()));
        }
    }
    if (!commit_outputs(outputs, "")) {
        return exit_failure;
    }
    if (plan.files.empty()) {
        say(words(texts::nothing_changed, style));
    }
    return exit_done;
}

int Rebuild::write_image(RebuildImage& image, const InputSet& inputs) {
    std::string out;
    std::string cue;
    std::vector<Output> outputs;
    if (!decide_image_outputs(image, inputs, out, cue, outputs)) {
        return exit_failure;
    }
    std::vector<SectorWrite> writes;
    std::string error;
    if (!rewritten_sectors(image, plan.files, writes, error)) {
        return fail(error);
    }
    // The self-check, of the image and of the new sheet, before anything is written.
    const std::string text = cue.empty() ? std::string() : rebuilt_cue_sheet(image, cue, out);
    if (!check_rebuilt_image(image, writes, plan, error) ||
        (!cue.empty() && !check_rebuilt_cue_sheet(image, text, cue, out, error))) {
        static_cast<void>(fail(error));
        return fail(words(texts::nothing_written, style));
    }
    if (!open_outputs(outputs)) {
        return exit_failure;
    }
    const std::string sectors = std::to_string(writes.size());
    if (!request.patch.empty()) {
        if (!write_rebuild_patch(image, writes, *outputs[0].file, out, error)) {
            return fail(error);
        }
        const bool ok = commit_outputs(outputs, words(texts::patch_written, style, {out, sectors}));
        if (ok && !written.empty()) {
            written.front().sectors = writes.size();
        }
        return ok ? exit_done : exit_failure;
    }
    if (!write_rebuilt_image(image, writes, *outputs[0].file, out, error)) {
        return fail(error);
    }
    if (!cue.empty()) {
        if (!outputs[1].file->write(text.data(), text.size())) {
            return fail(failed(cue, outputs[1].file->error()));
        }
    }
    const bool ok = commit_outputs(outputs, words(texts::image_written, style, {out, sectors}));
    if (ok && !written.empty() && written.front().file == out) {
        written.front().sectors = writes.size();
    }
    return ok ? exit_done : exit_failure;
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
    if (host_facts(request.pictures).kind != HostKind::folder) {
        return fail(words(texts::no_picture_folder, style, {request.pictures}));
    }
    std::string error;
    RebuildImage image;
    disc = open_disc(request.disc, error, kind, &image, style);
    if (!disc) {
        return fail(error);
    }
    const bool folder = kind.token == "folder";
    if (folder && !request.patch.empty()) {
        return fail(words(texts::patch_of_a_folder, style, {request.patch}));
    }
    // The outputs as far as they are known before the pictures are read:
    // a name that leads onto the disc is refused at once, not after the
    // fitting. The decision that counts comes once everything is read.
    if (!request.list) {
        InputSet disc_inputs;
        disc->add_inputs(disc_inputs);
        Refusal refusal;
        if (folder && !decide_output_folder(request.out, disc_inputs, refusal)) {
            return fail(words(texts::out_in_input_folder, style, {request.out, refusal.input}));
        }
        std::string out;
        std::string cue;
        std::vector<Output> early;
        if (!folder && !decide_image_outputs(image, disc_inputs, out, cue, early)) {
            return exit_failure;
        }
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
        note(words(texts::passed_over_text, style, {passed}) + "\n");
    }
    if (plan.nearest != 0) {
        note(words(texts::took_nearest, style, {plan.nearest_in, std::to_string(plan.nearest)}) +
             "\n");
    }
    for (const std::string& e : errors) {
        static_cast<void>(fail(e));
    }
    if (planned != 0) {
        return fail(words(texts::nothing_written, style));
    }
    if (request.list) {
        list_changes();
        return exit_done;
    }
    // What the run read, opened: no output may be any of it.
    InputSet inputs;
    disc->add_inputs(inputs);
    for (const StreamChange& s : plan.streams) {
        inputs.add_file(s.picture);
    }
    for (const TitleChange& t : plan.titles) {
        inputs.add_file(join_path(request.pictures, t.picture));
    }
    return folder ? write_folder(inputs) : write_image(image, inputs);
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
    // Each array a line an item, "[]" when empty.
    const auto array = [&j](std::string_view key, const auto& items, const auto& item) {
        j += "  \"";
        j += key;
        j += "\": [";
        for (std::size_t i = 0; i < items.size(); ++i) {
            j += i == 0 ? "\n    " : ",\n    ";
            j += item(items[i]);
        }
        j += items.empty() ? "],\n" : "\n  ],\n";
    };
    array("streams", plan.streams, [](const StreamChange& s) {
        return "{\"file\": " + json_quoted(s.file) + ", \"picture\": " + json_quoted(s.picture) +
               ", \"offset\": " + std::to_string(s.offset) +
               ", \"length\": " + std::to_string(s.length) +
               ", \"shortest\": " + std::to_string(s.shortest) + "}";
    });
    array("titles", plan.titles, [](const TitleChange& t) {
        return "{\"file\": " + json_quoted(t.file) + ", \"picture\": " + json_quoted(t.picture) +
               ", \"colours\": " + std::to_string(t.colours) +
               ", \"places\": " + std::to_string(t.places) +
               ", \"bytes\": " + std::to_string(t.bytes) + "}";
    });
    array("files", written, [](const Written& w) {
        return "{\"file\": " + json_quoted(w.file) + ", \"what\": \"" + w.what +
               "\", \"sectors\": " + (w.sectors ? std::to_string(*w.sectors) : "null") + "}";
    });
    array("passed_over", plan.passed_over, json_quoted);
    j += "  \"nearest\": " + std::to_string(plan.nearest) + ",\n";
    array("failures", failures, json_quoted);
    j += "  \"exit_status\": " + std::to_string(exit_status) + "\n}\n";
    return j;
}

} // namespace

int rebuild_command(const Options& options, const MessageStyle& style) {
    Rebuild rebuild;
    rebuild.request = {options.pictures, options.disc,       options.out_dir, options.patch,
                       options.list,     options.no_clobber, options.nearest};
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
