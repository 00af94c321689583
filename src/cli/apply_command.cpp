// The inputs are opened first and the output is told from them by what the
// system says the opened files are (device and file number), so that no
// name, link or second path leads the patched image over its own source or
// its patch.
#include "apply_command.h"

#include "command_output.h"
#include "command_texts.h"
#include "disc_image.h"
#include "disc_image_cue.h"
#include "input_file.h"
#include "iso_sectors.h"
#include "messages.h"
#include "pending_file.h"
#include "utf8_path.h"
#include "vcdiff.h"
#include "vcdiff_apply.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace veltharion {
namespace {

// The decoder's byte source over an opened input.
class FileBytes final : public ImageBytes {
  public:
    explicit FileBytes(InputFile& file) : file_(file) {}
    [[nodiscard]] bool read_at(std::uint64_t offset, std::span<std::uint8_t> dst) override {
        return file_.read_at(offset, dst);
    }

  private:
    InputFile& file_;
};

class PendingOut final : public DeltaOut {
  public:
    explicit PendingOut(PendingFile& file) : file_(file) {}
    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes) noexcept override {
        return bytes.empty() || file_.write(bytes.data(), bytes.size());
    }

  private:
    PendingFile& file_;
};

// A cue sheet given for the image: the patch is for the file it names.
std::string cue_sheet_hint(InputFile& image, const std::string& path, const MessageStyle& style) {
    constexpr std::uint64_t sheet_limit = 64 * 1024;
    if (image.size() == 0 || image.size() > sheet_limit) {
        return {};
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(image.size()));
    if (!image.read_at(0, bytes)) {
        return {};
    }
    const std::string text(bytes.begin(), bytes.end());
    CueSheet sheet;
    std::string why;
    if (!looks_like_cue_sheet(text) || !parse_cue_sheet(text, sheet, why)) {
        return {};
    }
    return words(texts::kApplyCueSheet, style,
                 {path, text_of(image_of_cue_sheet(path, sheet.file))});
}

std::string not_opened(std::string_view option, const std::string& path, const OpenFailure& why,
                       const MessageStyle& style) {
    switch (why.kind) {
    case OpenFailure::Kind::folder:
        return words(texts::kApplyFolder, style, {option, path});
    case OpenFailure::Kind::not_a_file:
        return words(texts::kApplyNotFile, style, {option, path});
    default:
        return std::string(option) + " " + path + ": " + reason_text(why.error, style);
    }
}

std::string write_failure(const std::string& out, const PendingFile& file,
                          const MessageStyle& style) {
    return out + ": " + reason_text(file.error() != 0 ? file.error() : EIO, style);
}

} // namespace

int apply_patch_command(const Options& options, const MessageStyle& style) {
    const std::string& patch_path = options.patch;
    const std::string& image_path = options.disc;
    const std::string& out = options.out_dir;
    const auto say = [&](const std::string& line) {
        if (!options.quiet) {
            put(stdout, line, style);
        }
    };
    InputFile patch;
    InputFile image;
    OpenFailure why;
    if (!patch.open(patch_path, why)) {
        return fail(style, not_opened("--apply", patch_path, why, style));
    }
    if (!image.open(image_path, why)) {
        return fail(style, not_opened("--disc", image_path, why, style));
    }
    if (const FileId target = id_of_path(out); target.known) {
        if (target == image.id()) {
            return fail(style, words(texts::kApplyOutImage, style, {out}));
        }
        if (target == patch.id()) {
            return fail(style, words(texts::kApplyOutPatch, style, {out}));
        }
        std::error_code ec;
        if (std::filesystem::is_directory(path_of(out), ec)) {
            return fail(style, words(texts::kApplyFolder, style, {"-o", out}));
        }
        if (!std::filesystem::is_regular_file(path_of(out), ec)) {
            return fail(style, words(texts::kApplyNotFile, style, {"-o", out}));
        }
        if (options.no_clobber) {
            say(words(texts::kPatchedKept, style, {out}));
            return exit_done;
        }
    }
    PendingFile file(out);
    if (!file.is_open()) {
        return fail(style, write_failure(out, file, style));
    }
    PendingOut sink(file);
    FileBytes image_bytes(image);
    FileBytes patch_bytes(patch);
    const PatchResult result =
        apply_vcdiff(image_bytes, image.size(), patch_bytes, patch.size(), sink);
    switch (result.status) {
    case PatchStatus::ok:
        break;
    case PatchStatus::wrong_source: {
        const std::string hint = cue_sheet_hint(image, image_path, style);
        return fail(style, !hint.empty() ? hint
                                         : words(texts::kApplyWrongImage, style,
                                                 {image_path, patch_path, result.message}));
    }
    case PatchStatus::write_error:
        return fail(style, write_failure(out, file, style));
    case PatchStatus::memory:
        return fail(style, words(texts::kMemory, style));
    default:
        return fail(style, patch_path + ": " + result.message);
    }
    if (options.no_clobber) {
        const PendingFile::Outcome outcome = file.commit_new();
        if (outcome == PendingFile::Outcome::failed) {
            return fail(style, write_failure(out, file, style));
        }
        if (outcome == PendingFile::Outcome::target_exists) {
            say(words(texts::kPatchedKept, style, {out}));
            return exit_done;
        }
    } else if (!file.commit()) {
        return fail(style, write_failure(out, file, style));
    }
    say(words(result.checksums ? texts::kPatchedChecked : texts::kPatched, style,
              {out, std::to_string(result.target_bytes)}));
    return exit_done;
}

} // namespace veltharion
