#include "rebuild_command.h"

#include "disc_image.h"
#include "folder_disc.h"
#include "messages.h"
#include "pending_file.h"
#include "rebuild.h"
#include "rebuild_check.h"
#include "rebuild_image.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

namespace veltharion {
namespace {

namespace fs = std::filesystem;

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
    bool nearest = false;
    MessageEncoding encoding = MessageEncoding::shift_jis;
};

// What --nearest did, for the summary.
void nearest_note(const RebuildPlan& plan) {
    if (plan.nearest != 0) {
        std::fprintf(stderr,
                     "%s: %s: %zu pixels of no palette colour took the nearest one (--nearest)\n",
                     program, plan.nearest_in.c_str(), plan.nearest);
    }
}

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
    nearest_note(plan);
}

// The changed disc files into the folder `out`, under the names the disc
// folder gives them; all are written before any takes its name.
int write_folder(const Request& request, DiscSource& disc, const RebuildPlan& plan) {
    std::string error;
    if (!check_rebuilt_files(disc, plan, error)) {
        return fail(error + "; nothing written");
    }
    std::error_code ec;
    fs::create_directories(request.out, ec);
    if (!fs::is_directory(request.out, ec)) {
        return fail("--out " + request.out + ": the folder cannot be made");
    }
    if (fs::equivalent(request.out, request.disc, ec)) {
        return fail("--out " + request.out +
                    ": is the disc folder itself; give another folder for the rebuilt files");
    }
    std::vector<std::unique_ptr<PendingFile>> files;
    std::vector<std::string> paths;
    for (const FileChange& change : plan.files) {
        const std::optional<fs::path> entry = find_in_folder(request.disc, change.file);
        const fs::path path =
            fs::path(request.out) / (entry ? entry->filename() : fs::path(change.file));
        auto file = std::make_unique<PendingFile>(path.string());
        if (!file->is_open() || !file->write(change.rebuilt.data(), change.rebuilt.size())) {
            return fail(path.string() + ": " +
                        std::strerror(file->error() != 0 ? file->error() : EIO));
        }
        // Past what the runs read the file is copied as it is.
        bool written = true;
        if (!read_rest(
                disc, change.file, change.rebuilt.size(),
                [&](std::span<const std::uint8_t> piece) {
                    written = file->write(piece.data(), piece.size());
                    return written;
                },
                error)) {
            return fail(written ? error
                                : path.string() + ": " +
                                      std::strerror(file->error() != 0 ? file->error() : EIO));
        }
        files.push_back(std::move(file));
        paths.push_back(path.string());
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i]->commit()) {
            return fail(paths[i] + ": " +
                        std::strerror(files[i]->error() != 0 ? files[i]->error() : EIO));
        }
        std::printf("rebuilt > %s\n", paths[i].c_str());
    }
    if (files.empty()) {
        std::printf("nothing changed: no file written\n");
    }
    return 0;
}

int write_image(const Request& request, const RebuildPlan& plan) {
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
        return fail((request.out.empty() ? "--patch " : "--out ") + out.string() +
                    ": would replace the input image or its cue sheet; give a new file");
    }
    std::vector<SectorWrite> writes;
    if (!rewritten_sectors(image, plan.files, writes, error)) {
        return fail(error);
    }
    if (!check_rebuilt_image(image, writes, plan, error)) {
        return fail(error + "; nothing written");
    }
    if (!request.patch.empty()) {
        if (!write_rebuild_patch(image, writes, out, error)) {
            return fail(error);
        }
        std::printf("patch > %s (%zu sectors)\n", out.string().c_str(), writes.size());
        return 0;
    }
    const std::string text = cue.empty() ? std::string() : rebuilt_cue_sheet(image, cue, out);
    if (!cue.empty() && !check_rebuilt_cue_sheet(image, text, cue, out, error)) {
        return fail(error + "; nothing written");
    }
    if (!write_rebuilt_image(image, writes, out, error)) {
        return fail(error);
    }
    std::printf("rebuilt > %s (%zu sectors rewritten)\n", out.string().c_str(), writes.size());
    if (!cue.empty()) {
        PendingFile sheet(cue.string());
        if (!sheet.is_open() || !sheet.write(text.data(), text.size()) || !sheet.commit()) {
            return fail(cue.string() + ": " +
                        std::strerror(sheet.error() != 0 ? sheet.error() : EIO));
        }
        std::printf("rebuilt > %s\n", cue.string().c_str());
    }
    return 0;
}

// One line on standard error as each edited picture is put back, when that
// is a terminal: a rebuild takes a second or so a screen.
std::function<void(const std::string&, std::size_t, std::size_t)> progress_lines() {
    if (::isatty(STDERR_FILENO) == 0) {
        return {};
    }
    return [](const std::string& picture, std::size_t done, std::size_t total) {
        std::fprintf(stderr, "[%zu/%zu] %s\n", done + 1, total, picture.c_str());
    };
}

int rebuild(const Request& request) {
    std::error_code ec;
    if (!fs::is_directory(request.pictures, ec)) {
        return fail("--rebuild " + request.pictures + ": no such folder");
    }
    std::string error;
    std::unique_ptr<DiscSource> disc = open_disc(request.disc, error);
    if (!disc) {
        return fail(error);
    }
    const bool folder = fs::is_directory(request.disc, ec);
    if (folder && !request.patch.empty()) {
        return fail("--patch " + request.patch +
                    ": patches are made for disc images; for a folder give --out");
    }
    StreamMessages messages(stderr, request.encoding);
    RebuildPlan plan;
    std::vector<std::string> errors;
    RebuildOptions options;
    options.fit = !request.list;
    options.nearest = request.nearest;
    options.progress = progress_lines();
    const std::int32_t planned =
        plan_rebuild(*disc, messages, request.pictures, options, plan, errors);
    for (const std::string& note : plan.passed_over) {
        std::fprintf(stderr, "%s: passed over: %s\n", program, note.c_str());
    }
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
    nearest_note(plan);
    return folder ? write_folder(request, *disc, plan) : write_image(request, plan);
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
    app.add_flag("--nearest", request.nearest,
                 "title colours of no palette entry take the nearest one");
    app.add_option("--encoding", encoding)->type_name("ENC");
    out->excludes(patch)->excludes(list);
    patch->excludes(list);
    const char* usage =
        "Usage: %s --rebuild DIR --disc PATH (--out PATH | --patch FILE | --list) [--nearest]\n";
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
