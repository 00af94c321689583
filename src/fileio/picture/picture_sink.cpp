#include "picture_sink.h"

#include "console_text.h"
#include "encoders.h"
#include "host_path.h"
#include "messages.h"
#include "pending_file.h"
#include "status.h"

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
    return join_path(settings.folder, file);
}

std::int32_t check_picture(PictureFormat format, const Picture& picture) {
    return format == PictureFormat::png ? check_png(picture) : check_bmp(picture);
}

std::int32_t encode_picture(PictureFormat format, const Picture& picture, ByteOut& out) {
    return format == PictureFormat::png ? encode_png(picture, out) : encode_bmp(picture, out);
}

namespace {

std::int32_t write_failed(const PendingFile& out, FailureDetail* failure) {
    if (failure != nullptr) {
        failure->error = out.error();
        failure->overwritten = out.overwritten();
    }
    return ERR_WRITE;
}

} // namespace

std::int32_t write_picture(PictureFormat format, const Picture& picture, const std::string& path,
                           bool no_clobber, bool* kept, FailureDetail* failure,
                           LeftoverSweep* sweep) {
    PendingFile out(path, sweep);
    if (!out.is_open()) {
        return write_failed(out, failure);
    }
    const std::int32_t status = encode_picture(format, picture, out);
    if (status == ERR_WRITE) {
        return write_failed(out, failure);
    }
    if (status != 0) {
        return status;
    }
    if (!no_clobber) {
        return out.commit() ? 0 : write_failed(out, failure);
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
    return write_failed(out, failure);
}

std::int32_t FileSink::put(const Picture& picture, std::string& file) noexcept {
    if (const std::int32_t status = check_picture(settings_.format, picture); status != 0) {
        return status;
    }
    try {
        last_kept_ = false;
        file = output_path(settings_, picture.name);
        failure_ = FailureDetail{file};
        bool kept = false;
        if (const std::int32_t status =
                write_picture(settings_.format, picture, file, settings_.no_clobber, &kept,
                              &failure_, &leftovers_);
            status != 0) {
            return status;
        }
        last_kept_ = kept;
        ++(kept ? kept_ : written_);
        if (!settings_.quiet) {
            // In pieces: nothing is allocated for the line.
            console_write(lines_, kept ? "kept > " : "done > ", MessageEncoding::utf8);
            console_write(lines_, file, MessageEncoding::utf8);
            console_write(lines_, kept ? " (already there, not replaced)\n" : "\n",
                          MessageEncoding::utf8);
            ++lines_printed_;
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

std::int32_t MemorySink::put(const Picture& picture, std::string& file) noexcept {
    if (const std::int32_t status = check_picture(format_, picture); status != 0) {
        return status;
    }
    try {
        file = output_path(OutputSettings{{}, format_}, picture.name);
        MemoryOut out;
        const std::int32_t status = encode_picture(format_, picture, out);
        if (status != 0) {
            // Memory is the only thing that can fail here.
            return status == ERR_WRITE ? ERR_MEMORY : status;
        }
        files_.push_back(
            File{file, std::move(out.bytes()), picture.width, picture.height, picture.bpp});
        return 0;
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY;
    }
}

} // namespace veltharion
