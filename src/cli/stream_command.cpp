#include "stream_command.h"

#include "command_output.h"
#include "command_texts.h"
#include "compress.h"
#include "disc_image.h"
#include "host_file.h"
#include "output_place.h"
#include "pending_file.h"
#include "prs.h"
#include "run_context.h"
#include "status.h"
#include "title_layout.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltharion {
namespace {

// The largest input either command reads: the compressor's own limit.
constexpr std::size_t input_limit = std::size_t{1} << 30;

// Why the scanner refused a stream, its status's words within.
std::string scanner_reason(std::int32_t status, const MessageStyle& style) {
    const std::string words =
        status_words(status, StatusWords::reason, style.language, style.encoding);
    switch (status) {
    case ERR_REFERENCE:
        return veltharion::words(texts::reason_reference, style, {words});
    case ERR_OVERRUN:
        return veltharion::words(texts::reason_overrun, style, {words});
    case ERR_ARG:
        return veltharion::words(texts::reason_argument, style);
    default:
        return veltharion::words(texts::reason_no_stream, style);
    }
}

// The input ("-": standard input) read whole, refused past the limit
// (a file from its size, before reading); the file it is goes to `inputs`.
bool read_input(const std::string& path, std::vector<std::uint8_t>& bytes, InputSet& inputs,
                const MessageStyle& style, std::string& error) {
    std::unique_ptr<HostFile> file;
    if (path == "-") {
        file = standard_input();
        inputs.add_standard_input(words(texts::standard_input_text, style));
    } else {
        OpenFailure failure;
        file = open_host_file(path, ReadKinds::any_stream, failure);
        if (!file) {
            error = not_opened(path, failure, style);
            return false;
        }
        if (file->kind() == HostKind::regular || file->kind() == HostKind::block_device) {
            inputs.add(file->identity(), path);
        }
    }
    int why = 0;
    switch (read_whole(*file, input_limit, bytes, why)) {
    case WholeRead::ok:
        return true;
    case WholeRead::too_large:
        error = words(texts::too_large_text, style, {path});
        return false;
    case WholeRead::cannot_open:
    case WholeRead::read_failed:
        break;
    }
    error = path + ": " + reason_text(why != 0 ? why : EIO, style);
    return false;
}

// Where the output goes, decided before anything is written: never one
// of the inputs, whatever its name.
bool decide(const std::string& path, const InputSet& inputs, OutputPlace& place,
            const MessageStyle& style, std::string& error) {
    Refusal refusal;
    if (!decide_output(path, inputs, place, refusal)) {
        error = words(texts::output_is_input, style, {"--out " + path, refusal.input});
        return false;
    }
    return true;
}

bool write_whole(OutputPlace place, const std::vector<std::uint8_t>& bytes,
                 const MessageStyle& style, std::string& error) {
    const std::string path = place.given();
    PendingFile out(std::move(place));
    // An empty result is a file of no bytes: nothing to hand to a write.
    if (!out.is_open() || (!bytes.empty() && !out.write(bytes.data(), bytes.size())) ||
        !out.commit()) {
        error = path + ": " + reason_text(out.error() != 0 ? out.error() : EIO, style);
        return false;
    }
    return true;
}

// Why no stream of `target` bytes was made: below the shortest, past the
// longest, in the gaps just below the longest (a step down from it takes 2
// or 3 bytes), or elsewhere between.
std::string fit_refusal(const std::string& path, std::size_t target, std::size_t minimum,
                        std::size_t maximum, const MessageStyle& style) {
    const std::string length = std::to_string(target);
    const std::string least = std::to_string(minimum);
    const std::string most = std::to_string(maximum);
    if (target < minimum) {
        return words(texts::fit_below, style, {path, length, least});
    }
    if (target > maximum) {
        return words(texts::fit_above, style, {path, length, most, least});
    }
    return words(maximum - target <= 4 ? texts::fit_near_longest : texts::fit_gap, style,
                 {path, length, least, most});
}

int compress(const std::string& in_path, const std::string& out_path,
             std::optional<std::size_t> fit, const MessageStyle& style) {
    std::vector<std::uint8_t> in;
    std::string error;
    InputSet inputs;
    OutputPlace place;
    if (!read_input(in_path, in, inputs, style, error) ||
        !decide(out_path, inputs, place, style, error)) {
        return fail(style, error);
    }
    std::vector<std::uint8_t> stream;
    std::int32_t status = 0;
    if (fit) {
        std::size_t minimum = 0;
        std::size_t maximum = 0;
        status = prs_compress_fit(in.data(), in.size(), *fit, stream, &minimum, &maximum);
        if (status == ERR_ARG) {
            return fail(style, fit_refusal(in_path, *fit, minimum, maximum, style));
        }
    } else {
        status = prs_compress(in.data(), in.size(), stream);
    }
    if (status == ERR_MEMORY) {
        return fail(style, words(texts::no_memory_to_compress, style, {in_path}));
    }
    if (status != 0) {
        return fail(style, words(texts::cannot_compress, style, {in_path}));
    }
    return write_whole(std::move(place), stream, style, error) ? exit_done : fail(style, error);
}

// The disc file `name` as the runs read it: as far as their buffers reach
// (the staff-roll run's 500,000 bytes, the title run's 400,000), or whole
// for a file they do not read. `shown` gets how messages name it, `inputs`
// the host files the disc is read from.
bool read_disc_file(const std::string& disc_path, const std::string& name,
                    std::vector<std::uint8_t>& bytes, std::string& shown, InputSet& inputs,
                    const MessageStyle& style, std::string& error) {
    std::unique_ptr<DiscSource> disc = open_disc(disc_path, error, nullptr, style);
    if (!disc) {
        return false;
    }
    disc->add_inputs(inputs);
    shown = disc->describe(name);
    std::string upper = name;
    for (char& c : upper) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (upper.ends_with(";1")) {
        upper.resize(upper.size() - 2);
    }
    std::uint64_t limit = input_limit;
    for (const char* run_file : disc_file_names) {
        if (upper == run_file) {
            limit = upper == "TITLE.PRG" ? title_file_limit : staff_file_limit;
        }
    }
    constexpr std::uint32_t chunk = 1u << 20;
    for (std::uint64_t offset = 0; offset < limit;) {
        const auto want =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, limit - offset));
        bytes.resize(offset + want);
        const DiscRead got = disc->read(name, bytes.data() + offset, want, offset);
        if (got.status != DiscStatus::ok) {
            error = got.status == DiscStatus::not_found
                        ? shown + ": " +
                              status_words(ERR_NOFILE, StatusWords::message, style.language,
                                           style.encoding)
                        : shown + ": " + reason_text(got.error != 0 ? got.error : EIO, style);
            return false;
        }
        offset += got.count;
        bytes.resize(offset);
        if (got.count < want) {
            break;
        }
        if (offset >= input_limit) {
            error = words(texts::too_large_text, style, {shown});
            return false;
        }
    }
    return true;
}

int decompress(const std::string& in_path, const std::string& disc, const std::string& out_path,
               std::uint64_t offset, const MessageStyle& style) {
    std::vector<std::uint8_t> in;
    std::string error;
    std::string shown = in_path;
    InputSet inputs;
    OutputPlace place;
    if (!(disc.empty() ? read_input(in_path, in, inputs, style, error)
                       : read_disc_file(disc, in_path, in, shown, inputs, style, error)) ||
        !decide(out_path, inputs, place, style, error)) {
        return fail(style, error);
    }
    if (offset >= in.size()) {
        return fail(style, words(texts::past_the_end, style,
                                 {shown, std::to_string(offset), std::to_string(in.size())}));
    }
    const std::uint8_t* start = in.data() + offset;
    std::uint32_t length = 0;
    std::uint32_t size = 0;
    if (const std::int32_t status = check_prs(start, in.data() + in.size(), &length, &size);
        status != 0) {
        return fail(style, words(texts::no_stream, style,
                                 {shown, std::to_string(offset), scanner_reason(status, style)}));
    }
    std::vector<std::uint8_t> out(size);
    // Accepted by check_prs with exactly `size` decoded bytes; a stream of
    // none (an empty file's) is its end marker alone.
    if (size != 0) {
        static_cast<void>(dec_prs(start, out.data()));
    }
    return write_whole(std::move(place), out, style, error) ? exit_done : fail(style, error);
}

} // namespace

int stream_command(const Options& options, const MessageStyle& style) {
    if (options.mode == Mode::compress) {
        return compress(options.stream_file, options.out_dir, options.fit, style);
    }
    return decompress(options.stream_file, options.disc, options.out_dir, options.offset, style);
}

} // namespace veltharion
