#include "stream_command.h"

#include "compress.h"
#include "pending_file.h"
#include "prs.h"
#include "status.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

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

// The file at `path`, whole: refused from its size before reading when it is
// past the limit, and, for a file of no known size (a FIFO), as soon as the
// bytes read pass it.
bool read_whole(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    const auto too_large = [&] {
        error = path + ": larger than 1 GiB (1,073,741,824 bytes), the most a stream holds; "
                       "nothing read";
        return false;
    };
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(::fileno(in), &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<std::uint64_t>(st.st_size) > input_limit) {
            std::fclose(in);
            return too_large();
        }
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t chunk[64 * 1024];
    bool ok = true;
    for (std::size_t n = 0; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) {
        if (bytes.size() + n > input_limit) {
            ok = too_large();
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (ok && std::ferror(in) != 0) {
        error = path + ": " + std::strerror(errno);
        ok = false;
    }
    std::fclose(in);
    return ok;
}

bool write_whole(const std::string& path, const std::vector<std::uint8_t>& bytes,
                 std::string& error) {
    PendingFile out(path);
    // An empty result is a file of no bytes: nothing to hand to a write.
    if (!out.is_open() || (!bytes.empty() && !out.write(bytes.data(), bytes.size())) ||
        !out.commit()) {
        error = path + ": " + std::strerror(out.error() != 0 ? out.error() : EIO);
        return false;
    }
    return true;
}

// Why no stream of `target` bytes was made, in words.
std::string fit_refusal(const std::string& path, std::size_t target, std::size_t minimum,
                        std::size_t maximum) {
    const std::string head =
        path + ": no stream of exactly " + std::to_string(target) + " bytes holds it: ";
    if (target < minimum) {
        return head + "the shortest is " + std::to_string(minimum) + " bytes";
    }
    if (target > maximum) {
        return head + "the longest is " + std::to_string(maximum) + " bytes (the shortest " +
               std::to_string(minimum) + ")";
    }
    // Near the longest a step down takes 2 or 3 bytes: gaps are there.
    const std::string range = "the shortest is " + std::to_string(minimum) +
                              " bytes, the longest " + std::to_string(maximum);
    if (maximum - target <= 4) {
        return head + range + ", and some lengths just below the longest cannot be made";
    }
    return head + range + "; this length cannot be made, one near it can";
}

int compress(const std::string& in_path, const std::string& out_path,
             std::optional<std::size_t> fit) {
    std::vector<std::uint8_t> in;
    std::string error;
    if (!read_whole(in_path, in, error)) {
        return fail(error);
    }
    std::vector<std::uint8_t> stream;
    std::int32_t status = 0;
    if (fit) {
        std::size_t minimum = 0;
        std::size_t maximum = 0;
        status = prs_compress_fit(in.data(), in.size(), *fit, stream, &minimum, &maximum);
        if (status == ERR_ARG) {
            return fail(fit_refusal(in_path, *fit, minimum, maximum));
        }
    } else {
        status = prs_compress(in.data(), in.size(), stream);
    }
    if (status == ERR_MEMORY) {
        return fail(in_path + ": memory cannot be obtained to compress it (about 15 bytes for "
                              "each byte of it)");
    }
    if (status != 0) {
        return fail(in_path + ": cannot be compressed");
    }
    return write_whole(out_path, stream, error) ? 0 : fail(error);
}

int decompress(const std::string& in_path, const std::string& out_path, std::uint64_t offset) {
    std::vector<std::uint8_t> in;
    std::string error;
    if (!read_whole(in_path, in, error)) {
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
    // Accepted by check_prs with exactly `size` decoded bytes; a stream of
    // none (an empty file's) is its end marker alone.
    if (size != 0) {
        static_cast<void>(dec_prs(start, out.data()));
    }
    return write_whole(out_path, out, error) ? 0 : fail(error);
}

// A count on the command line: decimal digits only, at most `most`; a
// sign, other characters or a number past it is a usage error.
std::uint64_t count_option(const std::string& option, const std::string& text, std::uint64_t most) {
    std::uint64_t value = 0;
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
    for (std::size_t i = 0; digits && i < text.size() && value <= most; ++i) {
        const auto d = static_cast<std::uint64_t>(text[i] - '0');
        value = value > (UINT64_MAX - d) / 10 ? UINT64_MAX : value * 10 + d;
    }
    if (!digits || value > most) {
        throw CLI::ValidationError(option, "'" + text + "' is not a count of bytes from 0 to " +
                                               std::to_string(most));
    }
    return value;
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
    std::string fit_text;
    std::string offset_text;
    std::size_t fit = 0;
    std::uint64_t offset = 0;
    CLI::Option* compress_opt = app.add_option("--compress", compress_path)->type_name("FILE");
    CLI::Option* decompress_opt =
        app.add_option("--decompress", decompress_path)->type_name("FILE");
    compress_opt->excludes(decompress_opt);
    app.add_option("-o,--out", out_path)->required()->type_name("OUT");
    CLI::Option* fit_opt =
        app.add_option("--fit", fit_text)->type_name("BYTES")->needs(compress_opt);
    CLI::Option* offset_opt =
        app.add_option("--offset", offset_text)->type_name("N")->needs(decompress_opt);
    try {
        app.parse(argc, argv);
        // A stream is never longer than four bytes for each byte it holds.
        if (fit_opt->count() != 0) {
            fit = static_cast<std::size_t>(count_option("--fit", fit_text, 4 * input_limit));
        }
        if (offset_opt->count() != 0) {
            offset = count_option("--offset", offset_text, input_limit);
        }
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
