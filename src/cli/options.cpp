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

const std::string usage_line = std::string("Usage: ") + program + " [OPTIONS] [DISC]\n";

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
  --disc PATH       Read the disc at PATH (or give PATH alone, as DISC); no
                    drive letter is asked for. PATH is a folder (a mounted
                    disc, or a copy of the disc's files); an ISO 9660 image
                    of 2,048-byte sectors (.iso); a raw image of 2,352-byte
                    sectors (.bin), Mode 1 or Mode 2 Form 1 (CD-ROM XA), as
                    CD rippers write them; or a cue sheet (.cue) naming such
                    an image, which is looked for beside the sheet.
                    The kind is told from the content, not the file ending.
                    Names on the disc match as on a mounted disc: in any
                    case, with or without the ";1" suffix. Messages name a
                    file in a folder by its path, and a file in an image as
                    IMAGE (NAME), e.g. "game.iso (STAFFA.DAT)".
                    Nothing is asked and no banner is printed: only the
                    done lines, the error messages and a summary.
  -o, --out DIR     Write the pictures into DIR, made when missing, instead
                    of the current folder. A file of the same name there is
                    replaced (see --no-clobber). The done lines name the
                    files under DIR: "done > DIR/STAFFA_D1.BMP".
  --format FORMAT   bmp (the default) or png. PNG files hold the same pixels:
                    24-bit RGB for the staff-roll screens, 16 or 256 palette
                    colours for the title. Their names end in .png.
  --language LANG   ja or en: the language of the messages. The default
                    follows the locale (LC_ALL, LC_MESSAGES, LANG): Japanese
                    for a Japanese locale, English for any other.
  --encoding ENC    utf-8, euc-jp or shift_jis: the encoding of the Japanese
                    messages; alone it means Japanese in ENC. The default is
                    the locale's codeset (UTF-8 when it holds no Japanese).
  -l, --list        Write no picture. Report every disc file the runs read and
                    every compressed stream found in it: its offset,
                    compressed length, decoded size, and what it becomes (the
                    output file, or passed over and why), with any failure a
                    run would report.
  --json            The report as one JSON document (UTF-8) on standard
                    output, for scripts: with --list the report above; else,
                    at the end of the extraction, the files written or kept
                    with their sizes and shapes and the failures. README.md
                    tells each field.
  -n, --no-clobber  Leave an existing file of an output name as it is, and
                    say so ("kept > FILE ..."), instead of replacing it.
                    A kept file is no failure.
  --keep-going      A disc file that is missing or damaged ends only its own
                    pictures; the run goes on with the next file (the exit
                    status still says that something failed).
  --title-aids      Beside the title picture, write the aids for drawing on
                    it (whatever --format): its palette as TITLE.gpl (GIMP)
                    and TITLE.act (Adobe colour table), and TITLE_places.png,
                    the title with every group of character places that
                    share character bytes tinted in its own colour (such
                    places must be drawn alike; README.md has the legend).
  -q, --quiet       Print only errors: no done or kept lines, no summary.
  -h, --help        Print this help and exit.
  -V, --version     Print the version and exit.

Done and kept lines go to standard output; error lines and the summary
(pictures written, kept and failed, and where) to standard error.

These combinations are refused as usage errors:
  DISC with --disc; --json or --quiet without a disc (the drive-letter
  prompt needs the console); --no-clobber or --quiet with --list (it writes
  nothing, and the report is its output). --out and --format go with --list:
  the report names the files they would give. An option given twice takes
  its last value.

Without a disc the drive-letter prompt comes first. On systems without drive
letters, the letter Q stands for the folder named by the environment variable
VELTHARION_DRIVE_Q, else /mnt/q (likewise for the other letters).

Examples:
  $ veltharion-extract /media/cdrom -o pictures
  $ veltharion-extract game.iso -o pictures --format png
  $ veltharion-extract rips/game.cue --language ja
  $ veltharion-extract game.bin --list
  $ veltharion-extract game.iso -o pictures --json > report.json
  $ veltharion-extract --keep-going damaged.iso -o pictures
  $ VELTHARION_DRIVE_Q=/media/cdrom veltharion-extract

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
  0    everything asked for was done (with --list: no failure found)
  1    something failed: the disc or the --out folder cannot be used, a disc
       file is missing or damaged (with --list too), a picture could not be
       written, or standard output could not be written
  2    the command line was wrong: an unknown or conflicting option, a
       missing argument
  128+n  the program was ended by signal n (130 for Ctrl-C)
Run without arguments, the program keeps its old statuses: 0 when both runs
succeed, 255 otherwise.
)HELP";

CommandLine usage_error(const std::string& message) {
    CommandLine result;
    result.exit_code = exit_usage;
    result.err = std::string(program) + ": " + message + "\n" + usage_line + "Try '" + program +
                 " --help' for more information.\n";
    return result;
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

struct Given {
    std::string format = "bmp";
    std::string encoding;
    std::string language;
    std::string plain_disc; // the disc as a plain argument
    bool encoding_set = false;
    bool language_set = false;
    bool disc = false;
    bool out = false;
};

// The rules that CLI11 cannot say: values, and which options go together.
CommandLine check(Options options, const Given& given) {
    if (given.disc && !given.plain_disc.empty()) {
        return usage_error("the disc is given twice: as --disc and as '" + given.plain_disc + "'");
    }
    if (!given.plain_disc.empty()) {
        options.disc = given.plain_disc;
    }
    if (given.disc && options.disc.empty()) {
        return usage_error("--disc: the path is empty");
    }
    if (given.out && options.out_dir.empty()) {
        return usage_error("--out: the folder is empty");
    }
    if (const std::string f = lower(given.format); f == "png") {
        options.format = PictureFormat::png;
    } else if (f != "bmp") {
        return usage_error("--format: '" + given.format + "' is neither bmp nor png");
    }
    if (given.encoding_set) {
        const std::string e = lower(given.encoding);
        if (e == "utf-8" || e == "utf8") {
            options.encoding = MessageEncoding::utf8;
        } else if (e == "euc-jp" || e == "eucjp" || e == "euc_jp") {
            options.encoding = MessageEncoding::euc_jp;
        } else if (e == "shift_jis" || e == "shift-jis" || e == "sjis" || e == "cp932") {
            options.encoding = MessageEncoding::shift_jis;
        } else {
            return usage_error("--encoding: '" + given.encoding +
                               "' is none of utf-8, euc-jp, shift_jis");
        }
    }
    if (given.language_set) {
        const std::string l = lower(given.language);
        if (l == "ja") {
            options.language = MessageLanguage::japanese;
        } else if (l == "en") {
            options.language = MessageLanguage::english;
        } else {
            return usage_error("--language: '" + given.language + "' is neither ja nor en");
        }
    }
    if (options.list && options.no_clobber) {
        return usage_error("--no-clobber has no use with --list, which writes no file");
    }
    if (options.list && options.title_aids) {
        return usage_error("--title-aids has no use with --list, which writes no file");
    }
    if (options.list && options.quiet) {
        return usage_error("--quiet cannot go with --list, whose report is its output");
    }
    if (options.json && options.disc.empty()) {
        return usage_error("--json needs a disc: the drive-letter prompt would mix with the JSON");
    }
    if (options.quiet && options.disc.empty()) {
        return usage_error("--quiet needs a disc: without it the program asks for a drive letter");
    }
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
        if (arg == "--") {
            break;
        }
        for (const char* flag :
             {"--list", "--json", "--no-clobber", "--quiet", "--keep-going", "--title-aids"}) {
            if (arg.rfind(std::string(flag) + "=", 0) == 0) {
                return flag;
            }
        }
    }
    return {};
}

CommandLine parse_or_throw(int argc, const char* const* argv) {
    if (const std::string flag = flag_with_value(argc, argv); !flag.empty()) {
        return usage_error(flag + " takes no value");
    }
    CLI::App app("Veltharion Image Extractor", program);
    app.set_help_flag("-h,--help");
    app.set_version_flag("-V,--version", version_text);
    Options options;
    Given given;
    CLI::Option* disc = app.add_option("--disc", options.disc)->type_name("PATH")->take_last();
    CLI::Option* out = app.add_option("-o,--out", options.out_dir)->type_name("DIR")->take_last();
    app.add_option("--format", given.format)->type_name("FORMAT")->take_last();
    CLI::Option* enc = app.add_option("--encoding", given.encoding)->type_name("ENC")->take_last();
    CLI::Option* lang =
        app.add_option("--language", given.language)->type_name("LANG")->take_last();
    app.add_option("DISC", given.plain_disc)->type_name("DISC");
    app.add_flag("-l,--list", options.list)->disable_flag_override();
    app.add_flag("--json", options.json)->disable_flag_override();
    app.add_flag("-n,--no-clobber", options.no_clobber)->disable_flag_override();
    app.add_flag("-q,--quiet", options.quiet)->disable_flag_override();
    app.add_flag("--keep-going", options.keep_going)->disable_flag_override();
    app.add_flag("--title-aids", options.title_aids)->disable_flag_override();
    app.parse(argc, argv);
    given.encoding_set = enc->count() > 0;
    given.language_set = lang->count() > 0;
    given.disc = disc->count() > 0;
    given.out = out->count() > 0;
    return check(std::move(options), given);
}

} // namespace

const std::string& help_text() {
    return help;
}

CommandLine parse_command_line(int argc, const char* const* argv) {
    try {
        return parse_or_throw(argc, argv);
    } catch (const CLI::CallForHelp&) {
        CommandLine result;
        result.out = help;
        return result;
    } catch (const CLI::CallForVersion&) {
        CommandLine result;
        result.out = version_text;
        return result;
    } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
    } catch (const std::exception& e) {
        return usage_error(std::string("cannot read the command line: ") + e.what());
    }
}

} // namespace veltharion
