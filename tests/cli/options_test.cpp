// parse_command_line: argument vectors and what becomes of them.
#include "options.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace {

using veltharion::CommandLine;
using veltharion::MessageEncoding;
using veltharion::MessageLanguage;
using veltharion::Options;
using veltharion::PictureFormat;

CommandLine parse(std::initializer_list<const char*> args) {
    std::vector<const char*> argv{"veltharion-extract"};
    argv.insert(argv.end(), args.begin(), args.end());
    return veltharion::parse_command_line(static_cast<int>(argv.size()), argv.data());
}

bool same(const Options& a, const Options& b) {
    return a.disc == b.disc && a.out_dir == b.out_dir && a.format == b.format &&
           a.encoding == b.encoding && a.list == b.list && a.json == b.json &&
           a.no_clobber == b.no_clobber && a.quiet == b.quiet && a.language == b.language &&
           a.keep_going == b.keep_going && a.title_aids == b.title_aids && a.only == b.only &&
           a.copy_out == b.copy_out;
}

Options with(void (*change)(Options&)) {
    Options options;
    change(options);
    return options;
}

TEST(CommandLine, OptionsThatGoTogether) {
    struct Case {
        std::initializer_list<const char*> args;
        Options want;
    };
    const Case cases[] = {
        {{}, Options{}},
        {{"--disc", "game.iso"}, with([](Options& o) { o.disc = "game.iso"; })},
        {{"--disc=rips/My Game.cue"}, with([](Options& o) { o.disc = "rips/My Game.cue"; })},
        // A value that starts with a dash is still the value.
        {{"--disc", "-odd"}, with([](Options& o) { o.disc = "-odd"; })},
        {{"--disc", "a", "--disc", "b"}, with([](Options& o) { o.disc = "b"; })},
        {{"--out", "pictures", "--format", "png"}, with([](Options& o) {
             o.out_dir = "pictures";
             o.format = PictureFormat::png;
         })},
        {{"--format", "PNG", "--format", "bmp"}, Options{}},
        {{"--encoding", "utf-8"}, with([](Options& o) { o.encoding = MessageEncoding::utf8; })},
        {{"--encoding=UTF8"}, with([](Options& o) { o.encoding = MessageEncoding::utf8; })},
        {{"--encoding", "shift_jis"},
         with([](Options& o) { o.encoding = MessageEncoding::shift_jis; })},
        {{"--encoding", "CP932"},
         with([](Options& o) { o.encoding = MessageEncoding::shift_jis; })},
        {{"--encoding", "euc-jp"}, with([](Options& o) { o.encoding = MessageEncoding::euc_jp; })},
        {{"--language", "EN"}, with([](Options& o) { o.language = MessageLanguage::english; })},
        {{"--language=ja", "--encoding", "utf-8"}, with([](Options& o) {
             o.language = MessageLanguage::japanese;
             o.encoding = MessageEncoding::utf8;
         })},
        // The disc as a plain argument, anywhere among the options; short options.
        {{"game.iso"}, with([](Options& o) { o.disc = "game.iso"; })},
        {{"-o", "pics", "game.iso", "-q", "-n"}, with([](Options& o) {
             o.disc = "game.iso";
             o.out_dir = "pics";
             o.quiet = true;
             o.no_clobber = true;
         })},
        {{"-l", "--keep-going", "d"}, with([](Options& o) {
             o.disc = "d";
             o.list = true;
             o.keep_going = true;
         })},
        // --json goes with an extraction, and with --encoding (which then concerns nothing).
        {{"d", "--json", "--encoding", "utf-8"}, with([](Options& o) {
             o.disc = "d";
             o.json = true;
             o.encoding = MessageEncoding::utf8;
         })},
        {{"--disc", "d", "--no-clobber", "--quiet", "--out", "o"}, with([](Options& o) {
             o.disc = "d";
             o.out_dir = "o";
             o.no_clobber = true;
             o.quiet = true;
         })},
        // Without --disc the prompt asks for the letter; these need no console.
        {{"--no-clobber", "--encoding", "utf-8"}, with([](Options& o) {
             o.no_clobber = true;
             o.encoding = MessageEncoding::utf8;
         })},
        {{"--list"}, with([](Options& o) { o.list = true; })},
        {{"--list", "--list"}, with([](Options& o) { o.list = true; })},
        {{"--disc", "d", "--list", "--json"}, with([](Options& o) {
             o.disc = "d";
             o.list = true;
             o.json = true;
         })},
        // The report names the files that --out and --format would give.
        {{"--list", "--disc", "d", "--out", "o", "--format", "png", "--encoding", "utf-8"},
         with([](Options& o) {
             o.disc = "d";
             o.out_dir = "o";
             o.format = PictureFormat::png;
             o.encoding = MessageEncoding::utf8;
             o.list = true;
         })},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const char* a : c.args) {
            trace += std::string(a) + " ";
        }
        SCOPED_TRACE(trace);
        const CommandLine got = parse(c.args);
        EXPECT_TRUE(got.run) << got.err;
        EXPECT_TRUE(same(got.options, c.want));
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, "");
    }
}

TEST(CommandLine, UsageErrorsExitTwoWithAShortUsageOnStderr) {
    struct Case {
        std::initializer_list<const char*> args;
        const char* message; // the first line after "veltharion-extract: "
    };
    const Case cases[] = {
        {{"--bogus"}, "The following argument was not expected: --bogus"},
        {{"a.iso", "b.iso"}, "The following argument was not expected: b.iso"},
        {{"--disc", "a.iso", "b.iso"}, "the disc is given twice: as --disc and as 'b.iso'"},
        {{"-d", "x"}, nullptr},
        {{"--disc"}, "--disc: 1 required PATH missing"},
        {{"--disc="}, "--disc: 1 required PATH missing"},
        {{"--disc", ""}, "--disc: the path is empty"},
        {{"--out", ""}, "--out: the folder is empty"},
        {{"--format", "gif"}, "--format: 'gif' is neither bmp nor png"},
        {{"--format"}, "--format: 1 required FORMAT missing"},
        {{"--encoding", "latin1"}, "--encoding: 'latin1' is none of utf-8, euc-jp, shift_jis"},
        {{"--language", "fr"}, "--language: 'fr' is neither ja nor en"},
        {{"--keep-going=yes"}, "--keep-going takes no value"},
        {{"--list=no"}, "--list takes no value"},
        {{"--disc", "d", "--quiet=1"}, "--quiet takes no value"},
        {{"--json=", "--list"}, "--json takes no value"},
        {{"--json"}, "--json needs a disc: the drive-letter prompt would mix with the JSON"},
        {{"--list", "--json"},
         "--json needs a disc: the drive-letter prompt would mix with the JSON"},
        {{"--disc", "d", "--list", "--no-clobber"},
         "--no-clobber has no use with --list, which writes no file"},
        {{"--disc", "d", "--list", "--quiet"},
         "--quiet cannot go with --list, whose report is its output"},
        {{"--quiet"}, "--quiet needs a disc: without it the program asks for a drive letter"},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const char* a : c.args) {
            trace += std::string(a) + " ";
        }
        SCOPED_TRACE(trace);
        const CommandLine got = parse(c.args);
        EXPECT_FALSE(got.run);
        EXPECT_EQ(got.exit_code, 2);
        EXPECT_EQ(got.out, "");
        const std::string tail = "\nUsage: veltharion-extract [OPTIONS] [DISC]\n"
                                 "Try 'veltharion-extract --help' for more information.\n";
        ASSERT_GT(got.err.size(), tail.size());
        EXPECT_EQ(got.err.substr(got.err.size() - tail.size()), tail);
        EXPECT_EQ(got.err.rfind("veltharion-extract: ", 0), 0u) << got.err;
        if (c.message != nullptr) {
            EXPECT_EQ(got.err.substr(0, got.err.size() - tail.size()),
                      std::string("veltharion-extract: ") + c.message);
        }
    }
}

TEST(CommandLine, HelpAndVersionGoToStdoutAndExitZero) {
    for (const auto& args : {std::initializer_list<const char*>{"--help"},
                             {"-h"},
                             {"--disc", "d", "--help"},
                             {"--bogus", "--help"},
                             {"--json", "--help"}}) {
        SCOPED_TRACE(*args.begin());
        const CommandLine got = parse(args);
        EXPECT_FALSE(got.run);
        EXPECT_EQ(got.exit_code, 0);
        EXPECT_EQ(got.out, veltharion::help_text());
        EXPECT_EQ(got.err, "");
    }
    EXPECT_EQ(parse({"-V"}).out, parse({"--version"}).out);
    const CommandLine version = parse({"--version"});
    EXPECT_FALSE(version.run);
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.substr(0, version.out.find('\n')),
              "veltharion-extract (Veltharion Image Extractor) 1.01");
    EXPECT_NE(version.out.find("GPL-3.0-or-later"), std::string::npos);
    EXPECT_EQ(version.err, "");
}

// The help stands on its own: every option, every disc kind, examples.
TEST(CommandLine, HelpDescribesEverything) {
    const std::string& help = veltharion::help_text();
    for (const char* part : {"Usage: veltharion-extract [OPTIONS] [DISC]",
                             "--disc PATH",
                             "-o, --out DIR",
                             "--language LANG",
                             "--keep-going",
                             "-l, --list",
                             "-n, --no-clobber",
                             "-q, --quiet",
                             "-V, --version",
                             "128+n",
                             "--format FORMAT",
                             "--encoding ENC",
                             "--list",
                             "--json",
                             "--no-clobber",
                             "--quiet",
                             "-h, --help",
                             "--version",
                             "folder",
                             "ISO 9660",
                             "2,352-byte",
                             "Mode 2 Form 1",
                             "cue sheet",
                             ";1",
                             "VELTHARION_DRIVE_Q",
                             "Examples:",
                             "Exit status:",
                             "refused"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    // The examples in the system's own paths (Windows' are tested under Wine).
    EXPECT_NE(help.find("$ veltharion-extract /media/cdrom"), std::string::npos);
    // Lines fit an 80-column terminal.
    std::size_t start = 0;
    while (start < help.size()) {
        const std::size_t end = help.find('\n', start);
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
        start = end + 1;
    }
}

} // namespace

namespace {

using veltharion::Mode;

std::string joined(std::initializer_list<const char*> args) {
    std::string text;
    for (const char* a : args) {
        text += std::string(a) + " ";
    }
    return text;
}

// The command lines of the rebuild and the stream commands from before
// there was one parser mean what they meant; the new forms beside them.
TEST(CommandLine, ModesOldAndNewForms) {
    struct Case {
        std::initializer_list<const char*> args;
        Options want;
    };
    const Case cases[] = {
        // As the rebuild's own parser took them.
        {{"--rebuild", "edited", "--disc", "disc", "--out", "new"}, with([](Options& o) {
             o.mode = Mode::rebuild;
             o.pictures = "edited";
             o.disc = "disc";
             o.out_dir = "new";
         })},
        {{"--disc", "game.cue", "-o", "new.bin", "--rebuild=edited"}, with([](Options& o) {
             o.mode = Mode::rebuild;
             o.pictures = "edited";
             o.disc = "game.cue";
             o.out_dir = "new.bin";
         })},
        {{"--rebuild", "e", "--disc", "game.iso", "--patch", "fix.vcdiff"}, with([](Options& o) {
             o.mode = Mode::rebuild;
             o.pictures = "e";
             o.disc = "game.iso";
             o.patch = "fix.vcdiff";
         })},
        {{"--rebuild", "e", "--disc", "d", "--list", "--encoding", "utf-8"}, with([](Options& o) {
             o.mode = Mode::rebuild;
             o.pictures = "e";
             o.disc = "d";
             o.list = true;
             o.encoding = MessageEncoding::utf8;
         })},
        {{"--rebuild", "e", "--disc", "d", "--list", "--encoding", "Shift_JIS"},
         with([](Options& o) {
             o.mode = Mode::rebuild;
             o.pictures = "e";
             o.disc = "d";
             o.list = true;
             o.encoding = MessageEncoding::shift_jis;
         })},
        // New: the disc alone, every mode's options, -l.
        {{"--rebuild", "e", "game.iso", "-o", "n.iso", "-q", "--language", "ja", "--encoding",
          "euc-jp"},
         with([](Options& o) {
             o.mode = Mode::rebuild;
             o.pictures = "e";
             o.disc = "game.iso";
             o.out_dir = "n.iso";
             o.quiet = true;
             o.language = MessageLanguage::japanese;
             o.encoding = MessageEncoding::euc_jp;
         })},
        {{"game.iso", "--rebuild", "e", "-l", "--json"}, with([](Options& o) {
             o.mode = Mode::rebuild;
             o.pictures = "e";
             o.disc = "game.iso";
             o.list = true;
             o.json = true;
         })},
        // As the stream commands' parser took them.
        {{"--compress", "a.raw", "-o", "a.prs"}, with([](Options& o) {
             o.mode = Mode::compress;
             o.stream_file = "a.raw";
             o.out_dir = "a.prs";
         })},
        {{"--compress=a.raw", "--fit", "9885", "--out", "a.prs"}, with([](Options& o) {
             o.mode = Mode::compress;
             o.stream_file = "a.raw";
             o.out_dir = "a.prs";
             o.fit = 9885;
         })},
        {{"--compress", "a.raw", "--fit", "0x10", "-o", "a.prs"}, with([](Options& o) {
             o.mode = Mode::compress;
             o.stream_file = "a.raw";
             o.out_dir = "a.prs";
             o.fit = 16;
         })},
        {{"--decompress", "STAFFA.DAT", "--offset", "28", "-o", "s.raw"}, with([](Options& o) {
             o.mode = Mode::decompress;
             o.stream_file = "STAFFA.DAT";
             o.out_dir = "s.raw";
             o.offset = 28;
         })},
        {{"-o", "s.raw", "--decompress", "t.prs"}, with([](Options& o) {
             o.mode = Mode::decompress;
             o.stream_file = "t.prs";
             o.out_dir = "s.raw";
         })},
        {{"--decompress", "t.prs", "-o", "s", "-q", "--language", "en"}, with([](Options& o) {
             o.mode = Mode::decompress;
             o.stream_file = "t.prs";
             o.out_dir = "s";
             o.quiet = true;
             o.language = MessageLanguage::english;
         })},
        // --only and --copy-out take one value each time, split at commas:
        // a plain disc after them stays the disc. Names are kept once.
        {{"--only", "staffa_d1.png,Title", "game.iso", "--only", "STAFFA_D1.BMP", "--title-aids"},
         with([](Options& o) {
             o.disc = "game.iso";
             o.only = {"STAFFA_D1", "TITLE"};
             o.title_aids = true;
         })},
        {{"--copy-out", "STAFFA.DAT,TITLE.PRG;1", "game.iso", "--copy-out", "STAFFA.DAT", "-o",
          "files", "-n"},
         with([](Options& o) {
             o.mode = Mode::copy_out;
             o.disc = "game.iso";
             o.copy_out = {"STAFFA.DAT", "TITLE.PRG"};
             o.out_dir = "files";
             o.no_clobber = true;
         })},
        {{"--decompress", "STAFFA.DAT", "--disc", "game.bin", "--offset", "80", "-o", "s"},
         with([](Options& o) {
             o.mode = Mode::decompress;
             o.stream_file = "STAFFA.DAT";
             o.disc = "game.bin";
             o.out_dir = "s";
             o.offset = 80;
         })},
        // A patch applied: the image as --disc or alone; -n, -q and the languages.
        {{"--apply", "fix.vcdiff", "--disc", "game.bin", "-o", "new.bin"}, with([](Options& o) {
             o.mode = Mode::apply;
             o.patch = "fix.vcdiff";
             o.disc = "game.bin";
             o.out_dir = "new.bin";
         })},
        {{"game.bin", "--apply=fix.vcdiff", "--out", "new.bin", "-n", "-q", "--language", "ja"},
         with([](Options& o) {
             o.mode = Mode::apply;
             o.patch = "fix.vcdiff";
             o.disc = "game.bin";
             o.out_dir = "new.bin";
             o.no_clobber = true;
             o.quiet = true;
             o.language = MessageLanguage::japanese;
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const CommandLine got = parse(c.args);
        ASSERT_TRUE(got.run) << got.err;
        const Options& o = got.options;
        EXPECT_TRUE(same(o, c.want));
        EXPECT_EQ(o.mode, c.want.mode);
        EXPECT_EQ(o.pictures, c.want.pictures);
        EXPECT_EQ(o.patch, c.want.patch);
        EXPECT_EQ(o.stream_file, c.want.stream_file);
        EXPECT_EQ(o.fit, c.want.fit);
        EXPECT_EQ(o.offset, c.want.offset);
    }
}

// A mode's usage error ends in its own usage lines and help.
TEST(CommandLine, ModeUsageErrorsNameTheMode) {
    struct Case {
        std::initializer_list<const char*> args;
        Mode usage; // whose usage follows
        const char* message;
    };
    const Case cases[] = {
        {{"--patch", "fix.vcdiff"}, Mode::rebuild, "--patch needs --rebuild"},
        {{"d", "-o", "x", "--fit", "3"}, Mode::compress, "--fit needs --compress"},
        {{"--offset", "1"}, Mode::decompress, "--offset needs --decompress"},
        {{"--rebuild", "e", "--compress", "f", "-o", "x"},
         Mode::rebuild,
         "--rebuild and --compress cannot go together"},
        {{"--rebuild", "e"},
         Mode::rebuild,
         "--rebuild needs the disc the pictures came from: --disc PATH, or PATH alone"},
        {{"--rebuild", "e", "d"},
         Mode::rebuild,
         "--rebuild needs one of --out, --patch and --list"},
        {{"--rebuild", "e", "d", "-o", "x", "--patch", "y"},
         Mode::rebuild,
         "--rebuild takes only one of --out, --patch and --list"},
        {{"--rebuild", "e", "d", "--list", "-o", "x"},
         Mode::rebuild,
         "--rebuild takes only one of --out, --patch and --list"},
        {{"--rebuild", "e", "d", "--list", "-q"},
         Mode::rebuild,
         "--quiet cannot go with --list, whose report is its output"},
        {{"--rebuild", "e", "--disc", "d", "d2", "-o", "x"},
         Mode::rebuild,
         "the disc is given twice: as --disc and as 'd2'"},
        {{"--rebuild", "e", "d", "d2", "-o", "x"},
         Mode::rebuild,
         "The following argument was not expected: d2"},
        {{"--rebuild", "e", "d", "-o", "x", "--format", "png"},
         Mode::rebuild,
         "--format has no use with --rebuild"},
        {{"--rebuild", "e", "d", "--list", "-n"},
         Mode::rebuild,
         "--no-clobber has no use with --list, which writes no file"},
        {{"--rebuild", "e", "d", "-o", "x", "--encoding", "latin1"},
         Mode::rebuild,
         "--encoding: 'latin1' is none of utf-8, euc-jp, shift_jis"},
        {{"--rebuild"}, Mode::rebuild, "--rebuild: 1 required DIR missing"},
        {{"--compress", "a"}, Mode::compress, "--compress needs --out: the file to write"},
        {{"--decompress", "a"}, Mode::decompress, "--decompress needs --out: the file to write"},
        {{"--compress", "a", "-o", "b", "--offset", "1"},
         Mode::compress,
         "--offset has no use with --compress"},
        {{"--decompress", "a", "-o", "b", "--fit", "3"},
         Mode::decompress,
         "--fit has no use with --decompress"},
        {{"--compress", "a", "-o", "b", "--json"},
         Mode::compress,
         "--json has no use with --compress, which prints only errors"},
        {{"--compress", "a", "-o", "b", "c"}, Mode::compress, "--compress takes no disc: 'c'"},
        {{"--compress", "a", "-o", "b", "--fit", "-3"},
         Mode::compress,
         "--fit: -3 is no number of bytes"},
        {{"--decompress", "a", "-o", "b", "--offset", "-1"},
         Mode::decompress,
         "--offset: -1 is no offset"},
        {{"--compress", "a", "-o", "b", "--fit", "many"},
         Mode::compress,
         "--fit: many is no number of bytes"},
        // Past 64 bits, and past what any stream or input can be.
        {{"--compress", "a", "-o", "b", "--fit", "99999999999999999999"},
         Mode::compress,
         "--fit: 99999999999999999999 is no number of bytes"},
        {{"--compress", "a", "-o", "b", "--fit", "4294967297"},
         Mode::compress,
         "--fit: 4294967297 is no number of bytes"},
        {{"--decompress", "a", "-o", "b", "--offset", "18446744073709551616"},
         Mode::decompress,
         "--offset: 18446744073709551616 is no offset"},
        {{"--decompress", "a", "-o", "b", "--offset", "+3"},
         Mode::decompress,
         "--offset: +3 is no offset"},
        {{"--apply", "p", "-o", "o"},
         Mode::apply,
         "--apply needs the image the patch is for: --disc IMAGE, or IMAGE alone"},
        {{"--apply", "p", "d"},
         Mode::apply,
         "--apply needs --out: the file to write the patched "
         "image to"},
        {{"--apply", "p", "d", "-o", ""}, Mode::apply, "--out: the path is empty"},
        {{"--apply", "", "d", "-o", "o"}, Mode::apply, "--apply: the patch's path is empty"},
        {{"--apply"}, Mode::apply, "--apply: 1 required PATCH missing"},
        {{"--apply", "p", "d", "-o", "o", "--list"}, Mode::apply, "--list has no use with --apply"},
        {{"--apply", "p", "d", "-o", "o", "--json"}, Mode::apply, "--json has no use with --apply"},
        {{"--apply", "p", "d", "-o", "o", "--format", "bmp"},
         Mode::apply,
         "--format has no use with --apply"},
        {{"--apply", "p", "d", "-o", "o", "--patch", "q"},
         Mode::apply,
         "--patch has no use with --apply"},
        {{"--apply", "p", "--rebuild", "e", "d", "-o", "o"},
         Mode::rebuild,
         "--rebuild and --apply cannot go together"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const CommandLine got = parse(c.args);
        EXPECT_FALSE(got.run);
        EXPECT_EQ(got.exit_code, veltharion::exit_usage);
        EXPECT_EQ(got.out, "");
        const std::string option = c.usage == Mode::rebuild      ? "--rebuild"
                                   : c.usage == Mode::compress   ? "--compress"
                                   : c.usage == Mode::decompress ? "--decompress"
                                                                 : "--apply";
        EXPECT_EQ(got.err, std::string("veltharion-extract: ") + c.message + "\n" +
                               veltharion::usage_text(c.usage) + "Try 'veltharion-extract " +
                               option + " --help' for more information.\n");
    }
}

TEST(CommandLine, EachModeHasItsOwnHelp) {
    struct Case {
        std::initializer_list<const char*> args;
        Mode mode;
    };
    const Case cases[] = {
        {{"--rebuild", "--help"}, Mode::rebuild},
        {{"--rebuild", "-h"}, Mode::rebuild},
        {{"--rebuild", "x", "--help"}, Mode::rebuild},
        {{"--help", "--rebuild", "x", "--disc", "d"}, Mode::rebuild},
        {{"--rebuild", "x", "--bogus", "--help"}, Mode::rebuild},
        {{"--compress", "--help"}, Mode::compress},
        {{"--compress", "f", "-o", "x", "-h"}, Mode::compress},
        {{"--decompress", "--help"}, Mode::decompress},
        {{"--apply", "--help"}, Mode::apply},
        {{"--apply", "p", "d", "-o", "x", "-h"}, Mode::apply},
        // Two modes, or none: the whole help.
        {{"--rebuild", "x", "--compress", "y", "--help"}, Mode::extract},
        {{"--patch", "p", "--help"}, Mode::extract},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const CommandLine got = parse(c.args);
        EXPECT_FALSE(got.run);
        EXPECT_EQ(got.exit_code, veltharion::exit_done);
        EXPECT_EQ(got.out, veltharion::help_text(c.mode));
        EXPECT_EQ(got.err, "");
    }
    EXPECT_NE(veltharion::help_text(Mode::rebuild), veltharion::help_text());
    EXPECT_EQ(
        veltharion::help_text(Mode::rebuild).rfind("Usage: veltharion-extract --rebuild DIR", 0),
        0u);
    EXPECT_EQ(
        veltharion::help_text(Mode::decompress).rfind("Usage: veltharion-extract --decompress", 0),
        0u);
}

// The parser, the table of which mode takes which option, and the help
// agree: every option the parser knows is in the table, the whole help names
// every one (and every mode), and each mode's help the ones it takes.
TEST(CommandLine, HelpNamesEveryModeAndOption) {
    std::set<std::string> table;
    for (const veltharion::OptionUse& use : veltharion::option_uses()) {
        table.insert(std::string(use.name));
    }
    const std::vector<std::string> parsed = veltharion::parser_option_names();
    EXPECT_EQ(std::set<std::string>(parsed.begin(), parsed.end()), table);
    EXPECT_EQ(parsed.size(), table.size());

    const std::string& help = veltharion::help_text();
    const std::size_t modes_at = help.find("\nModes:\n");
    ASSERT_NE(modes_at, std::string::npos);
    const std::string modes_part = help.substr(modes_at, help.find("\n\n", modes_at) - modes_at);
    for (const veltharion::ModeOption& mode : veltharion::mode_options()) {
        EXPECT_NE(modes_part.find(mode.name), std::string::npos) << mode.name;
    }
    const Mode modes[] = {Mode::extract,    Mode::rebuild, Mode::compress,
                          Mode::decompress, Mode::apply,   Mode::copy_out};
    for (const Mode mode : modes) {
        const std::string& text = veltharion::help_text(mode);
        for (const veltharion::OptionUse& use : veltharion::option_uses()) {
            if (mode != Mode::extract && (use.modes & veltharion::mode_bit(mode)) == 0) {
                continue;
            }
            // Listed as an option: at the start of a line, with its letter first.
            const std::string listed = "\n  " +
                                       (use.letter.empty() ? "" : std::string(use.letter) + ", ") +
                                       std::string(use.name);
            EXPECT_NE(text.find(use.name == "DISC" ? std::string("DISC") : listed),
                      std::string::npos)
                << use.name << " in the help of mode " << static_cast<int>(mode);
        }
        EXPECT_EQ(text.find("This should be caught"), std::string::npos);
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
            start = end + 1;
        }
    }
}

} // namespace
