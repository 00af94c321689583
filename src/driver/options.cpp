// parse_command_line: the options through CLI11, then the rules on which of
// them go together.
#include "options.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <string>

#ifndef VELTHARION_VERSION
#error "VELTHARION_VERSION must name the program's version"
#endif

namespace veltharion {
namespace {

constexpr const char* program = "veltharion-extract";

// The strings here are initialised in the order they are written, so this one has to stay above
// help, which begins with it.
const std::string usage_line = std::string("Usage: ") + program + " [OPTIONS]\n";

// VELTHARION_VERSION has to expand to a string literal: it is joined to its neighbours by literal
// concatenation, not by +.
const std::string version_text =
    std::string(program) + " (Veltharion Image Extractor) " VELTHARION_VERSION "\n" +
    "Copyright (C) 2026 the Veltharion Image Extractor project\n"
    "License GPL-3.0-or-later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

const std::string help = usage_line + R"HELP(
Extracts the staff-roll screens and the title picture from the game disc's
files. Without options it asks for the drive letter of the disc and writes
BMP files into the current folder, as it always has; the options below let
it read a folder or a disc image, write elsewhere or as PNG, and report.

Options:
  --disc PATH       Read the disc at PATH; no drive letter is asked for.
                    PATH is one of:
                      a folder: a mounted disc, or a copy of the disc's files;
                      an ISO 9660 image of 2,048-byte sectors (.iso);
                      a raw image of 2,352-byte sectors (.bin), Mode 1 or
                        Mode 2 Form 1 (CD-ROM XA), as CD rippers write them;
                      a cue sheet (.cue) naming such an image, which is
                        looked for beside the sheet.
                    The kind is told from the content, not the file ending.
                    Names on the disc match as on a mounted disc: in any
                    case, with or without the ";1" suffix. Messages name a
                    file in a folder by its path, and a file in an image as
                    IMAGE (NAME), e.g. "game.iso (STAFFA.DAT)".
                    Nothing is asked and no banner is printed: only the
                    done lines and the error messages.
  --out DIR         Write the pictures into DIR, made when missing, instead
                    of the current folder. A file of the same name there is
                    replaced (see --no-clobber). The done lines name the
                    files under DIR: "done > DIR/STAFFA_D1.BMP".
  --format FORMAT   bmp (the default) or png. PNG files hold the same pixels:
                    24-bit RGB for the staff-roll screens, 16 or 256 palette
                    colours for the title. Their names end in .png.
  --encoding ENC    shift_jis (the default) or utf-8: the encoding of the
                    Japanese messages. Use utf-8 on a UTF-8 terminal.
  --list            Write no picture. Report every disc file the runs read and
                    every compressed stream found in it: its offset,
                    compressed length, decoded size, and what it becomes (the
                    output file, or passed over and why), with any failure a
                    run would report.
  --json            With --list: the report as JSON (UTF-8), for scripts:
                    {"version": 1, "disc", "disc_kind", "runs": [{"run",
                    "status", "files": [{"name", "path", "bytes", "streams":
                    [{"offset", "length", "size", "use", "output",
                    "reason"}]}], "pictures": [{"file", "from", "width",
                    "height", "bits_per_pixel"}], "failure": null or
                    {"code", "message", "reason", "file", "offset"}}],
                    "complete", "exit_status"}; README.md tells each field.
  --no-clobber      Leave an existing file of an output name as it is, and
                    say so ("kept > FILE ..."), instead of replacing it.
                    A kept file is no failure.
  --quiet           Print only errors: no done or kept lines.
  -h, --help        Print this help and exit.
  --version         Print the version and exit.

These combinations are refused as usage errors:
  --json without --list; --json or --quiet without --disc (the drive-letter
  prompt needs the console); --encoding with --json (JSON text is UTF-8);
  --no-clobber or --quiet with --list (it writes nothing, and the report is
  its output). --out and --format go with --list: the report names the files
  they would give. An option given twice takes its last value.

Without --disc the drive-letter prompt comes first. On systems without drive
letters, the letter Q stands for the folder named by the environment variable
VELTHARION_DRIVE_Q, else /mnt/q (likewise for the other letters).

Examples:
  veltharion-extract --disc /media/cdrom --out pictures
  veltharion-extract --disc game.iso --out pictures --format png
  veltharion-extract --disc rips/game.cue --encoding utf-8
  veltharion-extract --disc game.bin --list
  veltharion-extract --disc game.iso --list --json > report.json
  VELTHARION_DRIVE_Q=/media/cdrom veltharion-extract --format png

Single compressed streams, for other files too:
  --compress FILE -o OUT [--fit BYTES]
                    Write the shortest stream that holds FILE's bytes, or
                    with --fit one of exactly BYTES bytes (refused, naming
                    the shortest and longest lengths, when none can be made).
  --decompress FILE -o OUT [--offset N]
                    Check the stream at byte N of FILE (default 0) and write
                    the bytes it decodes to; a stream the scanner refuses is
                    reported with its offset.
  These exit with 0, 1 for a failure (said on standard error) or 2 for a
  usage error.

Exit status:
  0    both runs succeeded (with --list: the report found no failure)
  255  a run failed, its message (on standard output) says why; or the disc
       or the --out folder cannot be used, said on standard error
  2    the command line was wrong
)HELP";

// Builds the result for a refused command line without printing it. "--json needs --list" becomes
// "veltharion-extract: --json needs --list", then the usage line, then the pointer to --help. The
// message therefore comes without a program name or a line end.
CommandLine usage_error(const std::string& message) {
    CommandLine result;
    result.exit_code = exit_usage;
    result.err = std::string(program) + ": " + message + "\n" + usage_line + "Try '" + program +
                 " --help' for more information.\n";
    return result;
}

// Changes A to Z only, whatever the locale, and leaves bytes of 128 and above alone. It works on a
// copy, so check can still quote the value as it was typed.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The rules that CLI11 cannot say: values, and which options go together.
CommandLine check(Options options, const std::string& format, const std::string& encoding,
                  bool encoding_given, bool disc_given, bool out_given) {
    // An option left out and one given an empty value can both leave an empty string; the given
    // flags tell them apart. Once this test has passed, an empty options.disc means that --disc
    // was left out, and the --json and --quiet tests below rely on that.
    if (disc_given && options.disc.empty()) {
        return usage_error("--disc: the path is empty");
    }
    if (out_given && options.out_dir.empty()) {
        return usage_error("--out: the folder is empty");
    }
    // Any mix of capitals passes: "PNG" is compared as "png", while "Gif" is refused and quoted as
    // "Gif". For "bmp" nothing is assigned, so the format Options starts with has to be bmp.
    if (const std::string f = lower(format); f == "png") {
        options.format = PictureFormat::png;
    } else if (f != "bmp") {
        return usage_error("--format: '" + format + "' is neither bmp nor png");
    }
    // "utf8", "shift-jis" and "sjis" are accepted as well, though the refusal names only the two
    // main spellings. A Shift_JIS spelling assigns nothing and leaves the encoding Options starts
    // with.
    if (const std::string e = lower(encoding); e == "utf-8" || e == "utf8") {
        options.encoding = MessageEncoding::utf8;
    } else if (e != "shift_jis" && e != "shift-jis" && e != "sjis") {
        return usage_error("--encoding: '" + encoding + "' is neither shift_jis nor utf-8");
    }
    // The first broken rule is the one reported. With --json --quiet alone the answer is that
    // --json needs --list; with --list added, this test passes and the --quiet rule refuses
    // instead.
    if (options.json && !options.list) {
        return usage_error("--json needs --list");
    }
    if (options.list && options.no_clobber) {
        return usage_error("--no-clobber has no use with --list, which writes no file");
    }
    if (options.list && options.quiet) {
        return usage_error("--quiet cannot go with --list, whose report is its output");
    }
    // The value cannot decide this, since encoding holds "shift_jis" even when the option is left
    // out. Giving the option at all is refused, even as utf-8.
    if (options.json && encoding_given) {
        return usage_error("--encoding has no use with --json: JSON text is UTF-8");
    }
    if (options.json && options.disc.empty()) {
        return usage_error("--json needs --disc: the drive-letter prompt would mix with the JSON");
    }
    if (options.quiet && options.disc.empty()) {
        return usage_error("--quiet needs --disc: without it the program asks for a drive letter");
    }
    // The one place that sets run, reached after all the rules have passed. The move comes last
    // because the tests above still read options.
    CommandLine result;
    result.run = true;
    result.options = std::move(options);
    return result;
}

// CLI11 lets a flag take a value ("--list=no") and then words its refusal
// poorly; a GNU flag takes none.
std::string flag_with_value(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // What follows "--" is no option, so a later "--list=no" is left to CLI11.
        if (arg == "--") {
            break;
        }
        for (const char* flag : {"--list", "--json", "--no-clobber", "--quiet"}) {
            // A search backwards from position 0 can match only at the start, which makes this a
            // prefix test. With the "=" included, "--list=no" gives "--list", while "--list" and
            // "--listing=1" pass.
            if (arg.rfind(std::string(flag) + "=", 0) == 0) {
                return flag;
            }
        }
    }
    return {};
}

// Leaves CLI11's exceptions to parse_command_line, --help and --version among them. The flag test
// comes before the parse, so "--list=no --help" is answered with the usage error and not the help.
CommandLine parse_or_throw(int argc, const char* const* argv) {
    if (const std::string flag = flag_with_value(argc, argv); !flag.empty()) {
        return usage_error(flag + " takes no value");
    }
    CLI::App app("Veltharion Image Extractor", program);
    app.set_help_flag("-h,--help");
    app.set_version_flag("--version", version_text);
    // CLI11 keeps references to these variables and writes to them during app.parse, so they must
    // live until it returns. The two strings start with values that check accepts, as an option
    // left out keeps them.
    Options options;
    std::string format = "bmp";
    std::string encoding = "shift_jis";
    // take_last makes "--disc a --disc b" read b; by default CLI11 refuses a repeated single-value
    // option. The returned pointer belongs to app and is kept to ask later whether the option was
    // given.
    CLI::Option* disc = app.add_option("--disc", options.disc)->type_name("PATH")->take_last();
    CLI::Option* out = app.add_option("--out", options.out_dir)->type_name("DIR")->take_last();
    app.add_option("--format", format)->type_name("FORMAT")->take_last();
    CLI::Option* enc = app.add_option("--encoding", encoding)->type_name("ENC")->take_last();
    // A flag added here also needs its name in flag_with_value, or a value given to it is refused
    // in CLI11's words.
    app.add_flag("--list", options.list)->disable_flag_override();
    app.add_flag("--json", options.json)->disable_flag_override();
    app.add_flag("--no-clobber", options.no_clobber)->disable_flag_override();
    app.add_flag("--quiet", options.quiet)->disable_flag_override();
    app.parse(argc, argv);
    // The counts mean something only after the parse. They are held in app, so moving options into
    // the call does not disturb them.
    return check(std::move(options), format, encoding, enc->count() > 0, disc->count() > 0,
                 out->count() > 0);
}

} // namespace

// The same string that --help gives, returned by reference without a copy.
const std::string& help_text() {
    return help;
}

// Turns each outcome of the parse into a CommandLine and prints nothing itself. The order of the
// handlers matters: CLI11 derives its help and version calls from ParseError, and that from
// std::exception, so a wider handler placed first would report --help as a usage error.
CommandLine parse_command_line(int argc, const char* const* argv) {
    try {
        return parse_or_throw(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Help is no failure: its text goes to out, and exit_code, err and run stay as CommandLine
        // initialises them.
        CommandLine result;
        result.out = help;
        return result;
    } catch (const CLI::CallForVersion&) {
        CommandLine result;
        result.out = version_text;
        return result;
    } catch (const CLI::ParseError& e) {
        // Only CLI11's wording is kept; its own exit code gives way to exit_usage.
        return usage_error(e.what());
    } catch (const std::exception& e) {
        // Catches what is not a parse error, such as a failed allocation.
        return usage_error(std::string("cannot read the command line: ") + e.what());
    }
}

} // namespace veltharion
