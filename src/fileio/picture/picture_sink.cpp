/*
 * Turns finished pictures, and plain bytes, into named output. The FileSink methods differ in what
 * they check and how they name the file, then all hand a callback to make, which settles the
 * place, opens a pending file, lets the callback fill it, commits it, counts it and prints a line.
 * ListingSink stops after the check and the name, and MemorySink encodes into memory instead of a
 * file. write_picture offers the file path without a sink, and so without the input file test, the
 * counters or the line.
 */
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

std::string output_file(const OutputSettings& settings, std::string_view name) {
    if (settings.folder.empty()) {
        return std::string(name);
    }
    return join_path(settings.folder, name);
}

// Only PNG output changes the name, and only an upper-case .BMP is cut off: TITLE.BMP becomes
// TITLE.png, but TITLE.bmp becomes TITLE.bmp.png.
std::string output_path(const OutputSettings& settings, std::string_view name) {
    std::string file(name);
    if (settings.format == PictureFormat::png) {
        if (file.ends_with(bmp_suffix)) {
            file.resize(file.size() - bmp_suffix.size());
        }
        file += ".png";
    }
    return output_file(settings, file);
}

std::int32_t check_picture(PictureFormat format, const Picture& picture) {
    return format == PictureFormat::png ? check_png(picture) : check_bmp(picture);
}

std::int32_t encode_picture(PictureFormat format, const Picture& picture, ByteOut& out) {
    return format == PictureFormat::png ? encode_png(picture, out) : encode_bmp(picture, out);
}

namespace {

// Has to run while the pending file still exists, since the details come from it. Returning
// ERR_WRITE lets callers report and leave in one statement.
std::int32_t write_failed(const PendingFile& out, FailureDetail* failure) {
    if (failure != nullptr) {
        failure->error = out.error();
        failure->overwritten = out.overwritten();
    }
    return ERR_WRITE;
}

// Gives the complete file its name: replacing what is there, or with
// `no_clobber` keeping it (then `kept` is set).
std::int32_t commit_file(PendingFile& out, bool no_clobber, bool* kept, FailureDetail* failure) {
    if (!no_clobber) {
        return out.commit() ? 0 : write_failed(out, failure);
    }
    // `kept` is only ever set to true, never cleared, so the caller must start it at false. As
    // both outcomes return 0, it alone tells a kept file from a new one.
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

} // namespace

// Does not call check_picture itself; a status other than ERR_WRITE from the encoder is passed on
// with `failure` untouched. Each early return destroys `out` before any commit, so the target's
// name is not taken.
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
    return commit_file(out, no_clobber, kept, failure);
}

// `write` runs before make returns, so the callbacks may capture their caller's arguments by
// reference. `picture` only chooses which pair of counters the file goes to.
template <class Write>
std::int32_t FileSink::make(const std::string& file, bool picture, Write&& write) noexcept {
    try {
        // Starts afresh for each file, so write_failure does not mix in details of an earlier one.
        failure_ = FailureDetail{file};
        OutputPlace place;
        Refusal refusal;
        // Asked before the pending file is built, so a refused output never gets one. Null inputs
        // become an empty set, and on refusal the input concerned is kept for the message.
        if (!decide_output(file, settings_.inputs != nullptr ? *settings_.inputs : InputSet{},
                           place, refusal)) {
            failure_.input = refusal.input;
            return ERR_WRITE;
        }
        PendingFile out(std::move(place), &leftovers_);
        if (!out.is_open()) {
            return write_failed(out, &failure_);
        }
        // Only ERR_WRITE has details to fetch from the pending file; ERR_MEMORY passes through as
        // it is.
        if (const std::int32_t status = write(out); status != 0) {
            return status == ERR_WRITE ? write_failed(out, &failure_) : status;
        }
        bool kept = false;
        if (const std::int32_t status = commit_file(out, settings_.no_clobber, &kept, &failure_);
            status != 0) {
            return status;
        }
        // Reached only after a successful commit, so a failed file changes no counter and prints
        // no line.
        last_kept_ = kept;
        if (picture) {
            ++(kept ? kept_ : written_);
        } else {
            ++(kept ? files_kept_ : files_written_);
        }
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

// The check comes first, so a refused picture returns ERR_ARG with `file` unchanged and nothing
// created. Once the name is built, `file` holds it even if the writing then fails.
std::int32_t FileSink::put(const Picture& picture, std::string& file) noexcept {
    if (const std::int32_t status = check_picture(settings_.format, picture); status != 0) {
        return status;
    }
    last_kept_ = false;
    try {
        file = output_path(settings_, picture.name);
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY;
    }
    const PictureFormat format = settings_.format;
    return make(file, true, [&](PendingFile& out) {
        return format == PictureFormat::png ? encode_png(picture, out) : encode_bmp(picture, out);
    });
}

// Checks and encodes as PNG even when the sink's format is BMP, and takes the name unaltered, so
// the caller supplies the extension.
std::int32_t FileSink::put_png(const Picture& picture, std::string& file) noexcept {
    if (const std::int32_t status = check_png(picture); status != 0) {
        return status;
    }
    last_kept_ = false;
    try {
        file = output_file(settings_, picture.name);
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY;
    }
    return make(file, true, [&](PendingFile& out) { return encode_png(picture, out); });
}

std::int32_t FileSink::put_file(std::string_view name, std::span<const std::uint8_t> bytes,
                                std::string& file) noexcept {
    // Cleared before anything can fail, so an error here is not taken for a kept file; make sets
    // it again after the commit.
    last_kept_ = false;
    try {
        file = output_file(settings_, name);
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY;
    }
    return make(file, false, [&](PendingFile& out) {
        return out.write(bytes.data(), bytes.size()) ? 0 : ERR_WRITE;
    });
}

// Uses the same check and naming as FileSink::put, so the listed name matches the one a real run
// would use. It does not look at the disk, so existing files and input files make no difference
// here.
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

std::int32_t ListingSink::put_png(const Picture& picture, std::string& file) noexcept {
    if (const std::int32_t status = check_png(picture); status != 0) {
        return status;
    }
    try {
        file = output_file(settings_, picture.name);
        return 0;
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY;
    }
}

// With no picture to check, running out of memory for the name is the only error returned.
std::int32_t ListingSink::put_file(std::string_view name, std::span<const std::uint8_t> /*bytes*/,
                                   std::string& file) noexcept {
    try {
        file = output_file(settings_, name);
        return 0;
    } catch (const std::bad_alloc&) {
        return ERR_MEMORY;
    }
}

// The file joins the list only once it is fully encoded, so a failure adds no partial entry.
std::int32_t MemorySink::put(const Picture& picture, std::string& file) noexcept {
    if (const std::int32_t status = check_picture(format_, picture); status != 0) {
        return status;
    }
    try {
        // The empty folder leaves the bare file name: TITLE.BMP, or TITLE.png when the format is
        // PNG.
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
