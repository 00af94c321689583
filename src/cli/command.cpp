// veltharion_command: the command line parsed once, its mode run in the
// user's style. The extraction is here: the options turned into a run
// context (a disc source, a picture sink and, for --list or --json, a
// report) around the two runs.
#include "command.h"

#include "apply_command.h"
#include "command_output.h"
#include "command_texts.h"
#include "console_text.h"
#include "copy_out_command.h"
#include "disc_image.h"
#include "extract_report.h"
#include "folder_disc.h"
#include "host_file.h"
#include "list_report.h"
#include "locale_style.h"
#include "messages.h"
#include "options.h"
#include "output_place.h"
#include "program.h"
#include "rebuild_command.h"
#include "run_context.h"
#include "stream_command.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

namespace veltharion {
namespace {

// The folder for the pictures, made when missing; the error is that of the
// step that failed.
bool make_output_folder(const std::string& folder, const MessageStyle& style, std::string& error) {
    int made = 0;
    if (make_folders(folder, made)) {
        return true;
    }
    error = words(texts::out_not_made, style,
                  {folder, made != EEXIST ? reason_text(made, style)
                                          : words(texts::file_in_the_way, style)}) +
            long_path_note(folder, style);
    return false;
}

// The host files the runs read, which no picture may replace: an image's
// files, or a folder's disc files. Pictures may go beside them, and replace
// what else the folder holds (the bitmaps of an earlier run there).
InputSet files_read(const DiscSource& disc, const DiscKind& kind) {
    InputSet inputs;
    if (kind.token == "folder") {
        for (const char* name : disc_file_names) {
            inputs.add_file(disc.describe(name));
        }
        return inputs;
    }
    disc.add_inputs(inputs);
    return inputs.files();
}

OutputSettings output_of(const Options& options) {
    OutputSettings settings;
    settings.folder = options.out_dir;
    settings.format = options.format;
    settings.no_clobber = options.no_clobber;
    // The JSON document is the output of --json.
    settings.quiet = options.quiet || options.json;
    return settings;
}

int exit_status_of(std::int32_t status) {
    return status == 0 ? exit_done : exit_failure;
}

void print_summary(const MessageStyle& style, const FileSink& pictures, std::size_t failures,
                   const std::string& out_dir) {
    const std::string where = !out_dir.empty() ? out_dir : words(texts::current_folder, style);
    console_flush(stdout);
    put(stderr,
        words(texts::summary, style,
              {std::to_string(pictures.written()), std::to_string(pictures.kept()),
               std::to_string(failures), where}),
        style);
    if (pictures.files_written() + pictures.files_kept() > 0) {
        put(stderr,
            words(
                texts::files_summary, style,
                {std::to_string(pictures.files_written()), std::to_string(pictures.files_kept())}),
            style);
    }
}

// After a staff-roll run that a failure ended (without --keep-going): the
// files it did not read, when there are any.
void print_skipped(const MessageStyle& style, const std::string& last) {
    constexpr std::size_t staff_files = 10; // disc_file_names before TITLE.PRG
    std::string skipped;
    bool after = false;
    for (std::size_t i = 0; i < staff_files; ++i) {
        if (after) {
            skipped += skipped.empty() ? "" : words(texts::list_comma, style);
            skipped += disc_file_names[i];
        }
        after = after || last == disc_file_names[i];
    }
    if (!skipped.empty()) {
        console_flush(stdout);
        put(stderr, words(texts::staff_skipped, style, {skipped}), style);
    }
}

// A letter that names no drive of the system (Windows): said once, rather
// than as each disc file not found on it.
int say_no_drive(MessageSink& console, char letter) {
    const char upper =
        letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    console_flush(stdout);
    console.error_text(ERR_DRIVE, words(texts::no_drive, console.style(), {std::string(1, upper)}));
    return exit_failure;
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

int extract(const Options& options, const MessageStyle& style) {
    StreamMessages console(stderr, style);

    std::unique_ptr<DiscSource> disc;
    DiscKind kind;
    std::string shown = options.disc;
    if (!options.disc.empty()) {
        std::string error;
        disc = open_disc(options.disc, error, kind, nullptr, style);
        if (!disc) {
            return fail(style, error + long_path_note(options.disc, style));
        }
        if (!holds_disc_files(*disc)) {
            return fail(style, words(texts::no_disc_files, style, {options.disc}));
        }
    } else {
        char drive[4] = "Q:\\";
        if (ask_for_drive(console, drive) != 0) {
            return exit_failure;
        }
        if (names_no_drive(drive)) {
            return say_no_drive(console, drive[0]);
        }
        shown = drive;
        disc = std::make_unique<DriveDisc>(drive);
    }
    if (options.list) {
        return list(options, *disc, shown, kind, style);
    }
    if (!options.out_dir.empty()) {
        std::string error;
        if (!make_output_folder(options.out_dir, style, error)) {
            return fail(style, error);
        }
    }
    const InputSet inputs = files_read(*disc, kind);
    OutputSettings settings = output_of(options);
    settings.inputs = &inputs;
    FileSink pictures(std::move(settings));
    ExtractReport report(console, pictures, *disc);
    PictureChoice only{options.only, {}};
    const RunContext context{*disc,
                             pictures,
                             report,
                             report,
                             options.keep_going,
                             options.title_aids,
                             options.only.empty() ? nullptr : &only};
    // A run none of whose pictures --only names is not run.
    report.begin_run("staff");
    const std::int32_t staff =
        context.only == nullptr || only.wants_staff() ? extract_staff(context) : 0;
    if (staff != 0 && !options.keep_going && !options.quiet && !options.json) {
        print_skipped(style, report.last_file());
    }
    report.begin_run("title");
    const std::int32_t title =
        context.only == nullptr || only.wants_title() ? extract_title(context) : 0;
    int status = exit_status_of(staff | title);
    only.found.resize(only.names.size());
    for (std::size_t i = 0; i < only.names.size(); ++i) {
        if (!only.found[i]) {
            status = fail(style, words(texts::not_on_the_disc, style, {only.names[i]}));
        }
    }
    if (options.json) {
        put(stdout, report.json(shown, kind, options.out_dir, options.format, status), style);
    } else if (pictures.lines_printed() > 0) {
        print_summary(style, pictures, report.failures(), options.out_dir);
    }
    return status;
}

// A failed write to standard output is a failure of the program: the
// pictures' lines, the report, the help and the version alike.
int check_stdout(int status, const MessageStyle& style) {
    console_flush(stdout);
    const int error = stdout_write_error();
    if (error == 0 && std::ferror(stdout) == 0) {
        return status;
    }
    static_cast<void>(
        fail(style, words(texts::standard_output, style,
                          {error != 0 ? reason_text(error, style) : std::string("write error")})));
    return status == exit_done ? exit_failure : status;
}

// The lines of every mode: the locale's language and encoding unless the
// options say otherwise; JSON text is UTF-8, and so are the messages beside
// it.
MessageStyle style_of(const Options& options, const LocaleFacts& locale) {
    MessageStyle style = choose_style(locale, options.language, options.encoding);
    if (options.json) {
        style.encoding = MessageEncoding::utf8;
    }
    return style;
}

// On Windows the lines are made in UTF-8, as the names in them are: a
// console window shows them as UTF-16, and a file or a pipe gets each in
// the chosen encoding, names included (console_text.h).
MessageStyle lines_of(MessageStyle style) {
#ifdef _WIN32
    set_redirected_encoding(style.encoding);
    style.encoding = MessageEncoding::utf8;
#endif
    return style;
}

int run(const Options& options, const MessageStyle& style) {
    switch (options.mode) {
    case Mode::extract:
        return extract(options, style);
    case Mode::rebuild:
        return rebuild_command(options, style);
    case Mode::compress:
    case Mode::decompress:
        return stream_command(options, style);
    case Mode::apply:
        return apply_patch_command(options, style);
    case Mode::copy_out:
        return copy_out_command(options, style);
    }
    return exit_failure;
}

} // namespace
} // namespace veltharion

int veltharion_command(int argc, char** argv) {
    using namespace veltharion;
    const LocaleFacts locale = adopt_user_locale();
    const CommandLine command = parse_command_line(argc, argv);
    if (!command.run) {
        // --help, --version and usage errors: the parser's English.
        const MessageStyle style = lines_of(choose_style(locale, std::nullopt, std::nullopt));
        put(stdout, command.out, style);
        put(stderr, command.err, style);
        return check_stdout(command.exit_code, style);
    }
    const MessageStyle style = lines_of(style_of(command.options, locale));
    int status = exit_failure;
    try {
        status = run(command.options, style);
    } catch (const std::bad_alloc&) {
        status = fail(style, words(texts::memory_text, style));
    } catch (const std::exception& e) {
        status = fail(style, e.what());
    }
    return check_stdout(status, style);
}
