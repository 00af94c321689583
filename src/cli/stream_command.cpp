#include "stream_command.h"

#include "compress.h"
#include "host_file.h"
#include "output_place.h"
#include "pending_file.h"
#include "prs.h"
#include "status.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion {
namespace {

constexpr const char* program = "veltharion-extract";
// The largest input either command reads: the compressor's own limit.
constexpr std::size_t input_limit = std::size_t{1} << 30;

int fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    return 1;
}

const char* scanner_reason(std::int32_t status) {
    switch (status) {
    case ERR_REFERENCE:
        return "a copy reaches back before the stream's start (the reference position is not "
               "correct)";
    case ERR_OVERRUN:
        return "the stream runs past the end of the file or past its size bound (the data area "
               "was exceeded)";
    case ERR_ARG:
        return "an invalid argument";
    default:
        return "not a stream";
    }
}

// The input ("-": standard input) read whole, refused past the limit
// (a file from its size, before reading); the file it is goes to `inputs`.
bool read_input(const std::string& path, std::vector<std::uint8_t>& bytes, InputSet& inputs,
                std::string& error) {
    std::unique_ptr<HostFile> file;
    if (path == "-") {
        file = standard_input();
        inputs.add_standard_input();
    } else {
        OpenFailure failure;
        file = open_host_file(path, ReadKinds::any_stream, failure);
        if (!file) {
            error = path + ": " + open_failure_text(failure);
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
        error = path + ": larger than 1 GiB";
        return false;
    case WholeRead::cannot_open:
    case WholeRead::read_failed:
        break;
    }
    error = path + ": " + std::strerror(why != 0 ? why : EIO);
    return false;
}

// Where the output goes, decided before anything is written: never one
// of the inputs, whatever its name.
bool decide(const std::string& path, const InputSet& inputs, OutputPlace& place,
            std::string& error) {
    std::string refusal;
    if (!decide_output(path, inputs, place, refusal)) {
        error = "--out " + path + ": " + refusal + "; give another file for the output";
        return false;
    }
    return true;
}

bool write_whole(OutputPlace place, const std::vector<std::uint8_t>& bytes, std::string& error) {
    const std::string path = place.given();
    PendingFile out(std::move(place));
    if (!out.is_open() || !out.write(bytes.data(), bytes.size()) || !out.commit()) {
        error = path + ": " + std::strerror(out.error() != 0 ? out.error() : EIO);
        return false;
    }
    return true;
}

int compress(const std::string& in_path, const std::string& out_path,
             std::optional<std::size_t> fit) {
    std::vector<std::uint8_t> in;
    std::string error;
    InputSet inputs;
    OutputPlace place;
    if (!read_input(in_path, in, inputs, error) || !decide(out_path, inputs, place, error)) {
        return fail(error);
    }
    std::vector<std::uint8_t> stream;
    std::int32_t status = 0;
    if (fit) {
        std::size_t minimum = 0;
        std::size_t maximum = 0;
        status = prs_compress_fit(in.data(), in.size(), *fit, stream, &minimum, &maximum);
        if (status == ERR_ARG) {
            return fail(in_path + ": no stream of exactly " + std::to_string(*fit) +
                        " bytes holds it: the shortest is " + std::to_string(minimum) +
                        " bytes, the longest " + std::to_string(maximum) +
                        " (some lengths near the longest cannot be made)");
        }
    } else {
        status = prs_compress(in.data(), in.size(), stream);
    }
    if (status == ERR_MEMORY) {
        return fail(in_path + ": memory cannot be obtained to compress it");
    }
    if (status != 0) {
        return fail(in_path + ": cannot be compressed");
    }
    return write_whole(std::move(place), stream, error) ? 0 : fail(error);
}

int decompress(const std::string& in_path, const std::string& out_path, std::uint64_t offset) {
    std::vector<std::uint8_t> in;
    std::string error;
    InputSet inputs;
    OutputPlace place;
    if (!read_input(in_path, in, inputs, error) || !decide(out_path, inputs, place, error)) {
        return fail(error);
    }
    if (offset >= in.size()) {
        return fail(in_path + ": offset " + std::to_string(offset) + " is past the end (" +
                    std::to_string(in.size()) + " bytes)");
    }
    const std::uint8_t* start = in.data() + offset;
    std::uint32_t length = 0;
    std::uint32_t size = 0;
    if (const std::int32_t status = check_prs(start, in.data() + in.size(), &length, &size);
        status != 0) {
        return fail(in_path + ": no stream at offset " + std::to_string(offset) + ": " +
                    scanner_reason(status));
    }
    std::vector<std::uint8_t> out(size);
    // Accepted by check_prs with exactly `size` decoded bytes.
    static_cast<void>(dec_prs(start, out.data()));
    return write_whole(std::move(place), out, error) ? 0 : fail(error);
}

} // namespace

bool is_stream_command(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--compress" || a == "--decompress" || a.starts_with("--compress=") ||
            a.starts_with("--decompress=")) {
            return true;
        }
    }
    return false;
}

int stream_command(int argc, const char* const* argv) {
    CLI::App app{"Compresses or decompresses one stream", program};
    std::string compress_path;
    std::string decompress_path;
    std::string out_path;
    std::size_t fit = 0;
    std::uint64_t offset = 0;
    CLI::Option* compress_opt = app.add_option("--compress", compress_path)->type_name("FILE");
    CLI::Option* decompress_opt =
        app.add_option("--decompress", decompress_path)->type_name("FILE");
    compress_opt->excludes(decompress_opt);
    app.add_option("-o,--out", out_path)->required()->type_name("OUT");
    CLI::Option* fit_opt = app.add_option("--fit", fit)->type_name("BYTES")->needs(compress_opt);
    CLI::Option* offset_opt =
        app.add_option("--offset", offset)->type_name("N")->needs(decompress_opt);
    static_cast<void>(offset_opt);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr,
                     "%s: %s\nUsage: %s --compress FILE -o OUT [--fit BYTES]\n"
                     "       %s --decompress FILE -o OUT [--offset N]\n",
                     program, e.what(), program, program);
        return 2;
    }
    try {
        if (!compress_path.empty()) {
            return compress(compress_path, out_path,
                            fit_opt->count() != 0 ? std::optional<std::size_t>(fit) : std::nullopt);
        }
        return decompress(decompress_path, out_path, offset);
    } catch (const std::bad_alloc&) {
        return fail("memory cannot be obtained");
    }
}

} // namespace veltharion
