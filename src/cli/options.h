// The command line: what the program does when it is given arguments.
//
// With no arguments the program is the console dialogue it always was. With
// arguments, parse_command_line turns them into Options, or into an exit:
// --help and --version (text for standard output, status 0), or a usage
// error (a short message and the usage line for standard error, status 2).
// A plain argument is the disc: "veltharion-extract game.iso".
#pragma once

#include "messages.h"
#include "picture_sink.h"

#include <cstdint>
#include <optional>
#include <string>

namespace veltharion {

struct Options {
    std::string disc;    // folder or disc image; empty: ask for the drive letter
    std::string out_dir; // where pictures go; empty: the current folder
    PictureFormat format = PictureFormat::bmp;
    std::optional<MessageEncoding> encoding; // none: the locale's
    std::optional<MessageLanguage> language; // none: the locale's
    bool list = false;                       // report the disc's files and streams, write nothing
    bool json = false;       // the report, or the extraction's, as JSON (needs disc)
    bool no_clobber = false; // never replace an existing output file
    bool quiet = false;      // only errors (needs disc)
    bool keep_going = false; // a failed disc file ends only its own pictures
    bool title_aids = false; // the title's palette files and places picture beside it
};

// The option mode's exit statuses; a death by signal is the shell's 128 + n.
inline constexpr int exit_done = 0;    // everything asked for was done
inline constexpr int exit_failure = 1; // the disc, --out, a disc file or a picture failed
inline constexpr int exit_usage = 2;   // the command line was wrong

struct CommandLine {
    bool run = false; // true: go on with `options`; false: end with `exit_code`
    Options options;
    int exit_code = 0;
    std::string out; // for standard output: --help, --version
    std::string err; // for standard error: a usage error
};

// Parses argv[1 .. argc-1] (argv[0] is the program). Throws nothing: the
// option library's exceptions end inside.
[[nodiscard]] CommandLine parse_command_line(int argc, const char* const* argv);

// The full --help text.
[[nodiscard]] const std::string& help_text();

} // namespace veltharion
