// The inputs are opened first and the output is told from them by what the
// system says the opened files are (device and file number), so that no
// name, link or second path leads the patched image over its own source or
// its patch.
#include "apply_command.h"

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
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace veltharion {
namespace {

constexpr const char* program = "veltharion-extract";

int fail(const std::string& message) {
    console_flush(stdout);
    console_write(stderr, std::string(program) + ": " + message + "\n");
    return exit_failure;
}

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
std::string cue_sheet_hint(InputFile& image, const std::string& path) {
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
    return path + ": a cue sheet; the patch is for the image file it names: --disc " +
           text_of(image_of_cue_sheet(path, sheet.file));
}

std::string system_reason(const PendingFile& file) {
    return std::strerror(file.error() != 0 ? file.error() : EIO);
}

} // namespace

int apply_patch_command(const Options& options) {
    const std::string& patch_path = options.apply;
    const std::string& image_path = options.disc;
    const std::string& out = options.out_dir;
    InputFile patch;
    InputFile image;
    std::string why;
    if (!patch.open(patch_path, why)) {
        return fail("--apply " + patch_path + ": " + why);
    }
    if (!image.open(image_path, why)) {
        return fail("--disc " + image_path + ": " + why);
    }
    if (const FileId target = id_of_path(out); target.known) {
        if (target == image.id() || target == patch.id()) {
            return fail("-o " + out + ": is the " + (target == image.id() ? "image" : "patch") +
                        " itself; give a new file for the patched image");
        }
        std::error_code ec;
        if (std::filesystem::is_directory(path_of(out), ec)) {
            return fail("-o " + out + ": a folder; give the file to write the patched image to");
        }
        if (!std::filesystem::is_regular_file(path_of(out), ec)) {
            return fail("-o " + out + ": not a regular file; give a file to write the image to");
        }
        if (options.no_clobber) {
            if (!options.quiet) {
                console_write(stdout, "kept > " + out + " (already there, not replaced)\n");
            }
            return exit_done;
        }
    }
    PendingFile file(out);
    if (!file.is_open()) {
        return fail(out + ": " + system_reason(file));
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
        const std::string hint = cue_sheet_hint(image, image_path);
        return fail(!hint.empty() ? hint
                                  : image_path + ": not the image " + patch_path +
                                        " was made for (" + result.message + ")");
    }
    case PatchStatus::write_error:
        return fail(out + ": " + system_reason(file));
    case PatchStatus::memory:
        return fail(patch_path + ": memory cannot be obtained for its windows");
    default:
        return fail(patch_path + ": " + result.message);
    }
    if (options.no_clobber) {
        const PendingFile::Outcome outcome = file.commit_new();
        if (outcome == PendingFile::Outcome::failed) {
            return fail(out + ": " + system_reason(file));
        }
        if (outcome == PendingFile::Outcome::target_exists) {
            if (!options.quiet) {
                console_write(stdout, "kept > " + out + " (already there, not replaced)\n");
            }
            return exit_done;
        }
    } else if (!file.commit()) {
        return fail(out + ": " + system_reason(file));
    }
    if (!options.quiet) {
        console_write(stdout, "patched > " + out + " (" + std::to_string(result.target_bytes) +
                                  " bytes, " + std::to_string(result.windows) +
                                  (result.windows == 1 ? " window" : " windows") +
                                  (result.checksums ? ", checksums checked" : "") + ")\n");
    }
    return exit_done;
}

} // namespace veltharion
