#include "rebuild_command.h"

#include "disc_image.h"
#include "folder_disc.h"
#include "host_file.h"
#include "host_path.h"
#include "messages.h"
#include "output_place.h"
#include "pending_file.h"
#include "rebuild.h"
#include "rebuild_image.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion {
namespace {

constexpr const char* program = "veltharion-extract";

int fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    return 1;
}

struct Request {
    std::string pictures;
    std::string disc;
    std::string out;
    std::string patch;
    bool list = false;
    bool no_clobber = false;
    MessageEncoding encoding = MessageEncoding::shift_jis;
};

void list_changes(const RebuildPlan& plan) {
    if (plan.streams.empty() && plan.titles.empty()) {
        std::printf("nothing would change\n");
    }
    for (const StreamChange& s : plan.streams) {
        std::printf("%s: stream at offset %u (0x%X), %u bytes, shortest new %zu bytes, from %s\n",
                    s.file.c_str(), static_cast<unsigned>(s.offset),
                    static_cast<unsigned>(s.offset), static_cast<unsigned>(s.length), s.shortest,
                    s.picture.c_str());
    }
    for (const TitleChange& t : plan.titles) {
        std::printf("%s: title from %s, %zu palette entries and %zu character places changed, "
                    "%zu bytes rewritten in place\n",
                    t.file.c_str(), t.picture.c_str(), t.colours, t.places, t.bytes);
    }
}

// One output of the rebuild, decided before any is written.
struct Output {
    std::string shown;
    OutputPlace place;
    std::unique_ptr<PendingFile> file;
};

// Decides where `path` goes; false with the refusal said, naming the file
// and what to do instead.
bool decide(const std::string& path, const std::string& instead, const InputSet& inputs,
            std::vector<Output>& outputs) {
    Output output;
    output.shown = path;
    std::string refusal;
    if (!decide_output(path, inputs, output.place, refusal)) {
        static_cast<void>(fail(path + ": " + refusal + "; " + instead));
        return false;
    }
    for (const Output& other : outputs) {
        if (other.place.same_as(output.place)) {
            static_cast<void>(fail(path + ": is also " + other.shown +
                                   ", another output of "
                                   "this run; give names that differ"));
            return false;
        }
    }
    outputs.push_back(std::move(output));
    return true;
}

// Where the lines that name the written files go: standard error when
// standard output takes a file's bytes.
std::FILE* lines_for(const std::vector<Output>& outputs) {
    for (const Output& o : outputs) {
        if (o.place.is_standard_output()) {
            return stderr;
        }
    }
    return stdout;
}

bool open_outputs(std::vector<Output>& outputs) {
    for (Output& o : outputs) {
        o.file = std::make_unique<PendingFile>(std::move(o.place));
        if (!o.file->is_open()) {
            static_cast<void>(
                fail(o.shown + ": " + std::strerror(o.file->error() != 0 ? o.file->error() : EIO)));
            return false;
        }
    }
    return true;
}

// Puts each written output under its name (an existing file kept with
// --no-clobber) and names it on `lines` after `verb`; `detail` follows
// the first name.
bool commit_outputs(std::vector<Output>& outputs, bool no_clobber, std::FILE* lines,
                    const char* verb, const std::string& detail) {
    bool first = true;
    for (Output& o : outputs) {
        const PendingFile::Outcome outcome =
            !no_clobber ? (o.file->commit() ? PendingFile::Outcome::committed
                                            : PendingFile::Outcome::failed)
                        : o.file->commit_new();
        if (outcome == PendingFile::Outcome::failed) {
            return fail(o.shown + ": " +
                        std::strerror(o.file->error() != 0 ? o.file->error() : EIO)) == 0;
        }
        if (outcome == PendingFile::Outcome::target_exists) {
            std::fprintf(lines, "kept > %s (already there, not replaced)\n", o.shown.c_str());
        } else {
            std::fprintf(lines, "%s > %s%s\n", verb, o.shown.c_str(), first ? detail.c_str() : "");
        }
        first = false;
    }
    return true;
}

// The changed disc files into the folder `out`, under the names the disc
// folder gives them; every output is decided before the folder is made,
// all are written before any takes its name.
int write_folder(const Request& request, const RebuildPlan& plan, const InputSet& inputs) {
    const std::string instead = "give --out a folder of files of its own";
    std::string refusal;
    if (!decide_output_folder(request.out, inputs, refusal)) {
        return fail("--out " + request.out + ": " + refusal + "; give a folder outside it");
    }
    if (plan.files.empty()) {
        std::printf("nothing changed: no file written\n");
        return 0;
    }
    int made = 0;
    if (request.out == "-" || !make_folders(request.out, made)) {
        return fail("--out " + request.out + ": the folder cannot be made");
    }
    std::vector<Output> outputs;
    for (const FileChange& change : plan.files) {
        const std::optional<std::string> entry = find_in_folder(request.disc, change.file);
        const std::string path = join_path(request.out, entry ? name_of(*entry) : change.file);
        if (!decide(path, instead, inputs, outputs)) {
            return 1;
        }
    }
    if (!open_outputs(outputs)) {
        return 1;
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const FileChange& change = plan.files[i];
        PendingFile& file = *outputs[i].file;
        if (!file.write(change.rebuilt.data(), change.rebuilt.size())) {
            return fail(outputs[i].shown + ": " +
                        std::strerror(file.error() != 0 ? file.error() : EIO));
        }
    }
    return commit_outputs(outputs, request.no_clobber, lines_for(outputs), "rebuilt", "") ? 0 : 1;
}

bool is_cue_name(const std::string& path) {
    std::string extension = extension_of(path);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".cue";
}

// The files an image rebuild writes, decided: the image (or the patch) and
// the sheet beside it. The image and its sheet are never one file: an
// --out ending in .cue names the sheet, and the image goes beside it. False
// with the refusal said.
bool decide_image_outputs(const Request& request, const RebuildImage& image,
                          const InputSet& inputs, std::string& out, std::string& cue,
                          std::vector<Output>& outputs) {
    const bool patch = !request.patch.empty();
    const std::string given = patch ? request.patch : request.out;
    const std::string instead = "give a new file";
    out = given;
    cue.clear();
    outputs.clear();
    if (!patch && is_cue_name(given)) {
        if (image.cue_sheet.empty()) {
            return fail("--out " + given + ": names a cue sheet, but " + request.disc +
                        " has none; give the image's name (" + with_extension(given, ".iso") +
                        ")") == 0;
        }
        out = with_extension(given, ".bin");
        cue = given;
    }
    if (!decide(out, instead, inputs, outputs)) {
        return false;
    }
    // A stream takes the image alone.
    if (!patch && !image.cue_sheet.empty() && cue.empty() &&
        outputs[0].place.kind() == OutputPlace::Kind::file) {
        cue = with_extension(out, ".cue");
    }
    return cue.empty() || decide(cue, instead, inputs, outputs);
}

int write_image(const Request& request, const RebuildPlan& plan, RebuildImage& image,
                const InputSet& inputs) {
    const bool patch = !request.patch.empty();
    std::string out;
    std::string cue;
    std::vector<Output> outputs;
    if (!decide_image_outputs(request, image, inputs, out, cue, outputs)) {
        return 1;
    }
    std::vector<SectorWrite> writes;
    std::string error;
    if (!rewritten_sectors(image, plan.files, writes, error)) {
        return fail(error);
    }
    if (!open_outputs(outputs)) {
        return 1;
    }
    std::FILE* lines = lines_for(outputs);
    if (patch) {
        if (!write_rebuild_patch(image, writes, *outputs[0].file, out, error)) {
            return fail(error);
        }
        return commit_outputs(outputs, request.no_clobber, lines, "patch",
                              " (" + std::to_string(writes.size()) + " sectors)")
                   ? 0
                   : 1;
    }
    if (!write_rebuilt_image(image, writes, *outputs[0].file, out, error)) {
        return fail(error);
    }
    if (!cue.empty()) {
        const std::string text = rebuilt_cue_sheet(image, cue, out);
        if (!outputs[1].file->write(text.data(), text.size())) {
            const int why = outputs[1].file->error();
            return fail(cue + ": " + std::strerror(why != 0 ? why : EIO));
        }
    }
    return commit_outputs(outputs, request.no_clobber, lines, "rebuilt",
                          " (" + std::to_string(writes.size()) + " sectors rewritten)")
               ? 0
               : 1;
}

int rebuild(const Request& request) {
    if (host_facts(request.pictures).kind != HostKind::folder) {
        return fail("--rebuild " + request.pictures + ": no such folder");
    }
    std::string error;
    DiscKind kind;
    RebuildImage image;
    std::unique_ptr<DiscSource> disc = open_disc(request.disc, error, kind, &image);
    if (!disc) {
        return fail(error);
    }
    const bool folder = kind.token == "folder";
    if (folder && !request.patch.empty()) {
        return fail("--patch " + request.patch +
                    ": patches are made for disc images; for a folder give --out");
    }
    // The outputs as far as they are known before the pictures are read:
    // a name that leads onto the disc is refused at once, not after the
    // fitting. The decision that counts comes once everything is read.
    if (!request.list) {
        InputSet disc_inputs;
        disc->add_inputs(disc_inputs);
        std::string out;
        std::string cue;
        std::vector<Output> early;
        std::string refusal;
        if (folder && !decide_output_folder(request.out, disc_inputs, refusal)) {
            return fail("--out " + request.out + ": " + refusal + "; give a folder outside it");
        }
        if (!folder && !decide_image_outputs(request, image, disc_inputs, out, cue, early)) {
            return 1;
        }
    }
    StreamMessages messages(stderr, request.encoding);
    RebuildPlan plan;
    std::vector<std::string> errors;
    const std::int32_t planned =
        plan_rebuild(*disc, messages, request.pictures, !request.list, plan, errors);
    for (const std::string& e : errors) {
        static_cast<void>(fail(e));
    }
    if (planned != 0) {
        return fail("nothing written");
    }
    if (request.list) {
        list_changes(plan);
        return 0;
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
    return folder ? write_folder(request, plan, inputs) : write_image(request, plan, image, inputs);
}

} // namespace

bool is_rebuild_command(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--rebuild" || a.starts_with("--rebuild=")) {
            return true;
        }
    }
    return false;
}

int rebuild_command(int argc, const char* const* argv) {
    CLI::App app{"Puts edited pictures back into the disc files", program};
    Request request;
    std::string encoding = "shift_jis";
    app.add_option("--rebuild", request.pictures)->required()->type_name("DIR");
    app.add_option("--disc", request.disc)->required()->type_name("PATH");
    CLI::Option* out = app.add_option("-o,--out", request.out)->type_name("PATH");
    CLI::Option* patch = app.add_option("--patch", request.patch)->type_name("FILE");
    CLI::Option* list = app.add_flag("--list", request.list);
    app.add_flag("-n,--no-clobber", request.no_clobber);
    app.add_option("--encoding", encoding)->type_name("ENC");
    out->excludes(patch)->excludes(list);
    patch->excludes(list);
    const char* usage =
        "Usage: %s --rebuild DIR --disc PATH (--out PATH | --patch FILE | --list)\n";
    try {
        app.parse(argc, argv);
        if (out->count() + patch->count() + list->count() == 0) {
            throw CLI::RequiredError("--out, --patch or --list");
        }
        std::string e = encoding;
        std::transform(e.begin(), e.end(), e.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (e == "utf-8" || e == "utf8") {
            request.encoding = MessageEncoding::utf8;
        } else if (e != "shift_jis") {
            throw CLI::ValidationError("--encoding",
                                       "'" + encoding + "' is neither shift_jis nor utf-8");
        }
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        std::fprintf(stderr, usage, program);
        return 2;
    }
    try {
        return rebuild(request);
    } catch (const std::bad_alloc&) {
        return fail("memory cannot be obtained");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

} // namespace veltharion
