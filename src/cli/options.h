// The command line: what the program does when it is given arguments.
//
// With no arguments the program is the console dialogue it always was (no
// mode: it reads no locale and takes no option). With arguments,
// parse_command_line turns them into Options, one struct for every mode, or
// into an exit: --help and --version (text for standard output, status 0),
// or a usage error (a short message and the mode's usage line for standard
// error, status 2). A plain argument is the disc: "veltharion-extract
// game.iso", "veltharion-extract --rebuild edited game.iso -o new.iso".
#pragma once

#include "messages.h"
#include "picture_sink.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion {

inline constexpr std::string_view program_name = "veltharion-extract";

// What the program is asked to do; the option that names the mode, if any,
// is in mode_options below.
enum class Mode : std::uint8_t {
    extract,    // the pictures out of a disc (no mode option)
    rebuild,    // --rebuild DIR: edited pictures back into the disc's files
    compress,   // --compress FILE: one stream of a file's bytes
    decompress, // --decompress FILE: the bytes of one stream
    apply,      // --apply PATCH: a VCDIFF delta applied to its image, into -o OUT
    copy_out,   // --copy-out NAME[,NAME...]: disc files copied out as they are, into -o DIR
};

struct Options {
    Mode mode = Mode::extract;
    std::string disc; // folder or disc image (--apply: the image); empty: ask for the drive letter
    std::string out_dir; // -o: the pictures' folder (empty: the current one); for the
                         // other modes the output folder, image or file
    PictureFormat format = PictureFormat::bmp;
    std::optional<MessageEncoding> encoding; // none: the locale's
    std::optional<MessageLanguage> language; // none: the locale's
    bool list = false;                       // tell what would be done, write nothing
    bool json = false;                 // the report, the extraction's or the rebuild's, as JSON
    bool no_clobber = false;           // never replace an existing output file
    bool quiet = false;                // only errors
    bool keep_going = false;           // a failed disc file ends only its own pictures
    bool title_aids = false;           // the title's palette files and places picture beside it
    std::vector<std::string> only;     // --only: the pictures to make ("STAFFA_D1", "TITLE")
    std::vector<std::string> copy_out; // --copy-out: the disc files to copy, as given
    std::string pictures;              // --rebuild: the folder of edited pictures
    std::string patch;                 // --rebuild: the VCDIFF delta to write instead of -o;
                                       // --apply: the one to apply
    bool nearest = false;           // --rebuild: title colours of no palette entry take the nearest
    std::string stream_file;        // --compress, --decompress: the input file
    std::optional<std::size_t> fit; // --compress: the stream's exact length
    std::uint64_t offset = 0;       // --decompress: where the stream starts
};

// The exit statuses of every mode; a death by signal is the shell's 128 + n.
// (The program without arguments keeps its own: 0, or 255.)
inline constexpr int exit_done = 0;    // everything asked for was done
inline constexpr int exit_failure = 1; // something failed, said on standard error
inline constexpr int exit_usage = 2;   // the command line was wrong

struct CommandLine {
    bool run = false; // true: go on with `options`; false: end with `exit_code`
    Options options;
    int exit_code = exit_done;
    std::string out; // for standard output: --help, --version
    std::string err; // for standard error: a usage error
};

// Parses argv[1 .. argc-1] (argv[0] is the program). Throws nothing: the
// option library's exceptions end inside.
[[nodiscard]] CommandLine parse_command_line(int argc, const char* const* argv);

// The full --help text: every mode.
[[nodiscard]] const std::string& help_text();
// The help of one mode (--rebuild --help); for Mode::extract the full text.
[[nodiscard]] const std::string& help_text(Mode mode);
// The usage lines of a mode, for its usage errors: "Usage: ...\n".
[[nodiscard]] const std::string& usage_text(Mode mode);

// The option that names each mode but the extraction.
struct ModeOption {
    std::string_view name; // "--rebuild"
    Mode mode;
};
[[nodiscard]] std::span<const ModeOption> mode_options();

// Which modes take an option (by its long name), for the refusals and the
// help: one bit per mode, 1 << Mode.
struct OptionUse {
    std::string_view name;   // "--out"
    std::string_view letter; // "-o", or empty
    unsigned modes;
};
[[nodiscard]] std::span<const OptionUse> option_uses();
[[nodiscard]] constexpr unsigned mode_bit(Mode mode) {
    return 1u << static_cast<unsigned>(mode);
}

// The long names of the options the parser knows ("--disc", "--help", ...),
// for tests that hold them against option_uses and the help.
[[nodiscard]] std::vector<std::string> parser_option_names();

} // namespace veltharion
