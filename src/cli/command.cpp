// veltharion_command: the options of the command line turned into a run
// context (a disc source, a picture sink and, for --list or --json, a
// report) around the two runs.
#include "command.h"

#include "disc_image.h"
#include "extract_report.h"
#include "folder_disc.h"
#include "list_report.h"
#include "locale_style.h"
#include "messages.h"
#include "options.h"
#include "program.h"
#include "rebuild_command.h"
#include "run_context.h"
#include "stream_command.h"
#include "utf8_path.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace veltharion {
namespace {

constexpr const char* program = "veltharion-extract";

// The command's own failures, which are no run's: on standard error, in
// English, like the usage errors.
int fail(const std::string& message) {
    console_flush(stdout);
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    return exit_failure;
}

void put(std::FILE* out, const std::string& text) {
    console_write(out, text);
}

// The folder for the pictures, made when missing; the error is that of the
// step that failed.
bool make_output_folder(const std::string& folder, std::string& error) {
    std::error_code made;
    std::filesystem::create_directories(path_of(folder), made);
    std::error_code ec;
    if (std::filesystem::is_directory(path_of(folder), ec)) {
        return true;
    }
    error = "--out " + folder + ": the folder cannot be made: " +
            (made ? made.message() : std::string("a file of that name is there"));
    return false;
}

// Whether any of the files the runs read is there (readable or not).
bool holds_disc_files(DiscSource& disc) {
    for (const char* name : disc_file_names) {
        if (disc.read(name, nullptr, 0, 0).status != DiscStatus::not_found) {
            return true;
        }
    }
    return false;
}

OutputSettings output_of(const Options& options) {
    OutputSettings settings;
    settings.folder = path_of(options.out_dir);
    settings.format = options.format;
    settings.no_clobber = options.no_clobber;
    // The JSON document is the output of --json.
    settings.quiet = options.quiet || options.json;
    return settings;
}

int exit_status_of(std::int32_t status) {
    return status == 0 ? exit_done : exit_failure;
}

// After an extraction that printed done lines: what was made, and where.
constexpr MessageText kSummary = {
    {{}, u8"%u 枚を書き込み、%u 枚をそのままにし、%u 件失敗しました（出力先: %s）。\n"},
    "%u pictures written, %u kept, %u failed, in %s\n"};

// After it, when the title's palette files were asked for.
constexpr MessageText kFilesSummary = {
    {{}, u8"パレットファイルを %u 個書き込み、%u 個をそのままにしました。\n"},
    "%u palette files written, %u kept\n"};

void print_summary(const MessageStyle& style, const FileSink& pictures, std::size_t failures,
                   const std::string& out_dir) {
    const std::string where = !out_dir.empty() ? out_dir
                              : style.language == MessageLanguage::english
                                  ? std::string("the current folder")
                                  : in_encoding({{}, u8"現在のフォルダ"}, style.encoding);
    const std::string format = in_style(kSummary, style);
    char line[1024];
    std::snprintf(line, sizeof line, format.c_str(), static_cast<unsigned>(pictures.written()),
                  static_cast<unsigned>(pictures.kept()), static_cast<unsigned>(failures),
                  where.c_str());
    console_flush(stdout);
    console_write(stderr, line);
    if (pictures.files_written() + pictures.files_kept() > 0) {
        std::snprintf(line, sizeof line, in_style(kFilesSummary, style).c_str(),
                      static_cast<unsigned>(pictures.files_written()),
                      static_cast<unsigned>(pictures.files_kept()));
        console_write(stderr, line);
    }
}

int list(const Options& options, DiscSource& disc, const std::string& shown, const DiscKind& kind,
         const MessageStyle& style) {
    ListReport report(stdout, options.json ? ListReport::Format::json : ListReport::Format::text,
                      shown, kind, disc, style);
    ListingSink pictures(output_of(options));
    const RunContext context{disc, pictures, report, report, options.keep_going};
    report.begin_run("staff");
    const std::int32_t staff = extract_staff(context);
    report.end_run(staff);
    report.begin_run("title");
    const std::int32_t title = extract_title(context);
    report.end_run(title);
    const int status = exit_status_of(staff | title);
    report.finish(status);
    return status;
}

int run(const Options& options, const LocaleFacts& locale) {
    MessageStyle style = choose_style(locale, options.language, options.encoding);
    if (options.json) {
        // JSON text is UTF-8, so are the messages it quotes.
        style.encoding = MessageEncoding::utf8;
    }
    StreamMessages console(stderr, style);

    std::unique_ptr<DiscSource> disc;
    DiscKind kind;
    std::string shown = options.disc;
    if (!options.disc.empty()) {
        std::string error;
        disc = open_disc(options.disc, error, kind);
        if (!disc) {
            return fail(error);
        }
        if (!holds_disc_files(*disc)) {
            return fail(options.disc + ": none of the disc's files is there (STAFFA.DAT ... " +
                        "STAFFE.PRG, TITLE.PRG)");
        }
    } else {
        char drive[4] = "Q:\\";
        if (ask_for_drive(console, drive) != 0) {
            return exit_failure;
        }
        shown = drive;
        disc = std::make_unique<DriveDisc>(drive);
    }
    if (options.list) {
        return list(options, *disc, shown, kind, style);
    }
    if (!options.out_dir.empty()) {
        std::string error;
        if (!make_output_folder(options.out_dir, error)) {
            return fail(error);
        }
    }
    FileSink pictures(output_of(options));
    ExtractReport report(console, pictures, *disc);
    const RunContext context{*disc,  pictures,           report,
                             report, options.keep_going, options.title_aids};
    report.begin_run("staff");
    const std::int32_t staff = extract_staff(context);
    report.begin_run("title");
    const std::int32_t title = extract_title(context);
    const int status = exit_status_of(staff | title);
    if (options.json) {
        put(stdout, report.json(shown, kind, options.out_dir, options.format, status));
    } else if (pictures.lines_printed() > 0) {
        print_summary(style, pictures, report.failures(), options.out_dir);
    }
    return status;
}

// A failed write to standard output is a failure of the program: the
// pictures' lines, the report, the help and the version alike.
int check_stdout(int status) {
    console_flush(stdout);
    const int error = stdout_write_error();
    if (error == 0 && std::ferror(stdout) == 0) {
        return status;
    }
    std::fprintf(stderr, "%s: standard output: %s\n", program,
                 error != 0 ? std::strerror(error) : "write error");
    return status == exit_done ? exit_failure : status;
}

} // namespace
} // namespace veltharion

int veltharion_command(int argc, char** argv) {
    using namespace veltharion;
    if (is_stream_command(argc, argv)) {
        return stream_command(argc, argv);
    }
    if (is_rebuild_command(argc, argv)) {
        return rebuild_command(argc, argv);
    }
    const LocaleFacts locale = adopt_user_locale();
    // A closed pipe on standard output is a write error to report, not a
    // silent end.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const CommandLine command = parse_command_line(argc, argv);
    put(stdout, command.out);
    put(stderr, command.err);
    if (!command.run) {
        return check_stdout(command.exit_code);
    }
    int status = exit_failure;
    try {
        status = run(command.options, locale);
    } catch (const std::exception& e) {
        status = fail(e.what());
    }
    return check_stdout(status);
}
