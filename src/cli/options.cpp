// parse_command_line: one CLI11 parser for every mode, then the rules that
// CLI11 cannot say: the mode, which options go with it, and the values.
#include "options.h"

#include "locale_style.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <string>

#ifndef VELTHARION_VERSION
#error "VELTHARION_VERSION must name the program's version"
#endif

namespace veltharion {
namespace {

// Turns argv into a CommandLine in two stages: CLI11 fills a Given, then check puts that through
// the rules and moves the finished Options out. Each rule function returns a CommandLine whose run
// member means "go on"; when it is false the caller hands it straight up, with its exit code and
// error text. The order matters: named has to be filled before the rules ask what was given, and
// mode_of has to set the mode before the later rules read it. The tables of modes and uses steer
// both the choice of mode and the wording of refusals.
const std::string program(program_name);

// Built from `program`, so it has to stay below it: objects at namespace scope in one source file
// are initialised in the order they are written.
const std::string version_text =
    program + " (Veltharion Image Extractor) " VELTHARION_VERSION "\n" +
    "Copyright (C) 2026 the Veltharion Image Extractor project\n"
    "License GPL-3.0-or-later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The extraction has no row, since no option names it. Row order shows in messages: mode_of walks
// this table, so two modes are named in this order and not as typed.
constexpr std::array<ModeOption, 5> modes = {{
    {"--rebuild", Mode::rebuild},
    {"--compress", Mode::compress},
    {"--decompress", Mode::decompress},
    {"--apply", Mode::apply},
    {"--copy-out", Mode::copy_out},
}};

// Bit masks over Mode: extract is 1, rebuild 2, streams 4 | 8 = 12, apply 16 and copy_out 32,
// which makes every_mode 63.
constexpr unsigned extract = mode_bit(Mode::extract);
constexpr unsigned rebuild = mode_bit(Mode::rebuild);
constexpr unsigned streams = mode_bit(Mode::compress) | mode_bit(Mode::decompress);
constexpr unsigned apply = mode_bit(Mode::apply);
constexpr unsigned copy_out = mode_bit(Mode::copy_out);
// A mode left out of this union would have --out, --quiet, --language and --encoding refused as of
// no use with it.
constexpr unsigned every_mode = extract | rebuild | streams | apply | copy_out;

// The names have to be spelled as name_of gives them, since use_of compares them exactly. The
// array's size has to follow the rows: with too large a number the last rows would be blank.
constexpr std::array<OptionUse, 24> uses = {{
    {"--disc", "", extract | rebuild | apply | copy_out | mode_bit(Mode::decompress)},
    {"--out", "-o", every_mode},
    {"--format", "", extract},
    {"--list", "-l", extract | rebuild},
    {"--no-clobber", "-n", extract | rebuild | apply | copy_out},
    {"--keep-going", "", extract},
    {"--title-aids", "", extract},
    {"--only", "", extract},
    {"--rebuild", "", rebuild},
    {"--patch", "", rebuild},
    {"--nearest", "", rebuild},
    {"--apply", "", apply},
    {"--compress", "", mode_bit(Mode::compress)},
    {"--fit", "", mode_bit(Mode::compress)},
    {"--decompress", "", mode_bit(Mode::decompress)},
    {"--offset", "", mode_bit(Mode::decompress)},
    {"--language", "", every_mode},
    {"--encoding", "", every_mode},
    {"--quiet", "-q", every_mode},
    // The stream modes print only errors: nothing for JSON to describe.
    {"--json", "", extract | rebuild},
    {"--help", "-h", every_mode},
    {"--version", "-V", every_mode},
    {"DISC", "", extract | rebuild | apply | copy_out | mode_bit(Mode::decompress)},
    {"--copy-out", "", copy_out},
}};

// The pointer leads into the static table, so it stays valid for the whole run. Null means that
// the table has no such row.
const OptionUse* use_of(std::string_view name) {
    for (const OptionUse& use : uses) {
        if (use.name == name) {
            return &use;
        }
    }
    return nullptr;
}

// Empty for Mode::extract, so a caller that puts the name into a message has to deal with the
// extraction first, as usage_error does.
std::string_view option_of(Mode mode) {
    for (const ModeOption& m : modes) {
        if (m.mode == mode) {
            return m.name;
        }
    }
    return {};
}

// The result keeps run at its default, false, which is what makes each caller stop. For
// Mode::rebuild the last line reads "Try 'veltharion-extract --rebuild --help' for more
// information."
CommandLine usage_error(Mode mode, const std::string& message) {
    CommandLine result;
    result.exit_code = exit_usage;
    const std::string help_option =
        mode == Mode::extract ? "--help" : std::string(option_of(mode)) + " --help";
    // The line break after the message is added here, so callers pass the message without one.
    result.err = program + ": " + message + "\n" + usage_text(mode) + "Try '" + program + " " +
                 help_option + "' for more information.\n";
    return result;
}

// Changes A to Z by arithmetic, so the locale has no say and the bytes of other characters stay as
// they are: "PNG" gives "png".
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// What CLI11 read, before the rules.
struct Given {
    // Options that need no conversion are read straight into this; the strings below wait for a
    // rule to check them and carry them over.
    Options options;
    // The default lets values_of check the format without asking whether --format was given.
    std::string format = "bmp";
    std::string encoding;
    std::string language;
    // Held apart from options.disc so that values_of can see a disc given both ways; with one
    // shared string the second would overwrite the first unnoticed.
    std::string plain_disc; // the disc as a plain argument
    std::vector<std::string> only;
    std::string rebuild;
    std::string compress;
    std::string decompress;
    std::string apply;
    std::vector<std::string> copy_out;
    std::string fit; // as typed: CLI11 would wrap "-3" round, and cap what is past 64 bits
    std::string offset;
    // Filled after the parse, so has() is false for everything until then. It tells an option
    // given with an empty value from one not given, which the strings alone cannot.
    std::vector<std::string> named; // the options given, by long name ("DISC" for the plain one)
    // Asks by long name only: "-o" is recorded as "--out", so has("-o") is false.
    bool has(std::string_view name) const {
        return std::find(named.begin(), named.end(), name) != named.end();
    }
};

// Every option of every mode, bound to `given`.
void add_options(CLI::App& app, Given& given) {
    // CLI11 keeps references to the bound variables and writes to them during the parse, so
    // `given` must still exist, at the same address, when parse runs.
    Options& o = given.options;
    app.set_help_flag("-h,--help");
    app.set_version_flag("-V,--version", version_text);
    // take_last makes a repeated option harmless: "--disc a --disc b" reads b. By default CLI11
    // refuses a second value for an option that holds one.
    app.add_option("--disc", o.disc)->type_name("PATH")->take_last();
    app.add_option("-o,--out", o.out_dir)->type_name("DIR")->take_last();
    app.add_option("--format", given.format)->type_name("FORMAT")->take_last();
    app.add_option("--encoding", given.encoding)->type_name("ENC")->take_last();
    app.add_option("--language", given.language)->type_name("LANG")->take_last();
    // A name without dashes makes this a positional argument. It holds one value, so a second
    // plain argument finds no place and ends as a parse error.
    app.add_option("DISC", given.plain_disc)->type_name("DISC");
    app.add_option("--rebuild", given.rebuild)->type_name("DIR")->take_last();
    app.add_option("--patch", o.patch)->type_name("FILE")->take_last();
    app.add_option("--compress", given.compress)->type_name("FILE")->take_last();
    app.add_option("--decompress", given.decompress)->type_name("FILE")->take_last();
    app.add_option("--apply", given.apply)->type_name("PATCH")->take_last();
    app.add_option("--fit", given.fit)->type_name("BYTES")->take_last();
    app.add_option("--offset", given.offset)->type_name("N")->take_last();
    // Without disable_flag_override CLI11 would read "--list=false" as a way to switch the flag
    // off; with it the parse throws.
    app.add_flag("-l,--list", o.list)->disable_flag_override();
    app.add_flag("--json", o.json)->disable_flag_override();
    app.add_flag("-n,--no-clobber", o.no_clobber)->disable_flag_override();
    app.add_flag("-q,--quiet", o.quiet)->disable_flag_override();
    app.add_flag("--keep-going", o.keep_going)->disable_flag_override();
    app.add_flag("--title-aids", o.title_aids)->disable_flag_override();
    // One value each time (split at commas), so that a plain DISC after
    // them stays the disc.
    app.add_option("--only", given.only)
        ->type_name("NAME[,NAME...]")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // TakeAll joins the repeats in order: "--copy-out A,B --copy-out C" gives A, B, C.
    app.add_option("--copy-out", given.copy_out)
        ->type_name("NAME[,NAME...]")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--nearest", o.nearest)->disable_flag_override();
}

std::string name_of(const CLI::Option& option) {
    const std::string name = option.get_name();
    // CLI11 returns a dashed option's long name with its dashes, so a name without them can only
    // be the positional one. The result is the key that Given::named and the table of uses share.
    return name.empty() || name[0] == '-' ? name : "DISC";
}

// The mode the options given name; two modes are refused.
CommandLine mode_of(Given& given) {
    CommandLine result;
    std::string_view first;
    // With no mode option given the loop changes nothing and the mode stays the extraction, the
    // default in Options.
    for (const ModeOption& m : modes) {
        if (!given.has(m.name)) {
            continue;
        }
        if (!first.empty()) {
            // options.mode already holds the first mode found, so the usage shown is that mode's.
            // "--apply p --rebuild d" says "--rebuild and --apply cannot go together".
            return usage_error(given.options.mode, std::string(first) + " and " +
                                                       std::string(m.name) + " cannot go together");
        }
        first = m.name;
        given.options.mode = m.mode;
    }
    result.run = true;
    return result;
}

// The mode whose option `use` belongs to, for a refusal outside it.
Mode home_of(const OptionUse& use) {
    // Takes the first mode in table order whose bit is set: --offset gives decompress, --fit gives
    // compress. The extraction is left for an option that fits no row.
    for (const ModeOption& m : modes) {
        if ((use.modes & mode_bit(m.mode)) != 0) {
            return m.mode;
        }
    }
    return Mode::extract;
}

// Each option given goes with the mode.
CommandLine options_of_mode(const Given& given) {
    const Mode mode = given.options.mode;
    // The names stand in the order add_options registers them, so of several misfits the one
    // registered first is reported: "--compress f --list --format png" complains of --format.
    for (const std::string& name : given.named) {
        const OptionUse* use = use_of(name);
        // An option without a row in the table passes unchecked, so a new option needs its row
        // before its modes are enforced.
        if (use == nullptr || (use->modes & mode_bit(mode)) != 0) {
            continue;
        }
        // No mode option was given, so the useful answer is which one is missing: "--patch x"
        // alone gives "--patch needs --rebuild".
        if (mode == Mode::extract) {
            // --patch alone: the usage of the mode it belongs to.
            const Mode home = home_of(*use);
            return usage_error(home, name + " needs " + std::string(option_of(home)));
        }
        const std::string mode_name(option_of(mode));
        // The plain argument has no option name the user could recognise, so its value is quoted
        // instead. Of the modes only --compress takes no disc.
        if (name == "DISC") {
            return usage_error(mode, mode_name + " takes no disc: '" + given.plain_disc + "'");
        }
        // Rebuild takes --json and has been passed over above, so this wording is left to the two
        // stream modes; apply and copy_out get the general refusal below.
        if (name == "--json" && mode != Mode::apply && mode != Mode::copy_out) {
            return usage_error(mode, "--json has no use with " + mode_name +
                                         ", which prints only errors");
        }
        return usage_error(mode, name + " has no use with " + mode_name);
    }
    CommandLine result;
    result.run = true;
    return result;
}

// The values every mode shares.
CommandLine values_of(Given& given) {
    Options& options = given.options;
    const Mode mode = options.mode;
    // Two discs are refused even when both name the same path.
    if (given.has("--disc") && given.has("DISC")) {
        return usage_error(mode,
                           "the disc is given twice: as --disc and as '" + given.plain_disc + "'");
    }
    // From here on options.disc is the disc however it was given, so the rules of each mode look
    // at that member alone.
    if (given.has("DISC")) {
        options.disc = given.plain_disc;
    }
    // An empty path in options.disc means "ask for the drive letter", so an empty value typed by
    // the user has to be refused before it is taken for that. The test of --out below guards the
    // meaning of an empty folder likewise.
    if (given.has("--disc") && options.disc.empty()) {
        return usage_error(mode, "--disc: the path is empty");
    }
    if (given.has("--out") && options.out_dir.empty()) {
        return usage_error(mode, mode == Mode::extract ? "--out: the folder is empty"
                                                       : "--out: the path is empty");
    }
    // The case is ignored, but the refusal quotes the value as typed. For bmp nothing is set, as
    // Options starts with it.
    if (const std::string f = lower(given.format); f == "png") {
        options.format = PictureFormat::png;
    } else if (f != "bmp") {
        return usage_error(mode, "--format: '" + given.format + "' is neither bmp nor png");
    }
    // Set only when the option is given: a member left without a value stands for the locale's
    // encoding, and the same goes for the language below.
    if (given.has("--encoding")) {
        options.encoding = encoding_of_codeset(given.encoding);
        if (!options.encoding) {
            return usage_error(mode, "--encoding: '" + given.encoding +
                                         "' is none of utf-8, euc-jp, shift_jis");
        }
    }
    if (given.has("--language")) {
        const std::string l = lower(given.language);
        if (l == "ja") {
            options.language = MessageLanguage::japanese;
        } else if (l == "en") {
            options.language = MessageLanguage::english;
        } else {
            return usage_error(mode, "--language: '" + given.language + "' is neither ja nor en");
        }
    }
    CommandLine result;
    result.run = true;
    return result;
}

// A picture's name as --only takes it: the run's name ("STAFFA_D1",
// "TITLE"), in any case, with or without .BMP or .png; in capitals without
// the ending, or empty when it is no picture name.
std::string picture_stem(std::string name) {
    // Capitals come first, so that the endings and names below need comparing in one case only:
    // "staffb_r12.png" becomes "STAFFB_R12.PNG" and then "STAFFB_R12".
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    // One ending comes off, not two: "TITLE.BMP.PNG" becomes "TITLE.BMP", which is then refused.
    if (name.ends_with(".BMP") || name.ends_with(".PNG")) {
        name.resize(name.size() - 4);
    }
    if (name == "TITLE") {
        return name;
    }
    // STAFF, a letter A to E, _D or _R, a number from 1 without leading zeros.
    const bool staff =
        name.size() >= 9 && name.starts_with("STAFF") && name[5] >= 'A' && name[5] <= 'E' &&
        name[6] == '_' && (name[7] == 'D' || name[7] == 'R') && name[8] >= '1' && name[8] <= '9' &&
        name.find_first_not_of("0123456789", 8) == std::string::npos && name.size() <= 11;
    // The length test stands first in the condition, because name[5] to name[8] exist only from
    // nine characters on. The upper bound of eleven leaves room for three digits: STAFFA_D1 and
    // STAFFA_D999 pass, STAFFA_D1000 and STAFFA_D01 do not.
    return staff ? name : std::string();
}

CommandLine only_of(Given& given) {
    for (const std::string& name : given.only) {
        const std::string stem = picture_stem(name);
        if (stem.empty()) {
            return usage_error(Mode::extract, "--only: '" + name +
                                                  "' is no picture name (STAFFA_D1 ... STAFFE_R1, "
                                                  "TITLE; .BMP or .png may follow)");
        }
        // Compares stems, not the typed names, so "title,TITLE.png" leaves one TITLE. The order of
        // first mention is kept.
        if (std::find(given.options.only.begin(), given.options.only.end(), stem) ==
            given.options.only.end()) {
            given.options.only.push_back(stem);
        }
    }
    CommandLine result;
    result.run = true;
    return result;
}

CommandLine extraction_rules(const Options& options) {
    if (options.list && options.no_clobber) {
        return usage_error(Mode::extract,
                           "--no-clobber has no use with --list, which writes no file");
    }
    // Reads the checked list that only_of fills, so only_of has to run before these rules.
    if (options.list && !options.only.empty()) {
        return usage_error(Mode::extract, "--only has no use with --list, which writes no file");
    }
    if (options.list && options.title_aids) {
        return usage_error(Mode::extract,
                           "--title-aids has no use with --list, which writes no file");
    }
    if (options.list && options.quiet) {
        return usage_error(Mode::extract,
                           "--quiet cannot go with --list, whose report is its output");
    }
    if (options.json && options.disc.empty()) {
        return usage_error(Mode::extract,
                           "--json needs a disc: the drive-letter prompt would mix with the JSON");
    }
    if (options.quiet && options.disc.empty()) {
        return usage_error(Mode::extract,
                           "--quiet needs a disc: without it the program asks for a drive letter");
    }
    CommandLine result;
    result.run = true;
    return result;
}

CommandLine rebuild_rules(Given& given) {
    Options& options = given.options;
    // The mode option's own value is the folder of pictures; it goes into Options under the name
    // the rebuild reads.
    options.pictures = given.rebuild;
    if (options.disc.empty()) {
        return usage_error(Mode::rebuild,
                           "--rebuild needs the disc the pictures came from: --disc PATH, or "
                           "PATH alone");
    }
    // Counts what was given, not what is non-empty, so that an empty --patch reaches its own
    // message below. "--out x --list" counts two and is refused.
    const int outputs =
        (given.has("--out") ? 1 : 0) + (given.has("--patch") ? 1 : 0) + (options.list ? 1 : 0);
    if (outputs == 0) {
        return usage_error(Mode::rebuild, "--rebuild needs one of --out, --patch and --list");
    }
    if (outputs > 1) {
        return usage_error(Mode::rebuild, "--rebuild takes only one of --out, --patch and --list");
    }
    if (given.has("--patch") && options.patch.empty()) {
        return usage_error(Mode::rebuild, "--patch: the path is empty");
    }
    if (options.list && options.quiet) {
        return usage_error(Mode::rebuild,
                           "--quiet cannot go with --list, whose report is its output");
    }
    if (options.list && options.no_clobber) {
        return usage_error(Mode::rebuild,
                           "--no-clobber has no use with --list, which writes no file");
    }
    CommandLine result;
    result.run = true;
    return result;
}

// Decimal digits, or hexadecimal ones after 0x, at most `most`; none for a
// sign, other characters or a number past it.
std::optional<std::uint64_t> count_of(const std::string& text, std::uint64_t most) {
    // More than two characters are required, so "0x" alone is treated as decimal and fails at the
    // x. A leading zero does not mean octal: "010" is ten.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string_view digits = std::string_view(text).substr(hex ? 2 : 0);
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        // Letters count only after 0x, so "1F" is refused while "0x1F" gives 31. A sign or a blank
        // gives -1 as well.
        const int d = c >= '0' && c <= '9'          ? c - '0'
                      : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : -1;
        if (d < 0) {
            return std::nullopt;
        }
        // The limit is tested after each digit, which keeps the sum from wrapping: with `most` at
        // 4 GiB or less, value * 16 + 15 stays far below 64 bits, however long the text. A caller
        // with a limit near the top of the range would lose that.
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
        if (value > most) {
            return std::nullopt;
        }
    }
    return value;
}

CommandLine stream_rules(Given& given) {
    Options& options = given.options;
    const Mode mode = options.mode;
    const bool compress = mode == Mode::compress;
    // One member serves both directions; options.mode tells which way the file is to be read.
    options.stream_file = compress ? given.compress : given.decompress;
    const std::string mode_name(option_of(mode));
    if (!given.has("--out")) {
        return usage_error(mode, mode_name + " needs --out: the file to write");
    }
    // No stream is longer than 4 bytes for each byte it holds, and no input
    // is over 1 GiB: a count past these is as much a slip as a sign.
    constexpr std::uint64_t most_input = std::uint64_t{1} << 30;
    // Needs no test of the mode, as options_of_mode has already refused --fit outside --compress
    // and --offset outside --decompress. The limit here is 4 * 2^30 = 4294967296, itself allowed.
    if (given.has("--fit")) {
        const std::optional<std::uint64_t> fit = count_of(given.fit, 4 * most_input);
        if (!fit) {
            return usage_error(mode, "--fit: " + given.fit + " is no number of bytes");
        }
        options.fit = static_cast<std::size_t>(*fit);
    }
    if (given.has("--offset")) {
        const std::optional<std::uint64_t> offset = count_of(given.offset, most_input);
        if (!offset) {
            return usage_error(mode, "--offset: " + given.offset + " is no offset");
        }
        options.offset = *offset;
    }
    CommandLine result;
    result.run = true;
    return result;
}

CommandLine apply_rules(Given& given) {
    Options& options = given.options;
    // options.patch is the delta to read here, but the one to write in a rebuild. The two cannot
    // meet, because --patch is refused with --apply.
    options.patch = given.apply;
    if (options.patch.empty()) {
        return usage_error(Mode::apply, "--apply: the patch's path is empty");
    }
    if (options.disc.empty()) {
        return usage_error(Mode::apply, "--apply needs the image the patch is for: --disc IMAGE, "
                                        "or IMAGE alone");
    }
    if (!given.has("--out")) {
        return usage_error(Mode::apply, "--apply needs --out: the file to write the patched "
                                        "image to");
    }
    CommandLine result;
    result.run = true;
    return result;
}

CommandLine copy_out_rules(Given& given) {
    Options& options = given.options;
    // Takes a copy of each name, because the ending may be cut off it.
    for (std::string name : given.copy_out) {
        // As on a mounted disc, a name may carry the ";1" of ISO 9660.
        if (name.ends_with(";1")) {
            name.resize(name.size() - 2);
        }
        // Tested after the cut, so ";1" alone is refused as empty. Separators, a colon, "." and
        // ".." would lead to somewhere other than a file in the root.
        if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name == "." ||
            name == "..") {
            return usage_error(Mode::copy_out, "--copy-out: '" + name +
                                                   "' is no name of a file in the disc's root");
        }
        // Drops exact repeats only: "A.DAT;1,A.DAT" leaves one entry, while "a.dat" and "A.DAT"
        // both stay.
        if (std::find(options.copy_out.begin(), options.copy_out.end(), name) ==
            options.copy_out.end()) {
            options.copy_out.push_back(name);
        }
    }
    if (options.disc.empty()) {
        return usage_error(Mode::copy_out, "--copy-out needs the disc: --disc PATH, or PATH alone");
    }
    if (!given.has("--out")) {
        return usage_error(Mode::copy_out, "--copy-out needs --out: the folder to copy into");
    }
    CommandLine result;
    result.run = true;
    return result;
}

// The rules that CLI11 cannot say, in the order a user meets them: the
// mode, the options that go with it, the values, the mode's own rules.
CommandLine check(Given& given) {
    // Has to come first: until it has run, the mode is the extraction whatever was typed, and
    // options_of_mode would judge the options by that.
    if (CommandLine step = mode_of(given); !step.run) {
        return step;
    }
    if (CommandLine step = options_of_mode(given); !step.run) {
        return step;
    }
    if (CommandLine step = values_of(given); !step.run) {
        return step;
    }
    CommandLine step;
    switch (given.options.mode) {
    case Mode::extract:
        // Turns the typed names into options.only, which extraction_rules then reads; the second
        // step is skipped when a name is refused.
        step = only_of(given);
        if (step.run) {
            step = extraction_rules(given.options);
        }
        break;
    case Mode::rebuild:
        step = rebuild_rules(given);
        break;
    case Mode::compress:
    case Mode::decompress:
        step = stream_rules(given);
        break;
    case Mode::apply:
        step = apply_rules(given);
        break;
    case Mode::copy_out:
        step = copy_out_rules(given);
        break;
    }
    if (!step.run) {
        return step;
    }
    // Moved once the last rule has passed, so `given` is spent afterwards. The step keeps run at
    // true from the rule that returned it.
    step.options = std::move(given.options);
    return step;
}

// CLI11 lets a flag take a value ("--list=no") and then words its refusal
// poorly; a GNU flag takes none.
std::string flag_with_value(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // After "--" everything is a plain argument, so a disc called "--list=no" is let through.
        if (arg == "--") {
            break;
        }
        for (const char* flag :
             {"--list", "--json", "--no-clobber", "--quiet", "--keep-going", "--title-aids"}) {
            // A match only at the very start, with the equals sign: "--list=no" matches,
            // "--listing" does not.
            if (arg.rfind(std::string(flag) + "=", 0) == 0) {
                return flag;
            }
        }
    }
    return {};
}

// The mode the options read so far name, for a help or an error that comes
// before the rules: the only one, or the extraction. A mode option whose
// value is missing ("--rebuild" last) counts too.
Mode mode_so_far(const CLI::App& app, int argc, const char* const* argv) {
    Mode found = Mode::extract;
    int count = 0;
    for (const ModeOption& m : modes) {
        if (app.count(std::string(m.name)) > 0) {
            found = m.mode;
            ++count;
        }
    }
    // An option that lacks its value leaves no count in CLI11, so the last argument is compared by
    // hand. Only the last can be in that position.
    if (count == 0 && argc > 1) {
        for (const ModeOption& m : modes) {
            if (argv[argc - 1] == m.name) {
                found = m.mode;
                ++count;
            }
        }
    }
    // Two modes give no single answer, so the extraction's general text is used.
    return count == 1 ? found : Mode::extract;
}

CommandLine help_of(Mode mode) {
    // The defaults of CommandLine do the rest: run is false and the exit code is exit_done, so the
    // program ends with success after the text.
    CommandLine result;
    result.out = help_text(mode);
    return result;
}

// "--rebuild --help": CLI11 takes the help for the folder's name, as it
// takes "--disc -odd" for the disc's.
bool asks_for_help(const std::string& value) {
    return value == "--help" || value == "-h";
}

CommandLine parse_or_throw(int argc, const char* const* argv) {
    CLI::App app("Veltharion Image Extractor", program);
    Given given;
    add_options(app, given);
    try {
        // Runs ahead of the parse so that this wording comes before CLI11's own. Nothing has been
        // read yet, so the extraction's usage is shown.
        if (const std::string flag = flag_with_value(argc, argv); !flag.empty()) {
            return usage_error(Mode::extract, flag + " takes no value");
        }
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return help_of(mode_so_far(app, argc, argv));
    } catch (const CLI::CallForVersion&) {
        CommandLine result;
        result.out = version_text;
        return result;
    } catch (const CLI::ParseError& e) {
        // CLI11 derives its calls for help and version from ParseError, so this handler has to
        // stay last; placed first it would turn --help into a usage error.
        return usage_error(mode_so_far(app, argc, argv), e.what());
    }
    // Records each option that occurred, and must come before check, whose rules ask has().
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() > 0) {
            given.named.push_back(name_of(*option));
        }
    }
    // The names are a list, so one item is enough: "--copy-out A,-h" shows the help too.
    if (const Mode mode = mode_so_far(app, argc, argv);
        mode == Mode::copy_out &&
        std::any_of(given.copy_out.begin(), given.copy_out.end(), asks_for_help)) {
        return help_of(mode);
    }
    // Looks at the value of the mode's own option. The last branch also serves copy_out, where
    // given.apply is empty and so asks for nothing.
    if (const Mode mode = mode_so_far(app, argc, argv);
        mode != Mode::extract && asks_for_help(mode == Mode::rebuild      ? given.rebuild
                                               : mode == Mode::compress   ? given.compress
                                               : mode == Mode::decompress ? given.decompress
                                                                          : given.apply)) {
        return help_of(mode);
    }
    return check(given);
}

} // namespace

// A view of the static table: nothing is copied, and it stays valid for the whole run.
std::span<const ModeOption> mode_options() {
    return modes;
}

std::span<const OptionUse> option_uses() {
    return uses;
}

std::vector<std::string> parser_option_names() {
    // Sets up a parser without running it, so the names come from the same registration the real
    // parse uses and cannot drift from it.
    CLI::App app;
    Given given;
    add_options(app, given);
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        names.push_back(name_of(*option));
    }
    return names;
}

CommandLine parse_command_line(int argc, const char* const* argv) {
    // The outer net: parse errors end further in, and this takes other standard exceptions, such
    // as one thrown while the options are being registered. They too end as a usage error with
    // status 2.
    try {
        return parse_or_throw(argc, argv);
    } catch (const std::exception& e) {
        return usage_error(Mode::extract, std::string("cannot read the command line: ") + e.what());
    }
}

} // namespace veltharion
