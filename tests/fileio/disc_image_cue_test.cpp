// Cue sheets: what tells one from an image, and the FILE and TRACK lines.
#include "disc_image_cue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Feeds cue sheet text from string literals to the parsing functions and checks their answers. The
// tests go from telling a sheet from other text, through whole sheets, to the byte positions of
// one file name, the time of INDEX 01 and the TOC check. parse_cue_sheet either returns true and
// fills a CueSheet or returns false and fills an error string. Those error texts are compared
// whole, so a reworded message needs the same change in the tables here.
TEST(CueSheet, IsTextWithAFileLine) {
    using namespace std::string_literals;
    EXPECT_TRUE(veltharion::looks_like_cue_sheet("FILE \"a.bin\" BINARY\n"));
    // The keyword counts in lower case, after blanks, on a later line and with no line end after
    // it.
    EXPECT_TRUE(veltharion::looks_like_cue_sheet("REM x\r\n  file a.bin binary"));
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows: the F of FILE would become part of \xBF.
    EXPECT_TRUE(veltharion::looks_like_cue_sheet("\xEF\xBB\xBF"
                                                 "FILE a.bin BINARY\n"));
    EXPECT_FALSE(veltharion::looks_like_cue_sheet(""));
    EXPECT_FALSE(veltharion::looks_like_cue_sheet("REM FILE a.bin BINARY\n"));
    // FILE must stand as a whole word.
    EXPECT_FALSE(veltharion::looks_like_cue_sheet("FILENAME a.bin\n"));
    // The s suffix makes a std::string that keeps the final NUL. As a plain literal the text would
    // end before it and pass like the first one above.
    EXPECT_FALSE(veltharion::looks_like_cue_sheet("FILE \"a.bin\" BINARY\n\0"s));
}

TEST(CueSheet, FirstFileAndItsFirstTrack) {
    struct Case {
        const char* text;
        const char* file; // nullptr: rejected
        const char* mode; // or the error
    };
    // Only the first FILE and the first TRACK under it reach the result; later ones are accepted
    // and change nothing. The mode comes back in capitals (mode1/2048 gives MODE1/2048), while the
    // file name keeps its case.
    const Case cases[] = {
        {"FILE \"sample.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n", "sample.bin",
         "MODE1/2352"},
        {"\xEF\xBB\xBF"
         "REM GENRE Game\r\nCATALOG 0000000000000\r\nFILE \"My Game (Disc 1).bin\" "
         "BINARY\r\n  TRACK 01 MODE2/2352\r\n  TRACK 02 AUDIO\r\n",
         "My Game (Disc 1).bin", "MODE2/2352"},
        {"file game.bin binary\ntrack 1 mode1/2048", "game.bin", "MODE1/2048"},
        {"\xEF\xBB\xBF"
         "FILE \"bom.bin\" BINARY\nTRACK 01 MODE1/2352\n",
         "bom.bin", "MODE1/2352"},
        {"FILE \"a.bin\" BINARY\rTRACK 01 MODE2/2336\r", "a.bin", "MODE2/2336"},
        {"FILE \"one.bin\" BINARY\nTRACK 01 MODE1/2352\nFILE \"two.bin\" BINARY\n"
         "TRACK 02 AUDIO\n",
         "one.bin", "MODE1/2352"},
        {"", nullptr, "no FILE line"},
        {"REM nothing\n", nullptr, "no FILE line"},
        {"FILE \"a.bin\" BINARY\n", nullptr, "no TRACK after FILE"},
        {"TRACK 01 MODE1/2352\nFILE \"a.bin\" BINARY\n", nullptr,
         "line 1: TRACK comes before any FILE"},
        {"FILE \"a.bin\" BINARY\nFILE \"b.bin\" BINARY\nTRACK 01 MODE1/2352\n", nullptr,
         "line 2: the first FILE has no TRACK"},
        {"FILE\n", nullptr, "line 1: FILE names no file"},
        {"FILE \"\" BINARY\n", nullptr, "line 1: FILE names no file"},
        {"FILE \"a.bin\"\n", nullptr, "line 1: FILE gives no file type (BINARY)"},
        {"FILE \"a.bin\" MOTOROLA\n", nullptr,
         "line 1: file type MOTOROLA is not supported (only BINARY)"},
        {"FILE \"a.bin\" BINARY\nTRACK 01\n", nullptr, "line 2: TRACK gives no mode"},
        {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nTRACK 02 MODE1/2352\n", nullptr,
         "line 2: the first track is AUDIO, not a data track (MODE1 or MODE2)"},
        {"FILE \"a.bin\" BINARY\nTRACK 01 CDI/2352\n", nullptr,
         "line 2: unknown track mode CDI/2352"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        veltharion::CueSheet sheet;
        std::string error;
        const bool ok = veltharion::parse_cue_sheet(c.text, sheet, error);
        EXPECT_EQ(ok, c.file != nullptr);
        if (ok) {
            EXPECT_EQ(sheet.file, c.file);
            EXPECT_EQ(sheet.mode, c.mode);
            // Success must leave the error empty.
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(error, c.mode);
        }
    }
}

// The one FILE-line reading the reader and the rebuild's rewriter share: the
// name and where it lies, so that only the name is replaced.
TEST(CueSheet, FileNameAndWhereItLies) {
    struct Case {
        const char* line;
        bool file;
        const char* name;
        // Byte offsets into the line, end exclusive, with the quotes inside the range: in FILE "a
        // b.bin" BINARY the opening quote is byte 5 and the closing one byte 13, so end is 14.
        // Without a closing quote the range runs to the end of the line.
        std::size_t begin, end;
    };
    const Case cases[] = {
        {"FILE \"a b.bin\" BINARY", true, "a b.bin", 5, 14},
        {"  file\tgame.bin binary", true, "game.bin", 7, 15},
        {"FILE \"open quote", true, "open quote", 5, 16},
        {"FILE", true, "", 4, 4},
        {"FILENAME a.bin", false, "", 0, 0},
        {"REM FILE a.bin", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<veltharion::CueFileName> got = veltharion::cue_file_name(c.line);
        // A bare FILE still gives a value, with an empty name at 4 to 4; no value means the line
        // is no FILE line at all.
        ASSERT_EQ(got.has_value(), c.file) << c.line;
        if (got) {
            EXPECT_EQ(got->name, c.name) << c.line;
            EXPECT_EQ(got->begin, c.begin) << c.line;
            EXPECT_EQ(got->end, c.end) << c.line;
        }
    }
    // Lines after a byte-order mark, ending in CR LF, LF or CR alone.
    const std::string_view text = "\xEF\xBB\xBF"
                                  "a\r\nb\rc\nd";
    std::string seen;
    // The offsets count from the start of the whole text, mark included, so the first line begins
    // at byte 3.
    for (const veltharion::CueLine& l : veltharion::cue_lines(text)) {
        seen += std::string(text.substr(l.begin, l.end - l.begin)) + "|";
    }
    // The bar after each line makes an empty one visible: if CR LF counted as two line ends, this
    // would begin with a||b.
    EXPECT_EQ(seen, "a|b|c|d|");
}

// Where the first track's data begins: its own INDEX 01, frames and all.
TEST(CueSheet, TrackStartsAtItsIndex01) {
    struct Case {
        const char* label;
        const char* index_lines; // after FILE and TRACK 01
        std::uint32_t sectors;   // or, when error is set, none
        const char* error;
    };
    // A second holds 75 frames, one sector each: 00:02:10 is 2 * 75 + 10 = 160 and 01:00:74 is 60
    // * 75 + 74 = 4574. Frames therefore stop at 74. An INDEX 01 under TRACK 02 belongs to that
    // track and leaves the first track's start at 0.
    const Case cases[] = {
        {"frames count", "INDEX 01 00:02:10\n", 160, nullptr},
        {"the last frame", "INDEX 01 01:00:74\n", 4574, nullptr},
        {"frame 75", "INDEX 01 00:00:75\n", 0, "line 3: INDEX 01 gives no time (MM:SS:FF)"},
        {"INDEX 00 is the pregap", "INDEX 00 00:00:00\nINDEX 01 00:02:00\n", 150, nullptr},
        {"a later track's INDEX 01", "TRACK 02 AUDIO\nINDEX 01 05:00:00\n", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        veltharion::CueSheet sheet;
        std::string error;
        const std::string text =
            std::string("FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2352\n") + c.index_lines;
        const bool ok = veltharion::parse_cue_sheet(text, sheet, error);
        if (c.error == nullptr) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(sheet.index_sectors, c.sectors);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.error);
        }
    }
}

// A cdrdao TOC file that opens with no CD_ROM line is still told by its
// DATAFILE line.
TEST(CueSheet, TocFileToldByItsDatafileLine) {
    // The DATAFILE line is found behind a comment and a TRACK line.
    EXPECT_TRUE(
        veltharion::looks_like_toc_file("// made by hand\nTRACK MODE1\nDATAFILE \"a.bin\"\n"));
    // TRACK occurs in both formats, so it must not be enough to call a text a TOC file.
    EXPECT_FALSE(veltharion::looks_like_toc_file("FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2352\n"));
}

} // namespace
