#include "copy_out_command.h"

#include "command_output.h"
#include "command_texts.h"
#include "disc_copy.h"
#include "disc_image.h"
#include "disc_image_names.h"
#include "folder_disc.h"
#include "pending_file.h"
#include "rebuild_image.h"
#include "utf8_path.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace veltharion {
namespace {

namespace fs = std::filesystem;

// The files an output must never be: the disc folder's files, or the image
// and the cue sheet that names it.
struct Inputs {
    std::optional<fs::path> folder;
    std::string folder_shown;
    std::vector<fs::path> files;
    std::vector<std::string> image_names; // the image's root entries

    // Whether writing `path` would change an input: it is one (by any name:
    // a link is written through), or it lies in the disc folder.
    [[nodiscard]] bool reached_by(const fs::path& path, std::string& input) const {
        std::error_code ec;
        for (const fs::path& file : files) {
            if (fs::exists(path, ec) && fs::equivalent(path, file, ec)) {
                input = text_of(file);
                return true;
            }
        }
        if (folder) {
            for (fs::path up = fs::weakly_canonical(path, ec).parent_path(); !up.empty();
                 up = up.parent_path()) {
                if (fs::exists(up, ec) && fs::equivalent(up, *folder, ec)) {
                    input = folder_shown;
                    return true;
                }
                if (up == up.root_path()) {
                    break;
                }
            }
        }
        return false;
    }
};

bool inputs_of(const std::string& disc, Inputs& inputs, std::string& error) {
    std::error_code ec;
    if (fs::is_directory(path_of(disc), ec)) {
        inputs.folder = fs::canonical(path_of(disc), ec);
        inputs.folder_shown = disc;
        return true;
    }
    RebuildImage image;
    if (!open_rebuild_image(disc, image, error)) {
        return false;
    }
    inputs.files.push_back(image.sectors_file);
    if (image.cue_path) {
        inputs.files.push_back(*image.cue_path);
    }
    inputs.image_names = image.root.names;
    return true;
}

// The name the copy of the disc file `name` takes: the entry's own, as the
// folder lists it or the image's root holds it (without ";1"); the name as
// given when there is none.
std::string copy_name(const Inputs& inputs, const std::string& name) {
    if (inputs.folder) {
        if (const std::optional<fs::path> entry = find_in_folder(*inputs.folder, name)) {
            return text_of(entry->filename());
        }
        return name;
    }
    for (const std::string& entry : inputs.image_names) {
        if (entry == name) {
            return std::string(without_version(entry));
        }
    }
    if (const std::optional<std::string> entry = pick_image_entry(name, inputs.image_names)) {
        return std::string(without_version(*entry));
    }
    return name;
}

} // namespace

int copy_out_command(const Options& options, const MessageStyle& style) {
    std::string error;
    std::unique_ptr<DiscSource> disc = open_disc(options.disc, error);
    if (!disc) {
        return fail(style, error);
    }
    Inputs inputs;
    if (!inputs_of(options.disc, inputs, error)) {
        return fail(style, error);
    }
    std::string input;
    if (inputs.reached_by(path_of(join_path(options.out_dir, "x")), input)) {
        return fail(style, words(texts::kOutInInputFolder, style, {options.out_dir, input}));
    }
    std::error_code made;
    fs::create_directories(path_of(options.out_dir), made);
    std::error_code ec;
    if (!fs::is_directory(path_of(options.out_dir), ec)) {
        return fail(style, words(texts::kOutFolderNotMade, style, {options.out_dir}));
    }
    int status = exit_done;
    std::vector<std::string> done; // two names of one disc file are copied once
    for (const std::string& name : options.copy_out) {
        const std::string path = join_path(options.out_dir, copy_name(inputs, name));
        if (std::find(done.begin(), done.end(), path) != done.end()) {
            continue;
        }
        done.push_back(path);
        if (inputs.reached_by(path_of(path), input)) {
            status = fail(style, words(texts::kOutputIsInput, style, {path, input}));
            continue;
        }
        PendingFile out(path);
        if (!out.is_open()) {
            status = fail(style, path + ": " + reason_text(out.error(), style));
            continue;
        }
        const DiscCopy copy = copy_disc_file(*disc, name, out);
        switch (copy.result) {
        case CopyResult::copied:
            break;
        case CopyResult::not_found:
            status = fail(style, disc->describe(name) + ": " +
                                     status_words(ERR_NOFILE, StatusWords::message, style.language,
                                                  style.encoding));
            continue;
        case CopyResult::too_large:
            status = fail(style, words(texts::kTooLarge, style, {disc->describe(name)}));
            continue;
        case CopyResult::read_failed:
            status = fail(style, disc->describe(name) + ": " +
                                     reason_text(copy.error != 0 ? copy.error : EIO, style));
            continue;
        case CopyResult::write_failed:
            status =
                fail(style, path + ": " + reason_text(copy.error != 0 ? copy.error : EIO, style));
            continue;
        }
        const PendingFile::Outcome outcome =
            options.no_clobber
                ? out.commit_new()
                : (out.commit() ? PendingFile::Outcome::committed : PendingFile::Outcome::failed);
        if (outcome == PendingFile::Outcome::failed) {
            status =
                fail(style, path + ": " + reason_text(out.error() != 0 ? out.error() : EIO, style));
            continue;
        }
        if (!options.quiet) {
            put(stdout,
                outcome == PendingFile::Outcome::target_exists
                    ? "kept > " + path + " (already there, not replaced)\n"
                    : "done > " + path + "\n",
                style);
        }
    }
    return status;
}

} // namespace veltharion
