// veltharion_command: the options of the command line turned into a run
// context (a disc source, a picture sink and, for --list, a report) around
// the two runs.
#include "command.h"

#include "disc/disc_image.h"
#include "disc/folder_disc.h"
#include "list_report.h"
#include "messages.h"
#include "options.h"
#include "program.h"
#include "run_context.h"
#include "utf8_path.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace veltharion {
namespace {

constexpr const char* program = "veltharion-extract";

// The command's own failures, which are no run's: on standard error, in
// English, like the usage errors.
int fail(const std::string& message) {
    // Whatever stdout still buffers goes out first, so that on a shared terminal the error appears
    // after the output that came before it.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    return -1;
}

void put(std::FILE* out, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

// The folder for the pictures, made when missing.
bool make_output_folder(const std::string& folder, std::string& error) {
    std::error_code ec;
    // The result of this call is not tested, because a folder that already exists serves as well
    // as a new one; is_directory decides. That second call overwrites ec, so a false answer with a
    // clear ec means something other than a folder holds the path.
    std::filesystem::create_directories(path_of(folder), ec);
    if (std::filesystem::is_directory(path_of(folder), ec)) {
        return true;
    }
    error = "--out " + folder + ": the folder cannot be made" +
            (ec ? ": " + ec.message() : std::string(": a file of that name is there"));
    return false;
}

// Both sinks take their settings from here, so a listing and a real run work from the same folder,
// format and flags.
OutputSettings output_of(const Options& options) {
    OutputSettings settings;
    settings.folder = path_of(options.out_dir);
    settings.format = options.format;
    settings.no_clobber = options.no_clobber;
    settings.quiet = options.quiet;
    return settings;
}

// Both runs, staff roll then title; the program's status.
std::int32_t both_runs(const RunContext& context) {
    // The title run goes ahead even when the staff roll failed. Each run gives 0 or -1, so the OR
    // is 0 only when both succeeded: -1 | 0 is -1.
    const std::int32_t staff = extract_staff(context);
    const std::int32_t title = extract_title(context);
    return staff | title;
}

int list(const Options& options, DiscSource& disc, const std::string& shown,
         const std::string& kind, MessageEncoding encoding) {
    ListReport report(shown, kind, disc, encoding);
    ListingSink pictures(output_of(options));
    // The report goes in twice, as the message sink and as the observer, so errors and findings
    // meet in one place.
    const RunContext context{disc, pictures, report, report};
    // The run must be opened before extract_staff starts, as the report drops callbacks that come
    // while it holds no run.
    report.begin_run("staff");
    const std::int32_t staff = extract_staff(context);
    report.end_run(staff);
    report.begin_run("title");
    const std::int32_t title = extract_title(context);
    report.end_run(title);
    const int status = staff | title;
    // A failed status of -1 becomes 255 here, the figure the report shows; the function itself
    // still returns -1.
    const int exit_status = status & 0xFF;
    if (options.json) {
        report.print_json(stdout, exit_status);
    } else {
        report.print_text(stdout, exit_status);
    }
    return status;
}

int run(const Options& options) {
    // JSON text is UTF-8, so are the messages it quotes.
    const MessageEncoding encoding = options.json ? MessageEncoding::utf8 : options.encoding;
    StreamMessages console(stdout, encoding);

    // Owned by this function until it returns, as the report keeps only a reference to the disc.
    std::unique_ptr<DiscSource> disc;
    std::string kind;
    std::string shown = options.disc;
    if (!options.disc.empty()) {
        std::string error;
        disc = open_disc(options.disc, error, &kind);
        if (!disc) {
            return fail(error);
        }
    } else {
        // Three characters and the closing zero fill the array exactly. On this path kind stays
        // empty, which the JSON report writes as null.
        char drive[4] = "Q:\\";
        if (ask_for_drive(console, drive) != 0) {
            return -1;
        }
        shown = drive;
        disc = std::make_unique<DriveDisc>(drive);
    }
    // Listing leaves before the step that makes the output folder, so --list with --out does not
    // create it here.
    if (options.list) {
        return list(options, *disc, shown, kind, encoding);
    }
    if (!options.out_dir.empty()) {
        std::string error;
        if (!make_output_folder(options.out_dir, error)) {
            return fail(error);
        }
    }
    FileSink pictures(output_of(options));
    return both_runs(RunContext{*disc, pictures, console, no_observer()});
}

} // namespace
} // namespace veltharion

int veltharion_command(int argc, char** argv) {
    using namespace veltharion;
    const CommandLine command = parse_command_line(argc, argv);
    // Both texts are written whether or not a run follows.
    put(stdout, command.out);
    put(stderr, command.err);
    if (!command.run) {
        return command.exit_code;
    }
    try {
        return run(command.options);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
