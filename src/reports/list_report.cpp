/*
 * Writes the list report as text or JSON, piece by piece while the runs go, so what is already out
 * cannot be changed. The constructor writes the head, each run then needs begin_run, its callbacks
 * and end_run, and finish closes the document. The callbacks fill file_, pictures_ and failure_; a
 * disc file is held back until the next file_loaded or end_run, because pictures made later decide
 * what its streams became. The counters runs_written_ and files_written_ decide where JSON commas
 * and line breaks go.
 */
#include "list_report.h"

#include "messages.h"
#include "status.h"

#include <cinttypes>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace veltharion {
namespace {

// Plain words for each error code, as its message says them.
std::string reason_of(std::int32_t code) {
    return status_words(code, StatusWords::reason, MessageLanguage::english);
}

// These words are the values of the JSON "use" member, so changing one changes what readers of the
// report get. The last return serves a value outside the enumerators.
const char* use_name(StreamUse use) {
    switch (use) {
    case StreamUse::leading:
        return "leading";
    case StreamUse::screen:
        return "screen";
    case StreamUse::not_screen:
        return "not_screen";
    case StreamUse::table:
        return "table";
    case StreamUse::not_table:
        return "not_table";
    }
    return "unknown";
}

void put(std::FILE* out, std::string_view text) {
    console_write(out, text);
}

// The length of the UTF-8 sequence at the start of `s`, or 0 when it is none
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8_sequence(std::string_view s) {
    // `s` must not be empty, as its first byte is read without a check. The cast keeps bytes from
    // 0x80 up from turning negative where char is signed.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t n = 0;
    // Bounds for the second byte alone, where a bad form with a good lead byte shows. After E0 a
    // byte below A0 is overlong, after ED one above 9F is a surrogate, after F0 one below 90 is
    // overlong, and after F4 one above 8F is past U+10FFFF. So ED A0 80 gives 0, while E2 82 AC
    // gives 3.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out, because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut off at the end is refused before a byte past it
    // is read.
    if (s.size() < n || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < n; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return n;
}

std::string json_number(std::int64_t value) {
    return std::to_string(value);
}

std::string json_or_null(const std::string& text) {
    return text.empty() ? "null" : json_quoted(text);
}

} // namespace

// Valid UTF-8 is copied as it stands and the characters JSON forbids in a string are escaped, so
// the result is a valid JSON string whatever bytes come in. Each pass removes at least one byte,
// which ends the loop.
std::string json_quoted(std::string_view bytes) {
    std::string out = "\"";
    while (!bytes.empty()) {
        const std::size_t n = utf8_sequence(bytes);
        if (n == 0) {
            out += "\xEF\xBF\xBD"; // U+FFFD
            // Only one byte is dropped, so a good character right after a bad byte is kept: FF 41
            // gives U+FFFD and then A, and ED A0 80 gives U+FFFD three times.
            bytes.remove_prefix(1);
            continue;
        }
        const char c = bytes[0];
        if (n > 1) {
            out.append(bytes.substr(0, n));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
        bytes.remove_prefix(n);
    }
    out += '"';
    return out;
}

// The text ends in a comma and a line end, so the caller must follow it with another member. A
// zero number or an empty string, except for the disc name, becomes null.
std::string json_disc_fields(const std::string& disc, const DiscKind& kind) {
    const auto number_or_null = [](std::uint32_t n) {
        return n == 0 ? std::string("null") : json_number(n);
    };
    return "  \"disc\": " + json_quoted(disc) + ",\n  \"disc_kind\": " + json_or_null(kind.token) +
           ",\n  \"sector_size\": " + number_or_null(kind.sector_size) +
           ",\n  \"mode\": " + number_or_null(kind.mode) +
           ",\n  \"cue_sheet\": " + json_or_null(kind.cue_sheet) +
           ",\n  \"disc_description\": " + json_or_null(kind.description) + ",\n";
}

// The JSON head stops inside the "runs" array, which stays open until finish closes it.
ListReport::ListReport(std::FILE* out, Format format, const std::string& disc, const DiscKind& kind,
                       const DiscSource& source, MessageStyle style)
    : MessageSink(style), out_(out), format_(format), source_(source) {
    if (format_ == Format::json) {
        put("{\n  \"version\": " + json_number(json_version) + ",\n  \"report\": \"list\",\n" +
            json_disc_fields(disc, kind) + "  \"runs\": [");
    } else {
        put("Disc: " + disc + (kind.description.empty() ? "" : ", " + kind.description) + "\n");
    }
}

void ListReport::put(std::string_view text) {
    // The qualified name is needed: a plain call to put would look up this member instead of the
    // function above.
    veltharion::put(out_, text);
}

// The callbacks come from inside the runs, which take no exception: a
// report that cannot grow says so instead.
template <class Record> void ListReport::record(Record&& what) noexcept {
    try {
        // A callback outside begin_run and end_run is dropped, as there is no run to hold it.
        if (in_run_) {
            what();
        }
    } catch (const std::exception&) {
        incomplete_ = true;
    }
}

// Clears what belongs to one run; pictures_total_, runs_written_ and incomplete_ carry on to
// finish.
void ListReport::begin_run(const char* name) {
    in_run_ = true;
    run_name_ = name;
    files_written_ = 0;
    pictures_.clear();
    failure_.reset();
    file_.reset();
    if (format_ == Format::json) {
        // The comma goes in front of each run but the first, since it is not known yet whether
        // another will follow.
        put(std::string(runs_written_ == 0 ? "\n" : ",\n") +
            "    {\n      \"run\": " + json_quoted(run_name_) + ",\n      \"files\": [");
    } else {
        put(run_name_ == "staff" ? "\nStaff-roll run\n" : "\nTitle run\n");
    }
}

// The run's one failure, made on first use so that the callbacks can fill it in whatever order
// they come. It takes the name of the disc file in hand at that moment. The reference holds until
// begin_run resets failure_.
ListReport::Failure& ListReport::failure() {
    if (!failure_) {
        failure_ = Failure{};
        if (file_) {
            failure_->file = file_->name;
        }
    }
    return *failure_;
}

void ListReport::end_run(std::int32_t status) {
    // Without this a second call would write the end of the run twice and break the JSON.
    if (!in_run_) {
        return;
    }
    // A failing status that no callback explained still gets a failure. This must come before
    // flush_file, which empties file_, where failure() finds the file's name.
    if (status != 0 && !failure_) {
        failure().reason = "the run failed without a message";
    }
    // The run's last disc file has no later file_loaded to write it out, and it must be out before
    // the "files" array closes below.
    flush_file();
    pictures_total_ += pictures_.size();
    if (format_ == Format::json) {
        std::string j = files_written_ == 0 ? "],\n" : "\n      ],\n";
        j += "      \"pictures\": [";
        for (std::size_t i = 0; i < pictures_.size(); ++i) {
            const Picture& p = pictures_[i];
            j += i == 0 ? "\n" : ",\n";
            j += "        {\"file\": " + json_quoted(p.file) +
                 ", \"from\": " + json_quoted(p.from) + ", \"width\": " + json_number(p.width) +
                 ", \"height\": " + json_number(p.height) +
                 ", \"bits_per_pixel\": " + json_number(p.bpp) + "}";
        }
        j += pictures_.empty() ? "],\n" : "\n      ],\n";
        j += "      \"status\": " + json_number(status) + ",\n";
        j += "      \"failure\": ";
        if (failure_) {
            const Failure& f = *failure_;
            std::string message = f.message;
            if (!message.empty() && message.back() == '\n') {
                message.pop_back();
            }
            j += "{\"code\": " + json_number(f.code) +
                 ", \"message\": " + (f.printed ? json_quoted(message) : std::string("null")) +
                 ", \"reason\": " + json_quoted(f.reason) + ", \"file\": " + json_or_null(f.file) +
                 ", \"offset\": " + (f.offset ? json_number(*f.offset) : std::string("null")) +
                 "}\n";
        } else {
            j += "null\n";
        }
        j += "    }";
        put(j);
    } else if (failure_) {
        const Failure& f = *failure_;
        // As the console shows it, line end included.
        put(f.printed ? f.message : "  failed without a message: " + f.reason + "\n");
    }
    ++runs_written_;
    in_run_ = false;
}

// Belongs after the last end_run, since it closes the "runs" array and the document itself.
void ListReport::finish(int exit_status) {
    if (format_ == Format::json) {
        put(std::string(runs_written_ == 0 ? "],\n" : "\n  ],\n") +
            "  \"complete\": " + (incomplete_ ? "false" : "true") + ",\n" +
            "  \"exit_status\": " + json_number(exit_status) + "\n}\n");
        return;
    }
    std::string text;
    if (incomplete_) {
        text += "\nThe report is incomplete: memory ran out while it was made.\n";
    }
    // Appended piece by piece: g++ 12 at -O3 warns falsely on "\n" + a temporary.
    text += '\n';
    text += std::to_string(pictures_total_);
    text += pictures_total_ == 1 ? " picture" : " pictures";
    text += "; exit status ";
    text += std::to_string(exit_status);
    text += '\n';
    put(text);
}

// For each use listed here either the output or the reason is filled and the other left empty;
// flush_file tells the cases apart by an empty output.
ListReport::Fate ListReport::fate_of(const File& file, const Stream& stream) {
    switch (stream.use) {
    case StreamUse::leading:
        return {{}, "leading stream, counted, not decoded"};
    case StreamUse::not_screen:
        return {{}, "not a screen (decoded size is not 262144)"};
    case StreamUse::not_table:
        return {{}, "not a pattern-name table (decoded size is not 2048)"};
    case StreamUse::screen: {
        // stream() set this index when it added the screen, so it is in range for a stream with
        // this use.
        const Screen& screen = file.screens[stream.screen];
        // Only picture() fills the output, so one still empty when the file is written means the
        // picture never came.
        if (!screen.output.empty()) {
            return {screen.output, {}};
        }
        return {{}, "the run failed before " + screen.picture + " was made"};
    }
    case StreamUse::table:
        if (!file.tables_output.empty()) {
            return {file.tables_output, {}};
        }
        return {{}, "the run failed before the title picture was made"};
    }
    return {};
}

// The disc file in hand, written out now that nothing more can change it.
void ListReport::flush_file() {
    if (!file_) {
        return;
    }
    const File& file = *file_;
    if (format_ == Format::json) {
        std::string j = files_written_ == 0 ? "\n" : ",\n";
        j += "        {\n          \"name\": " + json_quoted(file.name) + ",\n";
        j += "          \"path\": " + json_quoted(file.path) + ",\n";
        // A negative result marks a file that was not read and has no size; 0 is a real size.
        j += "          \"bytes\": " +
             (file.result >= 0 ? json_number(file.result) : std::string("null")) + ",\n";
        j += "          \"streams\": [";
        put(j);
        for (std::size_t k = 0; k < file.streams.size(); ++k) {
            const Stream& s = file.streams[k];
            const Fate fate = fate_of(file, s);
            put(std::string(k == 0 ? "\n" : ",\n") +
                "            {\"offset\": " + json_number(s.offset) +
                ", \"length\": " + json_number(s.length) + ", \"size\": " + json_number(s.size) +
                ", \"use\": \"" + use_name(s.use) + "\", \"output\": " + json_or_null(fate.output) +
                ", \"reason\": " + json_or_null(fate.reason) + "}");
        }
        put(std::string(file.streams.empty() ? "]\n" : "\n          ]\n") + "        }");
    } else {
        std::string text = "  " + file.name + ": " + file.path;
        text += file.result >= 0 ? ", " + std::to_string(file.result) + " bytes\n" : ", not read\n";
        if (!file.streams.empty()) {
            text += "        offset     length    decoded  becomes\n";
        }
        put(text);
        std::size_t passed_over = 0;
        for (const Stream& s : file.streams) {
            const Fate fate = fate_of(file, s);
            // Only passed-over streams count towards the limit: a stream that became something
            // stops at the first test and is still printed. If the limit were 5 and 8 were passed
            // over, 3 would be skipped here and told of as "3 more streams" below.
            if (fate.output.empty() && ++passed_over > text_passed_over_limit) {
                continue;
            }
            // A 32-bit value has at most 10 digits, so the line takes 4 + 10 + 1 + 10 + 1 + 10 + 2
            // = 38 characters and the closing zero.
            char numbers[64];
            std::snprintf(numbers, sizeof numbers,
                          "    %10" PRIu32 " %10" PRIu32 " %10" PRIu32 "  ", s.offset, s.length,
                          s.size);
            put(std::string(numbers) +
                (fate.output.empty()
                     ? "passed over: " + fate.reason
                     : (s.use == StreamUse::table ? "a table of " + fate.output : fate.output)) +
                "\n");
        }
        if (passed_over > text_passed_over_limit) {
            const std::size_t more = passed_over - text_passed_over_limit;
            put("    ... and " + std::to_string(more) + " more stream" + (more == 1 ? "" : "s") +
                " passed over (--json lists them all)\n");
        }
        for (const std::string& line : file.makes) {
            put(line);
        }
    }
    ++files_written_;
    // Both file_loaded and end_run call this, so the file is dropped once written and cannot come
    // out twice.
    file_.reset();
}

void ListReport::file_loaded(const char* name, std::int32_t result) noexcept {
    // The file before must go out before file_ is replaced. If that fails, it is dropped, so that
    // no later flush writes its beginning again.
    try {
        flush_file();
    } catch (const std::exception&) {
        incomplete_ = true;
        file_.reset();
    }
    record([&] {
        file_ = File{};
        File& file = *file_;
        file.name = name;
        file.path = source_.describe(name);
        file.result = result;
        // Room for as many streams as the bytes can hold (3 bytes at least each).
        if (result > 0) {
            // 10 bytes give room for 10 / 3 + 1 = 4 streams. The name, path and result are set by
            // now, so the file is still listed if the memory for this is not there.
            file.streams.reserve(static_cast<std::size_t>(result) / 3 + 1);
        }
        // file_in reported the failure before the run could tell of the file.
        if (result < 0) {
            // That failure was made while the file before was still in hand, or none, so the name
            // it took is replaced.
            failure().file = file.name;
        }
    });
}

void ListReport::stream(std::uint32_t offset, std::uint32_t length, std::uint32_t size,
                        StreamUse use, const char* picture) noexcept {
    record([&] {
        if (!file_) {
            return;
        }
        Stream s{offset, length, size, use, 0};
        if (use == StreamUse::screen) {
            // The index is taken before the screen is added, so a file's third screen gets 2. The
            // stream goes in after its screen and so never points past the end of the list.
            s.screen = static_cast<std::uint32_t>(file_->screens.size());
            file_->screens.push_back({picture != nullptr ? picture : "", {}});
        }
        file_->streams.push_back(s);
    });
}

// This may make the failure before its text comes. printed stays false, so error_text still fills
// in the code and the reason.
void ListReport::stream_refused(std::uint32_t offset, std::int32_t /*status*/) noexcept {
    // The code and the message follow through errormes.
    record([&] { failure().offset = offset; });
}

void ListReport::picture(const char* name, const char* file, std::uint32_t width,
                         std::uint32_t height, std::uint16_t bpp) noexcept {
    static_cast<void>(name);
    record([&] {
        Picture p;
        p.file = file;
        p.width = width;
        p.height = height;
        p.bpp = bpp;
        if (file_) {
            p.from = file_->name;
            // A screen comes right after the stream that named it; the title
            // picture comes of the file's two tables.
            if (!file_->streams.empty() && file_->streams.back().use == StreamUse::screen) {
                file_->screens[file_->streams.back().screen].output = file;
            } else {
                // One name serves both tables, as fate_of gives it for each table stream. The line
                // added to makes is for the text form, which prints it below the streams.
                file_->tables_output = file;
                file_->makes.push_back("    makes " + std::string(file) + ": " +
                                       std::to_string(width) + " x " + std::to_string(height) +
                                       ", " + std::to_string(bpp) + " bits per pixel\n");
            }
        }
        pictures_.push_back(std::move(p));
    });
}

void ListReport::gave_up(const char* why) noexcept {
    // Replaces a reason set before, but the first error text to come after this puts its own
    // reason in place.
    record([&] { failure().reason = why; });
}

void ListReport::error_text(std::int32_t code, std::string_view bytes) noexcept {
    record([&] {
        Failure& f = failure();
        // The first piece fixes the code and the reason, and later ones only lengthen the message:
        // pieces with codes 5 and then 7 leave code 5 and both texts.
        if (!f.printed) {
            f.printed = true;
            f.code = code;
            f.reason = reason_of(code);
        }
        f.message.append(bytes);
    });
}

} // namespace veltharion
