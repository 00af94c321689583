/*
 * Copies the disc files the user names into the output folder, one after another. An unreadable
 * disc, or a folder that is refused or cannot be made, ends the command before the first copy.
 * After that a failure costs only its own name: it is reported, remembered in the exit status, and
 * the loop goes on. Each copy is written to a PendingFile and reported as done or kept only after
 * its commit.
 */
#include "copy_out_command.h"

#include "command_output.h"
#include "command_texts.h"
#include "disc_copy.h"
#include "disc_image.h"
#include "disc_image_names.h"
#include "folder_disc.h"
#include "host_file.h"
#include "host_path.h"
#include "output_place.h"
#include "pending_file.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltharion {
namespace {

// The name the copy of the disc file `name` takes: the entry's own, as the
// folder lists it or the image's root holds it (without ";1"); the name as
// given when there is none.
std::string copy_name(const std::string& disc, const DiscKind& kind, const DiscImage& image,
                      const std::string& name) {
    if (kind.token == "folder") {
        const std::optional<std::string> entry = find_in_folder(disc, name);
        return entry ? name_of(*entry) : name;
    }
    const std::vector<std::string>& names = image.root.names;
    // An exact entry wins over the looser pick below: a listed "TITLE.PRG;1" asked for in full
    // gives "TITLE.PRG".
    if (std::find(names.begin(), names.end(), name) != names.end()) {
        return std::string(without_version(name));
    }
    if (const std::optional<std::string> entry = pick_image_entry(name, names)) {
        return std::string(without_version(*entry));
    }
    // Finding no entry is not reported here; the copy itself later answers not_found.
    return name;
}

} // namespace

int copy_out_command(const Options& options, const MessageStyle& style) {
    std::string error;
    DiscKind kind;
    DiscImage image;
    const std::unique_ptr<DiscSource> disc = open_disc(options.disc, error, kind, &image, style);
    if (!disc) {
        return fail(style, error);
    }
    // No output may be any file the disc is read from, nor lie in its folder.
    InputSet inputs;
    disc->add_inputs(inputs);
    Refusal refusal;
    // Asked before make_folders, so that a refused folder is not created inside the input.
    if (!decide_output_folder(options.out_dir, inputs, refusal)) {
        return fail(style,
                    words(texts::out_in_input_folder, style, {options.out_dir, refusal.input}));
    }
    int made = 0;
    if (options.out_dir == "-" || !make_folders(options.out_dir, made)) {
        return fail(style, words(texts::out_folder_not_made, style, {options.out_dir}));
    }
    // Only fail() changes this, to exit_failure, so a later success cannot hide an earlier
    // failure.
    int status = exit_done;
    std::vector<OutputPlace> done; // two names of one disc file are copied once
    for (const std::string& name : options.copy_out) {
        const std::string path =
            join_path(options.out_dir, copy_name(options.disc, kind, image, name));
        OutputPlace place;
        if (!decide_output(path, inputs, place, refusal)) {
            status = fail(style, words(texts::output_is_input, style, {path, refusal.input}));
            continue;
        }
        // A repeated name, such as TITLE.PRG given twice, is passed over silently: no second line,
        // and the status stays as it is.
        if (std::any_of(done.begin(), done.end(),
                        [&](const OutputPlace& other) { return other.same_as(place); })) {
            continue;
        }
        // `place` is moved from here and must not be used below.
        PendingFile out(std::move(place));
        if (!out.is_open()) {
            status =
                fail(style, path + ": " + reason_text(out.error() != 0 ? out.error() : EIO, style));
            continue;
        }
        const DiscCopy copy = copy_disc_file(*disc, name, out);
        // `break` leads on to the commit; each `continue` leaves the switch for the next name, so
        // a failed copy is never committed.
        switch (copy.result) {
        case CopyResult::copied:
            break;
        case CopyResult::not_found:
            status = fail(style, disc->describe(name) + ": " +
                                     status_words(ERR_NOFILE, StatusWords::message, style.language,
                                                  style.encoding));
            continue;
        case CopyResult::too_large:
            status = fail(style, words(texts::too_large_text, style, {disc->describe(name)}));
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
        // With no_clobber an existing target is an outcome of its own, not a failure: the status
        // stays and the line says "kept".
        const PendingFile::Outcome outcome =
            options.no_clobber
                ? out.commit_new()
                : (out.commit() ? PendingFile::Outcome::committed : PendingFile::Outcome::failed);
        if (outcome == PendingFile::Outcome::failed) {
            status =
                fail(style, path + ": " + reason_text(out.error() != 0 ? out.error() : EIO, style));
            continue;
        }
        OutputPlace again;
        // The place is decided again now that the file stands there, and without inputs, as the
        // path has passed that check. Names that failed never get here, so a repeat of one is
        // tried again.
        if (decide_output(path, InputSet{}, again, refusal)) {
            done.push_back(std::move(again));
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
