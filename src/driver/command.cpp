// veltharion_command: the options of the command line turned into a disc
// source, an output policy and, for --list, a report, around the two runs.
#include "command.h"

#include "disc.h"
#include "disc_image.h"
#include "driver.h"
#include "list_report.h"
#include "messages.h"
#include "options.h"
#include "output_policy.h"
#include "png_out.h"
#include "program.h"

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
    std::filesystem::create_directories(folder, ec);
    if (std::filesystem::is_directory(folder, ec)) {
        return true;
    }
    error = "--out " + folder + ": the folder cannot be made" +
            (ec ? ": " + ec.message() : std::string(": a file of that name is there"));
    return false;
}

OutputPolicy policy_of(const Options& options) {
    OutputPolicy policy;
    policy.folder = options.out_dir;
    if (options.format == PictureFormat::png) {
        policy.extension = ".png";
        policy.encoder = &png_encode;
    }
    policy.no_clobber = options.no_clobber;
    policy.quiet = options.quiet;
    policy.write = !options.list;
    return policy;
}

int run(const Options& options) {
    // JSON text is UTF-8, so are the messages it quotes.
    set_message_encoding(options.json ? MessageEncoding::utf8 : options.encoding);

    std::unique_ptr<DiscSource> disc;
    std::string kind;
    if (!options.disc.empty()) {
        std::string error;
        disc = open_disc(options.disc, error, &kind);
        if (!disc) {
            return fail(error);
        }
    }

    char drive[4] = "Q:\\";
    if (!disc && ask_for_drive(drive) != 0) {
        return -1;
    }
    if (!options.list && !options.out_dir.empty()) {
        std::string error;
        if (!make_output_folder(options.out_dir, error)) {
            return fail(error);
        }
    }

    const OutputPolicy policy = policy_of(options);
    const ScopedOutputPolicy output(policy);
    std::optional<ScopedDiscSource> source;
    if (disc) {
        source.emplace(*disc);
    }
    if (!options.list) {
        const std::int32_t staff = extract_staff(drive);
        const std::int32_t title = extract_title(drive);
        return staff | title;
    }

    ListReport report(disc ? options.disc : std::string(drive), kind);
    std::int32_t staff = 0;
    std::int32_t title = 0;
    {
        const ScopedRunObserver observer(report);
        const ScopedMessageSink sink(report);
        report.begin_run("staff");
        staff = extract_staff(drive);
        report.end_run(staff);
        report.begin_run("title");
        title = extract_title(drive);
        report.end_run(title);
    }
    const int status = staff | title;
    const int exit_status = status & 0xFF;
    if (options.json) {
        report.print_json(stdout, exit_status);
    } else {
        report.print_text(stdout, exit_status);
    }
    return status;
}

} // namespace
} // namespace veltharion

int veltharion_command(int argc, char** argv) {
    using namespace veltharion;
    const CommandLine command = parse_command_line(argc, argv);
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
