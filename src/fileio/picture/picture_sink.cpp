#include "picture_sink.h"

#include "console_text.h"
#include "encoders.h"
#include "pending_file.h"
#include "status.h"
#include "utf8_path.h"

#include <new>

namespace veltharion {
namespace {

constexpr std::string_view bmp_suffix = ".BMP";

} // namespace

std::string output_path(const OutputSettings& settings, std::string_view name) {
    std::string file(name);
    if (settings.format == PictureFormat::png) {
        if (file.ends_with(bmp_suffix)) {
            file.resize(file.size() - bmp_suffix.size());
        }
        file += ".png";
    }
    if (settings.folder.empty()) {
        return file;
    }
    return join_path(text_of(settings.folder), file);
}

std::int32_t check_picture(PictureFormat format, const Picture& picture) {
    return format == PictureFormat::png ? check_png(picture) : check_bmp(picture);
}

std::int32_t write_picture(PictureFormat format, const Picture& picture, const std::string& path,
                           bool no_clobber, bool* kept) {
    PendingFile out(path);
    if (!out.is_open()) {
        return ERR_WRITE;
    }
    const std::int32_t status =
        format == PictureFormat::png ? encode_png(picture, out) : encode_bmp(picture, out);
    if (status != 0) {
        return status;
    }
    if (!no_clobber) {
        return out.commit() ? 0 : ERR_WRITE;
    }
    switch (out.commit_new()) {
    case PendingFile::Outcome::committed:
        return 0;
    case PendingFile::Outcome::target_exists:
        // Not a failure: the user asked to keep what is there.
        if (kept != nullptr) {
            *kept = true;
        }
        return 0;
    case PendingFile::Outcome::failed:
        break;
    }
    return ERR_WRITE;
}

std::int32_t FileSink::put(const Picture& picture, std::string& file) noexcept {
    if (const std::int32_t status = check_picture(settings_.format, picture); status != 0) {
        return status;
    }
    try {
        file = output_path(settings_, picture.name);
        bool kept = false;
        if (const std::int32_t status =
                write_picture(settings_.format, picture, file, settings_.no_clobber, &kept);
            status != 0) {
            return status;
        }
        if (!settings_.quiet) {
            // In pieces, so that no allocation can fail once the file is
            // written; the name is UTF-8 on Windows, as the arguments were.
            write_console_text(lines_, kept ? "kept > " : "done > ", MessageEncoding::utf8);
            write_console_text(lines_, file, MessageEncoding::utf8);
            write_console_text(lines_, kept ? " (already there, not replaced)\n" : "\n",
                               MessageEncoding::utf8);
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY;
    }
}

std::int32_t ListingSink::put(const Picture& picture, std::string& file) noexcept {
    if (const std::int32_t status = check_picture(settings_.format, picture); status != 0) {
        return status;
    }
    try {
        file = output_path(settings_, picture.name);
        return 0;
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY;
    }
}

} // namespace veltharion
