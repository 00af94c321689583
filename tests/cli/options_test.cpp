// parse_command_line: argument vectors and what becomes of them.
#include "options.h"

#include <gtest/gtest.h>

#include <initializer_list>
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
           a.keep_going == b.keep_going && a.apply == b.apply;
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
        // A patch applied: the image as --disc or as DISC, OUT as -o; -n and -q.
        {{"--apply", "fix.vcdiff", "--disc", "game.bin", "-o", "new.bin"}, with([](Options& o) {
             o.apply = "fix.vcdiff";
             o.disc = "game.bin";
             o.out_dir = "new.bin";
         })},
        {{"game.bin", "--apply=fix.vcdiff", "--out", "new.bin", "-n", "-q"}, with([](Options& o) {
             o.apply = "fix.vcdiff";
             o.disc = "game.bin";
             o.out_dir = "new.bin";
             o.no_clobber = true;
             o.quiet = true;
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
        {{"--apply", "p", "-o", "o"}, "--apply needs --disc IMAGE, the image the patch is for"},
        {{"--apply", "p", "--disc", "d"},
         "--apply needs -o OUT, the file to write the patched image to"},
        {{"--apply", "p", "--disc", "d", "-o", ""},
         "--apply needs -o OUT, the file to write the patched image to"},
        {{"--apply", "", "--disc", "d", "-o", "o"}, "--apply: the patch's path is empty"},
        {{"--apply"}, "--apply: 1 required PATCH missing"},
        {{"--apply", "p", "--disc", "d", "-o", "o", "--list"}, "--list has no use with --apply"},
        {{"--apply", "p", "--disc", "d", "-o", "o", "--json"}, "--json has no use with --apply"},
        {{"--apply", "p", "--disc", "d", "-o", "o", "--format", "bmp"},
         "--format has no use with --apply"},
        {{"--apply", "p", "d", "-o", "o", "--language", "en"},
         "--language has no use with --apply"},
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
                             "--apply PATCH --disc IMAGE -o OUT",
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
    // Lines fit an 80-column terminal.
    std::size_t start = 0;
    while (start < help.size()) {
        const std::size_t end = help.find('\n', start);
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
        start = end + 1;
    }
}

} // namespace
