// The inputs are opened first and the output is told from them by what the
// system says the opened files are (device and file number), so that no
// name, link or second path leads the patched image over its own source or
// its patch.
#include "apply_command.h"

#include "apply_hint.h"

#include "command_output.h"
#include "command_texts.h"
#include "disc_image.h"
#include "disc_image_cue.h"
#include "host_file.h"
#include "iso_sectors.h"
#include "messages.h"
#include "output_place.h"
#include "pending_file.h"
#include "vcdiff.h"
#include "vcdiff_apply.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltharion {
namespace {

// Lets apply_vcdiff write into the pending file. It holds only a reference, so the PendingFile
// must outlive it. An empty span counts as written without reaching the file.
class PendingOut final : public DeltaOut {
  public:
    explicit PendingOut(PendingFile& file) : file_(file) {}
    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes) noexcept override {
        return bytes.empty() || file_.write(bytes.data(), bytes.size());
    }

  private:
    PendingFile& file_;
};

// When the file recorded no errno value, EIO stands in, so that the line still ends with a reason.
std::string write_failure(const std::string& out, const PendingFile& file,
                          const MessageStyle& style) {
    return out + ": " + reason_text(file.error() != 0 ? file.error() : EIO, style);
}

} // namespace

int apply_patch_command(const Options& options, const MessageStyle& style) {
    const std::string& patch_path = options.patch;
    const std::string& image_path = options.disc;
    const std::string& out = options.out_dir;
    // The lines go to standard error when standard output takes the image.
    bool image_to_stdout = false;
    // `image_to_stdout` is captured by reference, so setting it later redirects the lines that
    // follow. --quiet silences these lines but not the failures, which go through `fail`.
    const auto say = [&](const std::string& line) {
        if (!options.quiet) {
            put(image_to_stdout ? stderr : stdout, line, style);
        }
    };
    OpenFailure why;
    const std::unique_ptr<HostFile> patch =
        open_host_file(patch_path, ReadKinds::regular_or_block, why);
    if (!patch) {
        return fail(style, not_opened("--apply " + patch_path, why, style));
    }
    const std::unique_ptr<HostFile> image =
        open_host_file(image_path, ReadKinds::regular_or_block, why);
    if (!image) {
        return fail(style, not_opened("--disc " + image_path, why, style));
    }
    // The output, decided once both inputs are open: never either of them.
    InputSet inputs;
    inputs.add(image->identity(), image_path);
    inputs.add(patch->identity(), patch_path);
    OutputPlace place;
    Refusal refusal;
    // With one file given as both patch and image, the output collides with both at once, and
    // equal identities make the line name the image. Otherwise `refusal.input` tells which input
    // was hit.
    if (!decide_output(out, inputs, place, refusal)) {
        return fail(style,
                    words(patch->identity() == image->identity() || refusal.input == image_path
                              ? texts::apply_out_image
                              : texts::apply_out_patch,
                          style, {out}));
    }
    const HostFacts there = host_facts(out);
    if (there.kind == HostKind::folder) {
        return fail(style, words(texts::input_folder, style, {"-o " + out}));
    }
    // A stream (standard output, a pipe, a device) takes the image in place.
    if (options.no_clobber && there.kind == HostKind::regular &&
        place.kind() == OutputPlace::Kind::file) {
        // Under -n an existing regular file ends the command here as a success, before the patch
        // is applied.
        say(words(texts::patched_kept, style, {out}));
        return exit_done;
    }
    // Must be read before the next line moves `place` away. From here on `say` writes to standard
    // error if the image itself goes to standard output.
    image_to_stdout = place.is_standard_output();
    PendingFile file(std::move(place));
    if (!file.is_open()) {
        return fail(style, write_failure(out, file, style));
    }
    PendingOut sink(file);
    // The target goes out through `sink` while it is being decoded, so a failure below may come
    // after part of it was written. Those cases return before either commit, which is what keeps
    // an incomplete image from taking the output's name.
    const PatchResult result = apply_vcdiff(*image, image->size(), *patch, patch->size(), sink);
    switch (result.status) {
    case PatchStatus::ok:
        break;
    case PatchStatus::wrong_source: {
        // A cue sheet given in place of its image also ends up as a wrong source, so the hint is
        // tried first. An empty hint falls back to the general line with both paths and the
        // decoder's message.
        const std::string hint =
            cue_sheet_hint(*image, image->size(), host_file_system(), image_path, style);
        return fail(style, !hint.empty() ? hint
                                         : words(texts::apply_wrong_image, style,
                                                 {image_path, patch_path, result.message}));
    }
    case PatchStatus::write_error:
        return fail(style, write_failure(out, file, style));
    case PatchStatus::memory:
        return fail(style, words(texts::memory_text, style));
    default:
        return fail(style, patch_path + ": " + result.message);
    }
    if (options.no_clobber) {
        // The earlier -n check can be out of date by now, as another program may have created the
        // file while the patch was applied. commit_new reports that as `target_exists`, which ends
        // as the early check does: the file is kept and the command succeeds.
        const PendingFile::Outcome outcome = file.commit_new();
        if (outcome == PendingFile::Outcome::failed) {
            return fail(style, write_failure(out, file, style));
        }
        if (outcome == PendingFile::Outcome::target_exists) {
            say(words(texts::patched_kept, style, {out}));
            return exit_done;
        }
    } else if (!file.commit()) {
        return fail(style, write_failure(out, file, style));
    }
    say(words(result.checksums ? texts::patched_checked : texts::patched, style,
              {out, std::to_string(result.target_bytes)}));
    return exit_done;
}

} // namespace veltharion
