// The --help texts: the full one names every mode with its options and
// examples (the manual page is help2man's reading of it), and each mode's
// own is its part of the same blocks. Lines fit an 80-column terminal. The
// examples come last: help2man makes them the manual page's EXAMPLES
// section, which runs to the end of the help.
#include "options.h"

#include <string>

namespace veltharion {
namespace {

// Each usage text here opens with "Usage: " and ends in a newline. usage_text hands them out as
// they stand, while or_lines relies on both marks to turn them into further lines of a longer
// usage. This one stays first in the full help, so it is the one that keeps its "Usage: " there.
const std::string extract_usage = "Usage: veltharion-extract [OPTIONS] [DISC]\n";

// The second and third forms carry their "  or:  " already, so the text reads rightly by itself in
// rebuild_help and also passes through or_lines, which then has just the first line to change.
const std::string rebuild_usage =
    "Usage: veltharion-extract --rebuild DIR [OPTIONS] DISC -o OUT\n"
    "  or:  veltharion-extract --rebuild DIR [OPTIONS] DISC --patch FILE\n"
    "  or:  veltharion-extract --rebuild DIR [OPTIONS] DISC --list\n";

// No DISC stands here, unlike in the decompression's second form: compression takes its input from
// FILE alone.
const std::string compress_usage =
    "Usage: veltharion-extract --compress FILE -o OUT [--fit BYTES] [OPTIONS]\n";

// Two forms, since FILE is either a file of the system or, once a DISC is given, the name of a
// file on that disc. The options block below explains the second reading under --disc.
const std::string decompress_usage =
    "Usage: veltharion-extract --decompress FILE -o OUT [--offset N] [OPTIONS]\n"
    "  or:  veltharion-extract --decompress FILE DISC -o OUT [--offset N] [OPTIONS]\n";

// The operand is called IMAGE and not DISC because a folder will not do here: a patch applies to
// one image file.
const std::string apply_usage = "Usage: veltharion-extract --apply PATCH [OPTIONS] IMAGE -o OUT\n";

// DIR is a folder, not a file, even when a single NAME is given.
const std::string copy_out_usage =
    "Usage: veltharion-extract --copy-out NAME[,NAME...] [OPTIONS] DISC -o DIR\n";

// The other modes' lines below the extraction's, as "or:" lines.
std::string or_lines(const std::string& usage) {
    // Goes through `usage` line by line and gathers the result here. An empty `usage` gives an
    // empty string.
    std::string lines;
    std::size_t start = 0;
    while (start < usage.size()) {
        // Every usage text must end in a newline. Without one, find gives npos for the last line,
        // `end + 1` wraps round to 0 and the loop starts over from the first line without end.
        const std::size_t end = usage.find('\n', start);
        // The + 1 takes the newline along: for a line of 10 characters at start 0, `end` is 10 and
        // 11 characters are taken. So the pieces join again with nothing added between them.
        std::string line = usage.substr(start, end - start + 1);
        if (line.starts_with("Usage: ")) {
            // "Usage: " and "  or:  " are both 7 characters long, so the command stays in the same
            // column. Of rebuild_usage's three lines the first is changed here, and the other two,
            // which do not begin with "Usage: ", go on as they are.
            line = "  or:  " + line.substr(7);
        }
        lines += line;
        start = end + 1;
    }
    return lines;
}

// Used in the full help alone; the other modes have short introductions of their own. The newline
// right after the opening delimiter belongs to the text and makes the blank line below the usage
// lines, as it does between the other blocks. The list of modes, and of the --help forms at its
// end, has to be kept in step with the cases of help_text(Mode) by hand.
const std::string intro = R"HELP(
Extracts the staff-roll screens and the title picture from the game disc's
files, and puts edited ones back. Without arguments it asks for the drive
letter of the disc and writes BMP files into the current folder, as it
always has: then it takes no option and its console is Japanese in
Shift_JIS (in a terminal whose locale's codeset is UTF-8 or EUC-JP, in that
codeset). Given arguments it works in one of the modes below, asks nothing
and prints no banner.

Modes:
  extraction        The default: read a folder or a disc image, write its
                    pictures (elsewhere, or as PNG), or report what it holds.
  --rebuild DIR     Edited pictures back into the disc's files: a folder, a
                    new image or a VCDIFF patch.
  --compress FILE, --decompress FILE
                    One compressed stream made or decoded, for other files
                    of the disc too.
  --apply PATCH     A VCDIFF patch applied to a disc image, for players who
                    receive one.
  --copy-out NAME[,NAME...]
                    Files of the disc copied out as they are, for modders
                    who work on the files themselves.
Each mode has its own help: veltharion-extract --rebuild --help (likewise
--compress --help, --decompress --help, --apply --help, --copy-out --help).
)HELP";

// Joined into the help of every mode, so a remark that holds for some modes must name them, as the
// one on --json does: a reader of the --compress help sees this same text. In the full help it
// stands before the modes' options, in a mode's own help after them.
const std::string common_options = R"HELP(
Options:
  --language LANG   ja or en: the language of the messages. The default
                    follows the locale (LC_ALL, LC_MESSAGES, LANG): Japanese
                    for a Japanese locale, English for any other.
  --encoding ENC    utf-8, euc-jp or shift_jis: the encoding of the Japanese
                    messages; alone it means Japanese in ENC. The default is
                    the locale's codeset (UTF-8 when it holds no Japanese).
  -q, --quiet       Print only errors: no done, kept, rebuilt or patched
                    lines, no summary.
  --json            The output as one JSON document (UTF-8) on standard
                    output, for scripts; the messages on standard error are
                    UTF-8 then too. README.md tells each field. Extraction:
                    with --list the report; else, at the end of the
                    extraction, the files written or kept with their sizes
                    and shapes and the failures. --rebuild: the changes (with
                    --list those it would make), the files written and the
                    failures. --compress and --decompress print only errors
                    and take no --json, nor does --apply.
  -h, --help        Print this help and exit; after a mode's option, the
                    help of that mode.
  -V, --version     Print the version and exit.
These go with every mode. An option given twice takes its last value.
)HELP";

// Part of the full help alone, as extraction has no shorter one. The delimiter HELP is needed: the
// text holds a closing parenthesis followed by a quote, in the "game.iso (STAFFA.DAT)" example,
// which would end a plain raw string there. Descriptions start at column 20, counted from 0: "-n,
// --no-clobber" has 16 characters after an indent of 2 and leaves two spaces, while a longer
// option such as "--only NAME[,NAME...]" stands on a line of its own.
const std::string extract_options = R"HELP(
Extraction (the default mode):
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
  -l, --list        Write no picture. Report every disc file the runs read and
                    every compressed stream found in it: its offset,
                    compressed length, decoded size, and what it becomes (the
                    output file, or passed over and why), with any failure a
                    run would report.
  -n, --no-clobber  Leave an existing file of an output name as it is, and
                    say so ("kept > FILE ..."), instead of replacing it.
                    A kept file is no failure.
  --keep-going      A disc file that is missing or damaged ends only its own
                    pictures; the run goes on with the next file (the exit
                    status still says that something failed).
  --only NAME[,NAME...]
                    Make only the pictures named (the option may be given
                    again): STAFFA_D1 ... STAFFE_R1 or TITLE, in any case,
                    with or without .BMP or .png. A run none of whose
                    pictures is named does not read its files; a name that
                    is no picture of the disc is an error.
  --title-aids      Beside the title picture, write the aids for drawing on
                    it (whatever --format): its palette as TITLE.gpl (GIMP)
                    and TITLE.act (Adobe colour table), and TITLE_places.png,
                    the title with every group of character places that
                    share character bytes tinted in its own colour (such
                    places must be drawn alike; README.md has the legend).

Done and kept lines go to standard output; error lines and the summary
(pictures written, kept and failed, and where) to standard error.

These combinations are refused as usage errors:
  DISC with --disc; --json or --quiet without a disc (the drive-letter
  prompt needs the console); --no-clobber, --only, --title-aids or
  --quiet with --list (it writes nothing, and the report is its output); an
  option of another mode (--patch without --rebuild, --fit without
  --compress). --out and --format go with --list: the report names the
  files they would give.

Without a disc the drive-letter prompt comes first. On systems without drive
letters, the letter Q stands for the folder named by the environment variable
VELTHARION_DRIVE_Q, else /mnt/q (likewise for the other letters).
)HELP";

// Left out of the full help, where the list of modes in `intro` has already said what a rebuild is
// for.
const std::string rebuild_intro = R"HELP(
Puts edited pictures back into the disc's files, so that the game shows
them: every stream keeps its offset and every file its size.
)HELP";

// Stands in both the full help and rebuild_help, so it has to make sense without the extraction's
// block. That is why --disc, --out and --no-clobber are told again here. Their meaning differs
// too: --out is a folder for a disc folder, but a file for an image. A change to one of these
// options may need the same change in the other modes' blocks.
const std::string rebuild_options = R"HELP(
Rebuild (--rebuild DIR):
  --rebuild DIR     The folder of edited pictures, under the names extraction
                    gives them (STAFFA_D1.BMP or STAFFA_D1.png, TITLE.BMP or
                    TITLE.png); a picture that is absent stays as it is.
                    Each pixel goes to the nearest of the 32 levels, so an
                    unedited picture changes nothing; a changed screen is
                    compressed to exactly the length of the stream it
                    replaces; the title's palette and characters go back in
                    place. A picture that cannot go back (another size, a
                    screen too detailed for its stream, title places that
                    disagree) is an error, and then nothing is written.
  --disc PATH       The disc the pictures came from (or give PATH alone, as
                    DISC): a folder, or an .iso, .bin or .cue image.
  -o, --out PATH    For a folder: the folder (made when missing, outside the
                    disc's own) that receives the eleven files the runs read,
                    the changed ones rebuilt and the others copied ("copied >
                    FILE"), a disc the extraction takes as it is. For an
                    image: a new image, a copy with the changed sectors
                    rewritten (raw sectors with their EDC and ECC), and for a
                    cue sheet a new .cue beside it: NAME.bin and NAME.cue,
                    whether PATH ends in .bin or .cue. - is standard output.
  --patch FILE      For an image: a VCDIFF delta of just the changed sectors
                    instead (xdelta3 -d -s IMAGE FILE NEW gives the new one).
  -l, --list        Write nothing: tell each stream and title that would
                    change (offset, old length, shortest new length).
  --nearest         Title colours that are no colour of its palette (an
                    anti-aliased stroke) take the nearest one, by the least
                    sum of squared differences of red, green and blue; the
                    summary says how many pixels did. Never by default.
  -n, --no-clobber  Leave an existing output file as it is ("kept > FILE").
One of --out, --patch and --list is needed. A "rebuilt > FILE" line names
each file written, on standard output (on standard error when standard
output takes the image). Before anything is written the rebuilt files are
extracted again in memory: every picture must come back as the rebuild took
it, else nothing is written and the picture is named. No output is ever one
of the inputs, whatever its name (a link, /proc/self/fd/N, a folder of links
to the disc's files): such a name is refused before anything is written.
Standard output, pipes and names of open descriptors (/dev/stdout,
/dev/fd/N) are written in place, in order.
)HELP";

// Says "one stream" for both directions, because compress_help and decompress_help share it.
const std::string stream_intro = R"HELP(
Compresses or decompresses one stream, for other files of the disc too.
)HELP";

// Both directions are in one block, so an option that belongs to one of them begins with "With
// --compress" or "With --decompress". The limits are plain text, not taken from constants, and
// must follow the code that applies them. By the figures given, a FILE of the full 1 GiB would
// need about 15 GiB of memory to compress. "--decompress FILE" is 17 characters and would leave a
// single space before column 20, hence its own line.
const std::string stream_options = R"HELP(
Single compressed streams (--compress FILE, --decompress FILE):
  --compress FILE   Write the shortest stream that holds FILE's bytes.
  --fit BYTES       With --compress: a stream of exactly BYTES bytes instead,
                    any length from the shortest to the longest (refused,
                    naming both, when none can be made).
  --decompress FILE
                    Check the stream at byte N of FILE and write the bytes it
                    decodes to; a stream the scanner refuses is reported with
                    its offset.
  --offset N        With --decompress: where the stream starts (default 0).
  --disc PATH       With --decompress: FILE is a file of the disc at PATH (a
                    folder or an image, as the extraction takes it; PATH
                    alone works too), read as the runs read it: the first
                    500,000 bytes of a staff-roll file, 400,000 of
                    TITLE.PRG, any other file whole.
  -o, --out OUT     The file to write (needed): written whole, or not at all.
                    Never the input, whatever its name.
FILE is at most 1 GiB (refused from its size before it is read);
compressing takes about 15 bytes of memory for each byte of it. FILE and
OUT may be - for standard input and output; a pipe or a name of an open
descriptor (/dev/stdout) is written in place, in order, once every check
has passed. Nothing is printed but errors.
)HELP";

// For the mode's own help; the full help tells the same in its list of modes.
const std::string apply_intro = R"HELP(
Applies a VCDIFF patch to a disc image, for players who receive one: no
other program is needed for it.
)HELP";

// Its readers may have a patch and know nothing of the other modes, so the kinds of patch accepted
// are told by the commands that make them. With a cue sheet the .bin has to be given here, whereas
// --rebuild takes the sheet itself.
const std::string apply_options = R"HELP(
Patch (--apply PATCH):
  --apply PATCH     The VCDIFF patch: one that --rebuild --patch writes, or
                    one of xdelta3 -e -S none (with or without -n; xdelta3's
                    checksums are checked, and an image they do not fit is
                    refused). Secondary compression (xdelta3's default, -S
                    lzma) and application-defined code tables are refused.
  --disc IMAGE      The image file the patch was made from (or give IMAGE
                    alone, as DISC): for a cue sheet, the .bin it names. It
                    is read as the patch needs it, never whole, and never
                    changed.
  -o, --out OUT     The file to write the patched image to (needed): it
                    takes its name only once complete, so that a failure
                    leaves nothing there; never IMAGE or PATCH, by whatever
                    name or link.
  -n, --no-clobber  Keep an existing OUT ("kept > OUT ...").
A "patched > OUT (N bytes)" line on standard output names the file written.
)HELP";

// For the mode's own help, as the other short introductions are.
const std::string copy_out_intro = R"HELP(
Copies files of the disc out as they are, for modders who work on the files
themselves: from a folder or an image, without mounting it.
)HELP";

// The last of the option blocks in the full help. That a missing name does not stop the others
// matches copy_disc_file, which reports not_found apart from a failed read or write, so a caller
// can tell the cases from each other.
const std::string copy_out_options = R"HELP(
Copy (--copy-out NAME[,NAME...]):
  --copy-out NAME[,NAME...]
                    The files to copy, by their names in the disc's root
                    directory (matched as on a mounted disc: in any case,
                    with or without ";1"); the option may be given again.
                    Each is written under the name given, without ";1".
  --disc PATH       The disc (or give PATH alone, as DISC): a folder, or an
                    .iso, .bin or .cue image. Never written to: no output
                    goes into the disc's folder or onto its image.
  -o, --out DIR     The folder to copy into (needed), made when missing.
  -n, --no-clobber  Keep an existing file ("kept > FILE ...").
A "done > FILE" line on standard output names each file written; a name the
disc lacks is said, and the others are copied still.
)HELP";

// The examples in the system's own paths: cmd's on Windows.
#ifdef _WIN32
const std::string extract_examples = R"HELP(  > veltharion-extract E:\ -o pictures
  > veltharion-extract D:\Games\game.iso -o pictures --format png
  > veltharion-extract "D:\My Games\game.cue" --language ja
  > veltharion-extract game.bin --list
  > veltharion-extract game.iso -o pictures --json > report.json
  > veltharion-extract --keep-going damaged.iso -o C:\Users\me\Pictures\disc
  > set VELTHARION_DRIVE_Q=D:\disc-copy
  > veltharion-extract
)HELP";

// In a raw string a backslash stands for itself, so the paths are written as a user types them; in
// an ordinary literal each one would have to be doubled.
const std::string rebuild_examples =
    R"HELP(  > veltharion-extract --rebuild edited E:\ -o D:\rebuilt
  > veltharion-extract --rebuild edited D:\Games\game.cue -o new.bin
  > veltharion-extract --rebuild edited game.bin --patch p.vcdiff
  > veltharion-extract --rebuild edited game.iso --list --json
)HELP";
#else
// The same seven examples as in the Windows branch, in the same order. The last one takes one line
// here and two there, since a POSIX shell can set a variable for a single command and cmd needs a
// `set` first. An example added to one branch needs its counterpart in the other. The text begins
// right behind the delimiter, with no newline, so that no blank line comes between "Examples:" and
// the first command or between two joined blocks.
const std::string extract_examples = R"HELP(  $ veltharion-extract /media/cdrom -o pictures
  $ veltharion-extract game.iso -o pictures --format png
  $ veltharion-extract rips/game.cue --language ja
  $ veltharion-extract game.bin --list
  $ veltharion-extract game.iso -o pictures --json > report.json
  $ veltharion-extract --keep-going damaged.iso -o pictures
  $ VELTHARION_DRIVE_Q=/media/cdrom veltharion-extract
)HELP";

// Four examples, one for each kind of result: a folder, a new image, a patch and a report. The
// Windows branch has the same four.
const std::string rebuild_examples = R"HELP(  $ veltharion-extract --rebuild edited disc -o rebuilt
  $ veltharion-extract --rebuild edited game.cue -o new.bin
  $ veltharion-extract --rebuild edited game.bin --patch p.vcdiff
  $ veltharion-extract --rebuild edited game.iso --list --json
)HELP";
#endif

// Outside the #ifdef, as the two blocks below are: their plain file names need no second version.
// The two lines show both ways to name the image, alone and with --disc.
const std::string apply_examples =
    R"HELP(  $ veltharion-extract --apply fix.vcdiff game.bin -o patched.bin
  $ veltharion-extract --apply fix.xdelta --disc game.iso -o new.iso
)HELP";

// No space may follow the comma: the shell would split the list there and hand over TITLE.PRG as
// an argument of its own.
const std::string copy_out_examples =
    R"HELP(  $ veltharion-extract --copy-out STAFFA.DAT,TITLE.PRG game.iso -o files
)HELP";

// The last two differ in where STAFFA.DAT comes from: first a file of that name in the current
// folder, then the one inside game.bin. The offset counts from the start of STAFFA.DAT in both,
// not from the start of the image.
const std::string stream_examples =
    R"HELP(  $ veltharion-extract --compress screen.raw -o screen.prs
  $ veltharion-extract --compress screen.raw --fit 9885 -o s.prs
  $ veltharion-extract --decompress STAFFA.DAT --offset 80 -o s
  $ veltharion-extract --decompress STAFFA.DAT --disc game.bin --offset 80 -o s
)HELP";

// Part of every help text. 130 is 128 + 2, SIGINT being signal 2. A closed pipe on standard output
// counts as status 1 because main ignores SIGPIPE on POSIX systems, which turns it into a write
// error; with the signal's default action the program would be ended by it instead.
const std::string exit_status = R"HELP(
Exit status:
  0    everything asked for was done (with --list: no failure found)
  1    something failed, said on standard error: the disc, an input file or
       the --out folder cannot be used, a disc file is missing or damaged
       (with --list too), an edited picture cannot go back, an output file
       could not be written, or standard output could not be written
  2    the command line was wrong: an unknown or conflicting option, a
       missing argument
  128+n  the program was ended by signal n (130 for Ctrl-C)
Run without arguments, the program keeps its old statuses: 0 when both runs
succeed, 255 otherwise.
)HELP";

// The strings of this file are built at start-up in the order they are defined, so every block
// must stand above the texts joined from it; one moved below would be read before it exists. For
// the same reason no static object of another file may ask for a help text while it is being
// built. The usage part comes to nine lines: the extraction's, then three for the rebuild, one for
// compression, two for decompression and one each for the patch and the copy.
const std::string full_help = extract_usage + or_lines(rebuild_usage) + or_lines(compress_usage) +
                              or_lines(decompress_usage) + or_lines(apply_usage) +
                              or_lines(copy_out_usage) + intro + common_options + extract_options +
                              rebuild_options + stream_options + apply_options + copy_out_options +
                              exit_status + "\nExamples:\n" + extract_examples + rebuild_examples +
                              stream_examples + apply_examples + copy_out_examples;

// A mode's own help: its usage, introduction and options, then the common blocks, then just its
// own examples. exit_status ends in a newline, so the one before "Examples:" makes a blank line.
const std::string rebuild_help = rebuild_usage + rebuild_intro + rebuild_options + common_options +
                                 exit_status + "\nExamples:\n" + rebuild_examples;

// Both stream modes have the same help, their own usage line first.
const std::string stream_help = stream_intro + stream_options + common_options + exit_status +
                                "\nExamples:\n" + stream_examples;
// Three usage lines: "Usage:" with --compress, then both forms of --decompress as "or:" lines. The
// mode asked for comes first, and the other is still shown because the shared options below
// describe both.
const std::string compress_help = compress_usage + or_lines(decompress_usage) + stream_help;
// The same the other way round: the two forms of --decompress keep their own marks, and the line
// for --compress follows as an "or:" line.
const std::string decompress_help = decompress_usage + or_lines(compress_usage) + stream_help;

// Built in the order of rebuild_help. A block that is new to all modes has to be added to each of
// these texts, as none of them is derived from another.
const std::string apply_help = apply_usage + apply_intro + apply_options + common_options +
                               exit_status + "\nExamples:\n" + apply_examples;

// Without its usage line, introduction, options and examples this would be the same as apply_help:
// what is common to the modes comes from the same two blocks.
const std::string copy_out_help = copy_out_usage + copy_out_intro + copy_out_options +
                                  common_options + exit_status + "\nExamples:\n" +
                                  copy_out_examples;

} // namespace

// The reference is to a string that lives until the program ends, so a caller may keep it and
// print it without a copy.
const std::string& help_text() {
    return full_help;
}

// Gives the usage lines alone, without options, each mode's as they are before or_lines. For a
// rebuild these are three lines, for a decompression two, for the other modes one.
const std::string& usage_text(Mode mode) {
    // There is no default case, so that a compiler that checks switches over enums can warn when a
    // mode is added to Mode and not here.
    switch (mode) {
    case Mode::rebuild:
        return rebuild_usage;
    case Mode::compress:
        return compress_usage;
    case Mode::decompress:
        return decompress_usage;
    case Mode::apply:
        return apply_usage;
    case Mode::copy_out:
        return copy_out_usage;
    // Leaves the switch for the return below it, which also serves a value outside the enum: every
    // path then returns a string.
    case Mode::extract:
        break;
    }
    return extract_usage;
}

// Compression and decompression are separate cases although their options are the same, since
// their usage lines come in a different order.
const std::string& help_text(Mode mode) {
    switch (mode) {
    case Mode::rebuild:
        return rebuild_help;
    case Mode::compress:
        return compress_help;
    case Mode::decompress:
        return decompress_help;
    case Mode::apply:
        return apply_help;
    case Mode::copy_out:
        return copy_out_help;
    // Extraction is the default mode and its help is the full one, so asking for it gives the same
    // string as help_text() without a mode.
    case Mode::extract:
        break;
    }
    return full_help;
}

} // namespace veltharion
