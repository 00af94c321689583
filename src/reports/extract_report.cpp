/*
 * Collects in memory what the extraction runs report and turns it into one JSON string on request.
 * begin_run has to come before a run's callbacks, as it sets the run name that failures copy and
 * drops the disc file and unfinished error line of the run before. From then on file_loaded sets
 * the disc file, add_file copies it into each file entry, and error_file and error_text build one
 * failure together for as long as open_ is set. Entries of all runs stay in the two lists until
 * json reads them.
 */
#include "extract_report.h"

#include "host_file.h"
#include "list_report.h"

#include <exception>
#include <system_error>

namespace veltharion {

// Keeps references, so the console, the picture sink and the disc source must outlive this object.
ExtractReport::ExtractReport(MessageSink& console, const FileSink& pictures,
                             const DiscSource& source)
    : MessageSink(console.style()), console_(console), pictures_(pictures), source_(source) {}

// The callbacks come from inside the runs, which take no exception.
template <class Record> void ExtractReport::record(Record&& what) noexcept {
    try {
        what();
    } catch (const std::exception&) {
        // What was being recorded may be lost, but the run goes on and json tells of the gap;
        // nothing sets the flag back to true.
        complete_ = false;
    }
}

void ExtractReport::begin_run(const char* name) {
    run_ = name;
    disc_file_.clear();
    open_ = false;
}

void ExtractReport::file_loaded(const char* name, std::int32_t /*result*/) noexcept {
    record([&] {
        disc_file_ = source_.describe(name);
        last_file_ = name;
    });
}

void ExtractReport::picture(const char* /*name*/, const char* file, std::uint32_t width,
                            std::uint32_t height, std::uint16_t bpp) noexcept {
    add_file(file, width, height, bpp);
}

void ExtractReport::other_file(const char* /*name*/, const char* file) noexcept {
    add_file(file, 0, 0, 0);
}

void ExtractReport::add_file(const char* file, std::uint32_t width, std::uint32_t height,
                             std::uint16_t bpp) noexcept {
    record([&] {
        File f;
        f.file = file;
        f.from = disc_file_;
        // Asked for at once, since a later write through the sink could change the answer.
        f.kept = pictures_.last_kept();
        // Its host facts: by its UTF-16 name on Windows, no letter lost.
        f.bytes = host_facts(f.file).size;
        f.width = width;
        f.height = height;
        f.bpp = bpp;
        files_.push_back(std::move(f));
    });
}

// No error code comes with this call, so the failure keeps the default of -1.
void ExtractReport::gave_up(const char* why) noexcept {
    record([&] {
        Failure f;
        f.run = run_;
        f.message = why;
        f.file = disc_file_;
        failures_.push_back(std::move(f));
    });
}

void ExtractReport::error_file(std::int32_t code, std::string_view file) noexcept {
    console_.error_file(code, file);
    record([&] {
        // A file name may come before its message: this opens a failure without text, and
        // error_text then appends to it. If one is open already, only its file is replaced.
        if (!open_) {
            failures_.push_back(Failure{run_, code, {}, {}});
            open_ = true;
        }
        failures_.back().file = file;
    });
}

void ExtractReport::error_text(std::int32_t code, std::string_view bytes) noexcept {
    console_.error_text(code, bytes);
    record([&] {
        if (!open_) {
            failures_.push_back(Failure{run_, code, {}, disc_file_});
            open_ = true;
        }
        Failure& f = failures_.back();
        f.code = code;
        // A message may come in pieces, and a line end closes it: "read " and then "failed\n" give
        // one failure, "read failed", and the next piece starts another. An empty piece leaves it
        // open.
        const bool ends = !bytes.empty() && bytes.back() == '\n';
        f.message.append(ends ? bytes.substr(0, bytes.size() - 1) : bytes);
        open_ = !ends;
    });
}

std::string ExtractReport::json(const std::string& disc, const DiscKind& kind,
                                const std::string& out, PictureFormat format,
                                int exit_status) const {
    std::string j = "{\n  \"version\": " + std::to_string(json_version) +
                    ",\n  \"report\": \"extraction\",\n" + json_disc_fields(disc, kind);
    j += "  \"out\": " + json_quoted(out.empty() ? "." : out) + ",\n";
    j += std::string("  \"format\": \"") + (format == PictureFormat::png ? "png" : "bmp") + "\",\n";
    j += "  \"files\": [";
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const File& f = files_[i];
        j += i == 0 ? "\n" : ",\n";
        // bpp decides for all three numbers, so a file that is no picture gets a null width and
        // height too, not 0.
        const auto shape = [&](std::uint32_t value) {
            return f.bpp == 0 ? std::string("null") : std::to_string(value);
        };
        j += "    {\"file\": " + json_quoted(f.file) + ", \"status\": \"" +
             (f.kept ? "kept" : "written") + "\", \"bytes\": " + std::to_string(f.bytes) +
             ", \"width\": " + shape(f.width) + ", \"height\": " + shape(f.height) +
             ", \"bits_per_pixel\": " + shape(f.bpp) + ", \"from\": " + json_quoted(f.from) + "}";
    }
    j += files_.empty() ? "],\n" : "\n  ],\n";
    j += "  \"failures\": [";
    for (std::size_t i = 0; i < failures_.size(); ++i) {
        const Failure& f = failures_[i];
        j += i == 0 ? "\n" : ",\n";
        j += "    {\"run\": " + json_quoted(f.run) + ", \"code\": " + std::to_string(f.code) +
             ", \"message\": " + json_quoted(f.message) +
             ", \"file\": " + (f.file.empty() ? std::string("null") : json_quoted(f.file)) + "}";
    }
    j += failures_.empty() ? "],\n" : "\n  ],\n";
    j += std::string("  \"complete\": ") + (complete_ ? "true" : "false") + ",\n";
    j += "  \"exit_status\": " + std::to_string(exit_status) + "\n}\n";
    return j;
}

} // namespace veltharion
