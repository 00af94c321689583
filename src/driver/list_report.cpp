/*
 * Records what the extraction runs read and produce, then prints it as text or JSON. begin_run
 * opens a run record, the callbacks fill in its files, streams, pictures and failure, and end_run
 * stores the status, so the calls must come in that order. New entries attach to the latest run
 * and its latest file, which means the order of the callbacks carries the links between them.
 * Error messages arrive in pieces and gather in one failure per run. Both printers ask fate_of
 * what became of a stream, so the two formats agree on it.
 */
#include "list_report.h"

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
    // errormes hands over its "Error!  " prefix before it looks for a text, so a code without a
    // message can arrive here too; it falls to the default and is given by number.
    switch (code) {
    case ERR_DRIVE:
        return "the drive is invalid";
    case ERR_NOFILE:
        return "the file cannot be found";
    case ERR_UNSUPPORTED:
        return "this file is not supported";
    case ERR_ARG:
        return "an invalid argument was entered";
    case ERR_MEMORY:
        return "memory cannot be obtained";
    case ERR_REFERENCE:
        return "the reference position is not correct";
    case ERR_OVERRUN:
        return "the data area was exceeded";
    case ERR_READ:
        return "reading the file failed";
    case ERR_WRITE:
        return "writing the file failed";
    default:
        return "error code " + std::to_string(code);
    }
}

const char* use_name(StreamUse use) {
    // These words are the values of "use" in the JSON report, so changing one changes the output
    // format. The return after the switch serves a value outside the enumeration.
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
    std::fwrite(text.data(), 1, text.size(), out);
}

// The length of the UTF-8 sequence at the start of `s`, or 0 when it is none
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8_sequence(std::string_view s) {
    // The text must not be empty, since its first byte is read unchecked; the loop in json_quoted
    // sees to that. The cast keeps bytes from 0x80 up from turning negative where char is signed.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t n = 0;
    // Only the second byte has a range that depends on the lead byte; later ones are always 80 to
    // BF. After E0 it starts at A0, so the overlong E0 80 80 is refused; after ED it ends at 9F,
    // which shuts out surrogates; after F4 it ends at 8F, which stops at U+10FFFF. Leads C0 and C1
    // could only begin overlong forms and get 0 below.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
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
    // The size test comes first, so a sequence cut off at the end of the text is refused without
    // reading past it.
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

// The 64-bit parameter holds both the signed results and the full unsigned 32-bit range, so an
// offset of 4294967295 does not turn negative.
std::string json_number(std::int64_t value) {
    return std::to_string(value);
}

std::string json_or_null(const std::string& text) {
    return text.empty() ? "null" : json_quoted(text);
}

} // namespace

std::string json_quoted(std::string_view bytes) {
    std::string out = "\"";
    // A bad sequence costs one byte at a time, so reading resumes at the next possible start. For
    // E2 82 41 both E2 and 82 become U+FFFD, and the 41 survives as "A".
    while (!bytes.empty()) {
        const std::size_t n = utf8_sequence(bytes);
        if (n == 0) {
            out += "\xEF\xBF\xBD"; // U+FFFD
            bytes.remove_prefix(1);
            continue;
        }
        const char c = bytes[0];
        // Longer sequences are copied whole, so the tests below see ASCII characters only.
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

// The source is held by reference and asked for paths during the runs, so it must stay alive at
// least that long.
ListReport::ListReport(std::string disc, std::string kind, const DiscSource& source,
                       MessageEncoding encoding)
    : MessageSink(encoding), disc_(std::move(disc)), kind_(std::move(kind)), source_(source) {}

void ListReport::begin_run(const char* name) {
    // Adding a run may move the earlier ones in memory, so a pointer from current() must not be
    // kept across this call. An exception here reaches the caller, unlike in the callbacks.
    Run run;
    run.name = name;
    runs_.push_back(std::move(run));
}

void ListReport::end_run(std::int32_t status) {
    Run* run = current();
    if (run == nullptr) {
        return;
    }
    run->status = status;
    // A failure already recorded by a callback is kept, as it says more than this fallback. The
    // fallback makes sure a nonzero status does not appear without a reason.
    if (status != 0 && !run->failure) {
        Failure& f = failure_of(*run);
        f.reason = "the run failed without a message";
    }
}

ListReport::Run* ListReport::current() {
    return runs_.empty() ? nullptr : &runs_.back();
}

ListReport::Failure& ListReport::failure_of(Run& run) {
    // The first caller creates the failure and later ones add to it, so offset, code and message
    // may arrive in separate callbacks. The file in hand is taken to be the last one loaded, until
    // file_loaded corrects it.
    if (!run.failure) {
        run.failure.emplace();
        if (!run.files.empty()) {
            run.failure->file = run.files.back().name;
        }
    }
    return *run.failure;
}

// The callbacks come from inside the runs, which take no exception: a
// report that cannot grow says so instead.
template <class Record> void ListReport::record(Record&& what) noexcept {
    // The functions that call this are noexcept, so an exception getting out would end the
    // program. An entry cut short by one is not repaired; the flag makes both printers say the
    // report is not whole.
    try {
        if (Run* run = current()) {
            what(*run);
        }
    } catch (const std::exception&) {
        incomplete_ = true;
    }
}

void ListReport::file_loaded(const char* name, std::int32_t result) noexcept {
    // If a second file fails to load, its error text has already created a failure naming the
    // first file, the last one known then. Adding the failed file and setting the name again puts
    // that right.
    record([&](Run& run) {
        File file;
        file.name = name;
        file.path = source_.describe(name);
        file.result = result;
        run.files.push_back(std::move(file));
        // file_in reported the failure before the run could tell of the file.
        if (result < 0) {
            failure_of(run).file = run.files.back().name;
        }
    });
}

void ListReport::stream(std::uint32_t offset, std::uint32_t length, std::uint32_t size,
                        StreamUse use, const char* picture) noexcept {
    record([&](Run& run) {
        if (run.files.empty()) {
            return;
        }
        Stream s;
        s.offset = offset;
        s.length = length;
        s.size = size;
        s.use = use;
        // A null name must not reach the string assignment; the field then stays empty.
        if (picture != nullptr) {
            s.picture = picture;
        }
        run.files.back().streams.push_back(std::move(s));
    });
}

void ListReport::stream_refused(std::uint32_t offset, std::int32_t /*status*/) noexcept {
    // The code and the message follow through errormes.
    record([&](Run& run) { failure_of(run).offset = offset; });
}

void ListReport::picture(const char* name, const char* file, std::uint32_t width,
                         std::uint32_t height, std::uint16_t bpp) noexcept {
    record([&](Run& run) {
        Picture p;
        p.name = name;
        p.file = file;
        // A screen comes right after the stream that named it; the title
        // picture comes of the file's two tables.
        if (!run.files.empty()) {
            File& from = run.files.back();
            // An index is kept rather than a pointer, because the list of files may still grow and
            // move.
            p.from = run.files.size() - 1;
            // Only the last stream is looked at, so a screen's picture must be reported before the
            // next stream is. When that stream is no screen, every table stream of the file gets
            // the same output name.
            if (!from.streams.empty() && from.streams.back().use == StreamUse::screen) {
                from.streams.back().output = file;
            } else {
                p.one_stream = false;
                for (Stream& s : from.streams) {
                    if (s.use == StreamUse::table) {
                        s.output = file;
                    }
                }
            }
        }
        p.width = width;
        p.height = height;
        p.bpp = bpp;
        run.pictures.push_back(std::move(p));
    });
}

void ListReport::gave_up(const char* why) noexcept {
    // Sets the reason but not printed, so the text report says the run failed without a message
    // and gives these words.
    record([&](Run& run) { failure_of(run).reason = why; });
}

void ListReport::error_text(std::int32_t code, std::string_view bytes) noexcept {
    record([&](Run& run) {
        Failure& f = failure_of(run);
        // One message comes in several calls: the prefix, the text, "in ", a name and the line
        // end. The first call fixes code and reason, and all of them add to the message. This also
        // keeps the original code when errormes goes on to report a null name as ERR_ARG.
        if (!f.printed) {
            f.printed = true;
            f.code = code;
            f.reason = reason_of(code);
        }
        f.message.append(bytes);
    });
}

ListReport::Fate ListReport::fate_of(const Stream& stream) {
    // For the five known uses one of the two fields is filled and the other left empty, which the
    // printers rely on. A screen or table whose output is still empty never had its picture
    // reported, so the run ended before that point.
    switch (stream.use) {
    case StreamUse::leading:
        return {{}, "leading stream, counted, not decoded"};
    case StreamUse::not_screen:
        return {{}, "not a screen (decoded size is not 262144)"};
    case StreamUse::not_table:
        return {{}, "not a pattern-name table (decoded size is not 2048)"};
    case StreamUse::screen:
        if (!stream.output.empty()) {
            return {stream.output, {}};
        }
        return {{}, "the run failed before " + stream.picture + " was made"};
    case StreamUse::table:
        if (!stream.output.empty()) {
            return {stream.output, {}};
        }
        return {{}, "the run failed before the title picture was made"};
    }
    return {};
}

void ListReport::print_text(std::FILE* out, int exit_status) const {
    std::string text = "Disc: " + disc_ + (kind_.empty() ? "" : ", " + kind_) + "\n";
    std::size_t pictures = 0;
    for (const Run& run : runs_) {
        // Any name but "staff" gets the title heading, so a third kind of run would need its own
        // case here.
        text += run.name == "staff" ? "\nStaff-roll run\n" : "\nTitle run\n";
        for (std::size_t index = 0; index < run.files.size(); ++index) {
            const File& file = run.files[index];
            text += "  " + file.name + ": " + file.path;
            text +=
                file.result >= 0 ? ", " + std::to_string(file.result) + " bytes\n" : ", not read\n";
            if (!file.streams.empty()) {
                // The headings line up with the format below: "offset" ends in column 14, after
                // four spaces and a field of ten. A 32-bit number has at most ten digits, so the
                // columns hold and a row takes 36 characters of the buffer.
                text += "        offset     length    decoded  becomes\n";
            }
            for (const Stream& s : file.streams) {
                char numbers[64];
                std::snprintf(numbers, sizeof numbers, "    %10" PRIu32 " %10" PRIu32 " %10" PRIu32,
                              s.offset, s.length, s.size);
                const Fate fate = fate_of(s);
                text += numbers;
                text += "  ";
                if (fate.output.empty()) {
                    text += "passed over: " + fate.reason;
                } else {
                    text += s.use == StreamUse::table ? "a table of " + fate.output : fate.output;
                }
                text += "\n";
            }
            // The pictures no single stream becomes: the title.
            for (const Picture& p : run.pictures) {
                // Screens are already named in their stream's row, so only pictures made of
                // several streams get a line of their own, under the file they came from.
                if (p.from == index && !p.one_stream) {
                    text += "    makes " + p.file + ": " + std::to_string(p.width) + " x " +
                            std::to_string(p.height) + ", " + std::to_string(p.bpp) +
                            " bits per pixel\n";
                }
            }
        }
        // Adds up over both runs, for the closing line.
        pictures += run.pictures.size();
        if (run.failure) {
            const Failure& f = *run.failure;
            if (f.printed) {
                text += f.message; // as the console shows it, line end included
            } else {
                text += "  failed without a message: " + f.reason + "\n";
            }
        }
    }
    if (incomplete_) {
        text += "\nThe report is incomplete: memory ran out while it was made.\n";
    }
    text += "\n" + std::to_string(pictures) + (pictures == 1 ? " picture" : " pictures") +
            "; exit status " + std::to_string(exit_status) + "\n";
    put(out, text);
}

void ListReport::print_json(std::FILE* out, int exit_status) const {
    std::string j = "{\n";
    j += "  \"version\": 1,\n";
    j += "  \"disc\": " + json_quoted(disc_) + ",\n";
    j += "  \"disc_kind\": " + json_or_null(kind_) + ",\n";
    j += "  \"runs\": [";
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        const Run& run = runs_[r];
        // The comma goes before each element but the first, so none trails after the last, which
        // JSON forbids. The closing brackets test for an empty list in turn, to give a plain []
        // there.
        j += r == 0 ? "\n" : ",\n";
        j += "    {\n";
        j += "      \"run\": " + json_quoted(run.name) + ",\n";
        j += "      \"status\": " + json_number(run.status) + ",\n";
        j += "      \"files\": [";
        for (std::size_t i = 0; i < run.files.size(); ++i) {
            const File& file = run.files[i];
            j += i == 0 ? "\n" : ",\n";
            j += "        {\n";
            j += "          \"name\": " + json_quoted(file.name) + ",\n";
            j += "          \"path\": " + json_quoted(file.path) + ",\n";
            // A negative result is an error and not a size, so it becomes null; an empty file
            // still shows 0.
            j += "          \"bytes\": " +
                 (file.result >= 0 ? json_number(file.result) : std::string("null")) + ",\n";
            j += "          \"streams\": [";
            for (std::size_t k = 0; k < file.streams.size(); ++k) {
                const Stream& s = file.streams[k];
                const Fate fate = fate_of(s);
                j += k == 0 ? "\n" : ",\n";
                // The use is quoted by hand, as use_name returns plain words with nothing to
                // escape. Of output and reason, the empty one is written as null.
                j += "            {\"offset\": " + json_number(s.offset) +
                     ", \"length\": " + json_number(s.length) +
                     ", \"size\": " + json_number(s.size) + ", \"use\": \"" + use_name(s.use) +
                     "\", \"output\": " + json_or_null(fate.output) +
                     ", \"reason\": " + json_or_null(fate.reason) + "}";
            }
            j += file.streams.empty() ? "]\n" : "\n          ]\n";
            j += "        }";
        }
        j += run.files.empty() ? "],\n" : "\n      ],\n";
        j += "      \"pictures\": [";
        for (std::size_t i = 0; i < run.pictures.size(); ++i) {
            const Picture& p = run.pictures[i];
            j += i == 0 ? "\n" : ",\n";
            j += "        {\"file\": " + json_quoted(p.file) + ", \"from\": " +
                 json_quoted(p.from < run.files.size() ? run.files[p.from].name : std::string()) +
                 ", \"width\": " + json_number(p.width) + ", \"height\": " + json_number(p.height) +
                 ", \"bits_per_pixel\": " + json_number(p.bpp) + "}";
        }
        j += run.pictures.empty() ? "],\n" : "\n      ],\n";
        j += "      \"failure\": ";
        if (run.failure) {
            const Failure& f = *run.failure;
            std::string message = f.message;
            // The line end belongs to the console form, so it is taken off a copy and the stored
            // message stays as it was for print_text.
            if (!message.empty() && message.back() == '\n') {
                message.pop_back();
            }
            // Without a printed message the code is still the default -1 and the message is null,
            // so a reader can tell a silent failure from a reported one. The offset is optional
            // because 0 is a valid position and could not stand for none.
            j += "{\"code\": " + json_number(f.code) +
                 ", \"message\": " + (f.printed ? json_quoted(message) : std::string("null")) +
                 ", \"reason\": " + json_quoted(f.reason) + ", \"file\": " + json_or_null(f.file) +
                 ", \"offset\": " + (f.offset ? json_number(*f.offset) : std::string("null")) +
                 "}\n";
        } else {
            j += "null\n";
        }
        j += "    }";
    }
    j += runs_.empty() ? "],\n" : "\n  ],\n";
    // The flag is turned round: complete is false once a callback has failed to store its entry.
    j += "  \"complete\": " + std::string(incomplete_ ? "false" : "true") + ",\n";
    j += "  \"exit_status\": " + json_number(exit_status) + "\n";
    j += "}\n";
    put(out, j);
}

} // namespace veltharion
