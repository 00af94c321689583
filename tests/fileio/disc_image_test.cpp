// open_disc: one folder of files served as a folder, as ISO 9660 images made
// by xorriso, and as raw 2,352-byte-sector images with cue sheets made by
// make_raw_image; every source must give the folder's bytes. Then damaged
// images, content detection and the names in messages.
#include "disc.h"
#include "disc_image.h"
#include "file_in.h"
#include "sector_ecc.h"
#include "status.h"
#include "stdout_capture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using veltharion::DiscRead;
using veltharion::DiscSource;
using veltharion::DiscStatus;
using veltharion::test::read_file;
using veltharion::test::TempDir;

// The disc's files: names as the folder holds them, and their sizes around
// the 2,048-byte block.
struct DiscFile {
    const char* name;
    std::size_t size;
};
// EXACT.BIN fills two blocks exactly, TITLE.PRG (6,221 bytes) ends 77 bytes into its fourth block,
// and EMPTY.DAT has no data at all. The damage tests cut inside TITLE.PRG's third block and the
// file_in test repeats its size, so a change to that entry must be carried there.
constexpr DiscFile disc_files[] = {
    {"STAFFA.DAT", 5000}, {"TITLE.PRG", 3 * 2048 + 77}, {"EXACT.BIN", 4096}, {"ONE.BIN", 1},
    {"EMPTY.DAT", 0},     {"lower.dat", 2500},          {"NOEXT", 100},
};

// The standard fixes the output of mt19937 for a given seed, so each run builds the same bytes and
// a failure can be repeated.
std::string pseudo_random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(gen() & 0xFF);
    }
    return bytes;
}

// The temporary stream is closed at the end of the statement, so the next call or an outside
// program can read the whole file. An existing file of that name is replaced.
void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The command's output is thrown away, leaving the exit status as the one sign of failure; 0 means
// success. Paths inside the command must already be quoted.
int run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Single quotes keep the shell from splitting or expanding the path. The path must hold no single
// quote itself, since that would end the quoting.
std::string shell_quoted(const std::string& path) {
    return "'" + path + "'";
}

// Where the bytes of `content` begin in `image` (they are random, so unique).
std::size_t find_in(const std::string& image, const std::string& content) {
    // 64 bytes are enough to find the place; shorter content is searched for whole.
    const std::size_t at = image.find(content.substr(0, 64));
    EXPECT_NE(at, std::string::npos);
    return at;
}

// One folder and the images made from it, shared by every test of the suite.
class Disc : public ::testing::Test {
  protected:
    // Runs once, before the suite's first test. The order matters: the folder must be complete
    // before xorriso packs it, and the raw images are made from sample.iso. A file added to the
    // disc later would be missing from the images.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        const fs::path disc = dir_->path() / "disc";
        const fs::path versioned = dir_->path() / "disc_v";
        fs::create_directories(disc / "SUB");
        fs::create_directories(versioned / "SUB");
        // This file exists on disk, so when SUB/INNER.DAT is refused later it is for being a path
        // and not for being absent.
        write_file(disc / "SUB" / "INNER.DAT", "inner");
        unsigned seed = 1;
        for (const DiscFile& file : disc_files) {
            // content_ keeps what each file must read back as, whatever the source. Each file has
            // its own seed, so one file's data cannot pass for another's.
            content_[file.name] = pseudo_random_bytes(file.size, seed++);
            write_file(disc / file.name, content_[file.name]);
            // A copy of an ISO 9660 disc that kept the version suffixes.
            write_file(versioned / (std::string(file.name) + ";1"), content_[file.name]);
        }
        // Plain ISO 9660 names ("STAFFA.DAT;1", "lower.dat;1", "NOEXT.;1"),
        // and Rock Ridge names as xorriso writes them by default.
        ASSERT_EQ(run(std::string(XORRISO) + " -as mkisofs --norock -allow-lowercase -o " +
                      shell_quoted(path("sample.iso")) + " " + shell_quoted(disc)),
                  0)
            << "xorriso is needed to make test images";
        ASSERT_EQ(run(std::string(XORRISO) + " -as mkisofs -o " + shell_quoted(path("rock.iso")) +
                      " " + shell_quoted(disc)),
                  0);
        // Both raw images are called sample.bin, so each needs its own folder; the cue sheet of
        // each lies beside it.
        fs::create_directories(dir_->path() / "mode1");
        fs::create_directories(dir_->path() / "mode2");
        ASSERT_EQ(run(std::string(MAKE_RAW_IMAGE) + " " + shell_quoted(path("sample.iso")) + " " +
                      shell_quoted(path("mode1/sample.bin"))),
                  0);
        ASSERT_EQ(run(std::string(MAKE_RAW_IMAGE) + " --mode2 " + shell_quoted(path("sample.iso")) +
                      " " + shell_quoted(path("mode2/sample.bin"))),
                  0);
        // Content, not the name's ending, tells what a file is.
        fs::copy_file(path("sample.iso"), path("image.dat"));
        // The copy stays beside sample.bin because a relative name in a sheet is looked up from
        // the sheet's own folder.
        fs::copy_file(path("mode1/sample.cue"), path("mode1/sheet.txt"));
    }

    // Releases the folder object when the suite ends instead of at program exit; path() must not
    // be used after this.
    static void TearDownTestSuite() { dir_.reset(); }

    static std::string path(std::string_view name) { return *dir_ / name; }

    // Opens a source that is expected to work. ASSERT_NE cannot be used in a function that returns
    // a value, so a failure is recorded here and null is returned; callers must check for null
    // before they use the source.
    static std::unique_ptr<DiscSource> open(const std::string& p, std::string* kind = nullptr) {
        std::string error;
        std::unique_ptr<DiscSource> source = veltharion::open_disc(p, error, kind);
        EXPECT_NE(source, nullptr) << error;
        // Exactly one of the two may be there: a source with an empty error, or no source and a
        // message.
        EXPECT_EQ(source == nullptr, !error.empty());
        return source;
    }

    // The counterpart of open() for paths that must be refused: it records a failure if a source
    // comes back and hands the message to the caller to compare.
    static std::string open_error(const std::string& p) {
        std::string error;
        EXPECT_EQ(veltharion::open_disc(p, error), nullptr) << p;
        return error;
    }

    // googletest builds a new fixture object for each test, so what the tests share has to be
    // static.
    static inline std::unique_ptr<TempDir> dir_;
    static inline std::map<std::string, std::string> content_;
};

// Reads `size` bytes at `offset` into a buffer with a canary tail.
struct Got {
    DiscStatus status;
    std::string bytes;
};
// Reads through the source into a buffer 64 bytes longer than it is told, filled with 0xA5
// beforehand. After a good read each byte past the returned count must still be 0xA5: if 10 bytes
// are asked for and 5 come back, the other 69 of the 74 are checked. That catches writes past the
// request as well as writes past the count.
Got read_through(DiscSource& source, const std::string& path, std::uint32_t size,
                 std::uint64_t offset) {
    constexpr std::size_t canary = 64;
    std::vector<std::uint8_t> buffer(std::size_t{size} + canary, 0xA5);
    const DiscRead got = source.read(path, buffer.data(), size, offset);
    // Checked first because the count is used below as an offset into the buffer.
    EXPECT_LE(got.count, size);
    // After a failed read the buffer holds nothing to rely on.
    if (got.status == DiscStatus::ok) {
        EXPECT_TRUE(std::all_of(buffer.begin() + got.count, buffer.end(), [](std::uint8_t b) {
            return b == 0xA5;
        })) << "bytes past the count were written";
    }
    return {got.status, std::string(buffer.begin(), buffer.begin() + got.count)};
}

struct SourceCase {
    const char* label;
    const char* path; // under the suite's folder
    // The exact text open_disc gives through its third argument.
    const char* kind;
    bool image;
};

// One disc in each form it can be opened from. A new form needs a row here and its file made in
// SetUpTestSuite.
const SourceCase source_cases[] = {
    {"folder", "disc", "folder", false},
    {"folder with ;1 names", "disc_v", "folder", false},
    {"iso", "sample.iso", "ISO 9660 image (2,048-byte sectors)", true},
    {"iso with Rock Ridge names", "rock.iso", "ISO 9660 image (2,048-byte sectors)", true},
    {"iso without its ending", "image.dat", "ISO 9660 image (2,048-byte sectors)", true},
    {"raw Mode 1", "mode1/sample.bin", "raw image (2,352-byte sectors, Mode 1)", true},
    {"cue, Mode 1", "mode1/sample.cue",
     "raw image (2,352-byte sectors, Mode 1) named by a cue sheet", true},
    {"cue named .txt", "mode1/sheet.txt",
     "raw image (2,352-byte sectors, Mode 1) named by a cue sheet", true},
    {"raw Mode 2 Form 1", "mode2/sample.bin", "raw image (2,352-byte sectors, Mode 2 Form 1)",
     true},
    {"cue, Mode 2 Form 1", "mode2/sample.cue",
     "raw image (2,352-byte sectors, Mode 2 Form 1) named by a cue sheet", true},
};

// The ways the runs and users may ask for one name.
std::vector<std::string> asked_names(std::string_view name) {
    std::string lower(name);
    std::string upper(name);
    for (char& c : lower) {
        // The cast is needed because tolower is undefined for negative values, which a plain char
        // may hold.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // TITLE.PRG is asked for as TITLE.PRG twice, title.prg and TITLE.PRG;1. The repeat does no
    // harm and spares a special case for names already in one case.
    return {std::string(name), upper, lower, upper + ";1"};
}

// Reads each file under each asked name and span from each source, and compares the result with
// the same slice of content_. Sources are thus held to one reference instead of to each other.
TEST_F(Disc, EverySourceGivesTheFolderBytes) {
    // The low 32 bits of 2^40 are zero, so an offset cut down to 32 bits would read from the start
    // of the file and return data where none is due.
    constexpr std::uint64_t far = std::uint64_t{1} << 40;
    struct Span {
        std::uint64_t offset; // from the start, or from the end when from_end
        std::uint32_t size;
        bool from_end;
    };
    // 500,000 is more than any file holds, so that span gives the whole file. {2047, 2} takes one
    // byte on each side of a block boundary, and {100, 6000} starts and ends inside blocks. From
    // the end, {1, 10} leaves one byte to read and {0, 10} starts exactly at the end.
    const Span spans[] = {
        {0, 500'000, false}, {0, 0, false},       {0, 1, false},       {1, 2047, false},
        {2047, 2, false},    {2048, 2048, false}, {2049, 3000, false}, {100, 6000, false},
        {1, 10, true},       {0, 10, true},       {far, 10, false},
    };
    for (const SourceCase& source_case : source_cases) {
        SCOPED_TRACE(source_case.label);
        std::string kind;
        const std::unique_ptr<DiscSource> source = open(path(source_case.path), &kind);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(kind, source_case.kind);
        for (const DiscFile& file : disc_files) {
            const std::string& want = content_[file.name];
            for (const std::string& asked : asked_names(file.name)) {
                SCOPED_TRACE(asked);
                for (const Span& span : spans) {
                    // The distance is capped at the file's size: for EMPTY.DAT, 1 becomes 0 and
                    // the offset is 0, where 0 - 1 would wrap to a huge unsigned number.
                    const std::uint64_t offset =
                        span.from_end
                            ? want.size() - std::min<std::uint64_t>(span.offset, want.size())
                            : span.offset;
                    // Reading at or past the end is no error but a good read of zero bytes. The
                    // test on the offset also keeps substr from throwing, which it does when the
                    // position is beyond the size.
                    const std::string expected =
                        offset >= want.size() ? std::string() : want.substr(offset, span.size);
                    const Got got = read_through(*source, asked, span.size, offset);
                    EXPECT_EQ(got.status, DiscStatus::ok) << "offset " << offset;
                    // Comparing to a bool keeps a failure from printing thousands of random bytes;
                    // the message gives the sizes instead.
                    EXPECT_TRUE(got.bytes == expected)
                        << "offset " << offset << " size " << span.size << ": got "
                        << got.bytes.size() << " bytes, want " << expected.size();
                }
            }
        }
        // Absent names, paths that are no single name, and a folder.
        for (const char* absent : {"NOPE.DAT", "STAFFA.DA", "STAFFA.DAT;2x", "Q:\\STAFFA.DAT",
                                   "SUB\\INNER.DAT", "SUB/INNER.DAT", "", ".."}) {
            // In STAFFA.DAT;2x the part after the semicolon is not a number, so it is no version
            // suffix and stays part of the name.
            SCOPED_TRACE(absent);
            EXPECT_EQ(read_through(*source, absent, 100, 0).status, DiscStatus::not_found);
        }
        // SUB exists but is a folder, so the answer is read_error and not not_found.
        EXPECT_EQ(read_through(*source, "SUB", 100, 0).status, DiscStatus::read_error);
    }
}

TEST_F(Disc, MessagesNameTheFileWhereTheUserFindsIt) {
    const std::string folder = path("disc");
    const std::unique_ptr<DiscSource> plain = open(folder);
    ASSERT_NE(plain, nullptr);
    // Messages show the name as it is stored, whatever case was asked for.
    EXPECT_EQ(plain->describe("staffa.dat"), (fs::path(folder) / "STAFFA.DAT").string());
    EXPECT_EQ(plain->describe("LOWER.DAT"), (fs::path(folder) / "lower.dat").string());
    // With no entry to match, the name is shown as asked.
    EXPECT_EQ(plain->describe("NOPE.DAT"), (fs::path(folder) / "NOPE.DAT").string());
    // A folder given relative to the working folder stays found when that
    // changes, and messages keep the path as given.
    {
        const fs::path before = fs::current_path();
        fs::current_path(dir_->path());
        const std::unique_ptr<DiscSource> relative = open("disc");
        // The working folder moves after opening and before reading. A source that kept only the
        // relative path would now look for disc inside disc/SUB and find nothing.
        fs::current_path(dir_->path() / "disc" / "SUB");
        ASSERT_NE(relative, nullptr);
        EXPECT_EQ(relative->describe("staffa.dat"), "disc/STAFFA.DAT");
        EXPECT_EQ(read_through(*relative, "STAFFA.DAT", 10'000, 0).bytes, content_["STAFFA.DAT"]);
        // The working folder belongs to the whole process, so it is put back for the tests that
        // follow.
        fs::current_path(before);
    }
    const std::unique_ptr<DiscSource> versioned = open(path("disc_v") + "/");
    ASSERT_NE(versioned, nullptr);
    // The slash given at the end is not doubled, and ;1 stays because the file on disk really has
    // it in its name.
    EXPECT_EQ(versioned->describe("STAFFA.DAT"), path("disc_v") + "/STAFFA.DAT;1");

    const std::unique_ptr<DiscSource> iso = open(path("sample.iso"));
    ASSERT_NE(iso, nullptr);
    // For an image the message gives the image's path and the entry in brackets, without version
    // suffix or trailing dot: NOEXT.;1 is shown as NOEXT.
    EXPECT_EQ(iso->describe("STAFFA.DAT"), path("sample.iso") + " (STAFFA.DAT)");
    EXPECT_EQ(iso->describe("LOWER.DAT;1"), path("sample.iso") + " (lower.dat)");
    EXPECT_EQ(iso->describe("noext"), path("sample.iso") + " (NOEXT)");
    EXPECT_EQ(iso->describe("NOPE.DAT"), path("sample.iso") + " (NOPE.DAT)");
    // A cue sheet's files live in the image it names.
    const std::unique_ptr<DiscSource> cue = open(path("mode2/sample.cue"));
    ASSERT_NE(cue, nullptr);
    // The path is that of the .bin file, though the .cue file was opened.
    EXPECT_EQ(cue->describe("TITLE.PRG"), path("mode2/sample.bin") + " (TITLE.PRG)");
}

// file_in reads through an installed image source, and its messages carry
// the source's names.
TEST_F(Disc, FileInReadsThroughAnImage) {
    const std::unique_ptr<DiscSource> source = open(path("mode1/sample.cue"));
    ASSERT_NE(source, nullptr);
    veltharion::MessageSink& console = veltharion::console_messages();
    // Must hold the 500,000 bytes that the calls below allow to be written.
    std::vector<std::uint8_t> buffer(500'000);
    // The result is the number of bytes read, 6,221 here, even though far more were asked for.
    EXPECT_EQ(veltharion::file_in(*source, console, "TITLE.PRG", buffer.data(), 1, 500'000, 0),
              3 * 2048 + 77);
    EXPECT_TRUE(std::equal(content_["TITLE.PRG"].begin(), content_["TITLE.PRG"].end(),
                           reinterpret_cast<const char*>(buffer.data())));
    // Capturing starts after the good read, so the text searched below can only come from the
    // failing one.
    veltharion::test::StdoutCapture capture;
    EXPECT_EQ(veltharion::file_in(*source, console, "STAFFB.DAT", buffer.data(), 1, 500'000, 0),
              -1);
    EXPECT_NE(capture.finish().find(path("mode1/sample.bin") + " (STAFFB.DAT)"), std::string::npos);
}

// A damaged image: reading stops with read_error where the data is missing,
// never with garbage; what lies before the damage still reads.
// The sample raw images carry each sector's EDC and ECC, as a real rip does:
// made again, no sector changes.
TEST_F(Disc, SampleRawImagesCarryTheirEdcAndEcc) {
    for (const char* image : {"mode1/sample.bin", "mode2/sample.bin"}) {
        const std::string raw = read_file(path(image));
        // Whole sectors only, or the last memcpy in the loop would run past the end of the data.
        ASSERT_EQ(raw.size() % veltharion::raw_sector_bytes, 0u) << image;
        for (std::size_t at = 0; at < raw.size(); at += veltharion::raw_sector_bytes) {
            std::array<std::uint8_t, veltharion::raw_sector_bytes> sector{};
            std::memcpy(sector.data(), raw.data() + at, sector.size());
            // The copy is taken first because encode_sector_edc_ecc works in place. If the stored
            // check bytes were wrong, they would be overwritten and the two arrays would differ.
            const auto before = sector;
            veltharion::encode_sector_edc_ecc(sector);
            ASSERT_EQ(sector, before) << image << " sector " << at / veltharion::raw_sector_bytes;
        }
    }
}

// Writes shortened and altered copies of the good images and reads them through open_disc. The
// copies still open, because their descriptor and root directory are intact; the errors must
// appear at the reads that need lost data and nowhere else.
TEST_F(Disc, DamagedImagesGiveReadErrors) {
    const std::string iso = read_file(path("sample.iso"));
    const std::string raw = read_file(path("mode1/sample.bin"));
    const std::string& title = content_["TITLE.PRG"];
    // A file starts on a 2,048-byte boundary, so the division is exact. The same sector number
    // serves the raw image, where that sector starts at title_lsn * 2352.
    const std::size_t title_lsn = find_in(iso, title) / 2048;

    struct Cut {
        const char* name;
        std::string bytes;
    };
    // The first two cuts keep two whole sectors of TITLE.PRG and part of a third, so its first
    // 4,096 bytes remain readable. The last one does not leave even one whole block.
    const Cut cuts[] = {
        // Inside the title file's third block, and inside its third raw sector.
        {"cut.iso", iso.substr(0, (title_lsn + 2) * 2048 + 100)},
        {"cut.bin", raw.substr(0, (title_lsn + 2) * 2352 + 1000)},
        // Before its first block's end.
        {"cut-early.iso", iso.substr(0, title_lsn * 2048 + 1000)},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        write_file(path(cut.name), cut.bytes);
        const std::unique_ptr<DiscSource> source = open(path(cut.name));
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(read_through(*source, "TITLE.PRG", 500'000, 0).status, DiscStatus::read_error);
        // Offset 6,144 is the start of the fourth block, which lies wholly past each of the cuts.
        EXPECT_EQ(read_through(*source, "TITLE.PRG", 10, 3 * 2048).status, DiscStatus::read_error);
        // Past the end of the file the answer needs no data.
        EXPECT_EQ(read_through(*source, "TITLE.PRG", 10, title.size()).status, DiscStatus::ok);
        // cut-early.iso is left out because its first block is already incomplete.
        if (std::string_view(cut.name) != "cut-early.iso") {
            const Got head = read_through(*source, "TITLE.PRG", 4096, 0);
            EXPECT_EQ(head.status, DiscStatus::ok);
            EXPECT_TRUE(head.bytes == title.substr(0, 4096));
        }
    }

    // Directory records whose extent lies past the end of the image.
    const std::size_t record = iso.find("STAFFA.DAT;1") - 33;
    // Confirms that a directory record was found: STAFFA.DAT;1 has 12 characters.
    ASSERT_EQ(static_cast<unsigned char>(iso[record + 32]), 12u) << "name length";
    // Writes a 32-bit number in the both-byte-order form of ISO 9660, low byte first and then high
    // byte first, 8 bytes in all. 0x00100000 becomes 00 00 10 00 00 10 00 00. Both halves are
    // changed, so the record stays consistent whichever half is read.
    const auto put733 = [](std::string& bytes, std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<char>(value >> (8 * i));
            bytes[at + 7 - i] = static_cast<char>(value >> (8 * i));
        }
    };
    std::string far_extent = iso;
    put733(far_extent, record + 2, 0x00100000); // sector 1,048,576
    std::string negative_extent = iso;
    // Read as a signed number this is -16, which would slip past a check that only looks for
    // values beyond the image's end. Unsigned it is far past that end.
    put733(negative_extent, record + 2, 0xFFFFFFF0);
    std::string long_file = iso;
    // Here the start is still right and only the length, 2,147,483,632 bytes, reaches beyond the
    // image.
    put733(long_file, record + 10, 0x7FFFFFF0); // data length past the image
    for (const auto& [name, bytes] :
         {std::pair{"far.iso", far_extent}, std::pair{"negative.iso", negative_extent},
          std::pair{"long.iso", long_file}}) {
        SCOPED_TRACE(name);
        write_file(path(name), bytes);
        const std::unique_ptr<DiscSource> source = open(path(name));
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(read_through(*source, "STAFFA.DAT", 500'000, 0).status, DiscStatus::read_error);
        // Only the STAFFA.DAT record was changed, so its neighbour must still read in full.
        EXPECT_EQ(read_through(*source, "TITLE.PRG", 500'000, 0).bytes, title);
    }
    // The false length matters only to a read that reaches past the image; the first 100 bytes are
    // there and come back.
    EXPECT_EQ(read_through(*open(path("long.iso")), "STAFFA.DAT", 100, 0).bytes,
              content_["STAFFA.DAT"].substr(0, 100));

    // Cut before the volume descriptor, or before the root directory.
    write_file(path("stub.iso"), iso.substr(0, 16 * 2048));
    // The volume descriptor is in sector 16, and this file holds just sectors 0 to 15, so nothing
    // marks it as an image.
    EXPECT_NE(open_error(path("stub.iso")).find(path("stub.iso") + ": neither a disc image"),
              std::string::npos);
    write_file(path("no-root.iso"), iso.substr(0, 16 * 2048 + 100));
    // Sectors 0 to 17 keep the volume descriptor but not the root directory, so the file is
    // recognised as an image and then refused for the directory.
    write_file(path("no-root.bin"), raw.substr(0, 18 * 2352));
    for (const char* name : {"no-root.iso", "no-root.bin"}) {
        EXPECT_EQ(open_error(path(name)),
                  path(name) +
                      ": the image's root directory cannot be read (damaged or cut short)");
    }
}

TEST_F(Disc, WhatCannotBeOpenedIsSaidWithItsName) {
    EXPECT_EQ(open_error(""), "the disc path is empty");
    EXPECT_EQ(open_error(path("nothing-here")), path("nothing-here") + ": no such folder or file");
    write_file(path("notes.iso"), "just some notes\n");
    // Forty sectors reach well past sector 16, where the descriptor would be, so this file is
    // refused for its content; notes.iso, with 16 bytes, is too short to have one.
    write_file(path("zeros.bin"), std::string(40 * 2352, '\0'));
    for (const char* name : {"notes.iso", "zeros.bin"}) {
        EXPECT_EQ(open_error(path(name)),
                  path(name) + ": neither a disc image nor a cue sheet: no ISO 9660 file system in "
                               "2,048-, 2,352- or 2,336-byte sectors");
    }
}

TEST_F(Disc, CueSheetsFindTheirImage) {
    const fs::path raw = path("mode1/sample.bin");
    const fs::path rips = dir_->path() / "rips";
    fs::create_directories(rips / "other");
    // Spaces and brackets in the name show that the quoted name is taken whole.
    fs::copy_file(raw, rips / "My Game (Disc 1).bin");
    fs::copy_file(raw, rips / "lower.bin");
    struct CueCase {
        const char* sheet; // under rips
        const char* text;
        const char* image; // under rips, or nullptr when opening fails
        const char* error; // part of the message
    };
    // 954437:10:51 comes to 4,294,967,301 sectors, which in 32 bits would wrap to 5 and look like
    // a valid start. 90:00:00 is 405,000 sectors, times 2,352 bytes the 952,560,000 in the
    // message. 00:00:40 points 40 sectors in, where no file system begins, although one begins at
    // byte 0. LOWER.BIN must find lower.bin, so case is ignored here too.
    const CueCase cases[] = {
        {"spaces.cue",
         "\xEF\xBB\xBFREM made by a ripper\r\nFILE \"My Game (Disc 1).bin\" BINARY\r\n"
         "  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n",
         "My Game (Disc 1).bin", nullptr},
        // The sheet's mode need not match: the content decides.
        {"case.cue", "file \"LOWER.BIN\" binary\ntrack 01 mode2/2352\n", "lower.bin", nullptr},
        {"bare.cue", "FILE lower.bin BINARY\nTRACK 01 MODE1/2352\n", "lower.bin", nullptr},
        {"other/up.cue", "FILE \"../lower.bin\" BINARY\nTRACK 01 MODE1/2352\n",
         "other/../lower.bin", nullptr},
        {"missing.cue", "FILE \"gone.bin\" BINARY\nTRACK 01 MODE1/2352\n", nullptr,
         "gone.bin, is not there"},
        {"audio.cue", "FILE \"lower.bin\" BINARY\nTRACK 01 AUDIO\n", nullptr,
         "cue sheet: line 2: the first track is AUDIO, not a data track"},
        {"wave.cue", "FILE \"lower.wav\" WAVE\nTRACK 01 AUDIO\n", nullptr,
         "cue sheet: line 1: file type WAVE is not supported"},
        {"self.cue", "FILE \"self.cue\" BINARY\nTRACK 01 MODE1/2352\n", nullptr,
         "self.cue): no ISO 9660 file system in 2,048-, 2,352- or 2,336-byte sectors"},
        // INDEX 01 times: bounded, never wrapping; where they lead, said.
        {"late.cue", "FILE \"lower.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 954437:10:51\n",
         nullptr,
         "cue sheet: line 3: INDEX 01 954437:10:51 is no time on a CD (its minutes go to 99)"},
        {"past.cue", "FILE \"lower.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 90:00:00\n", nullptr,
         "INDEX 01, 90:00:00, puts the data track at byte 952560000, past the end of"},
        {"wrong.cue", "FILE \"lower.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:40\n",
         nullptr, "the file holds one from its start: the INDEX 01 is wrong (00:00:00 reads it)"},
    };
    for (const CueCase& c : cases) {
        SCOPED_TRACE(c.sheet);
        const std::string sheet = (rips / c.sheet).string();
        write_file(sheet, c.text);
        if (c.image == nullptr) {
            const std::string error = open_error(sheet);
            // Only a part is looked for, since the full message also carries paths that change
            // with the temporary folder.
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        const std::unique_ptr<DiscSource> source = open(sheet);
        ASSERT_NE(source, nullptr);
        // The sheet's folder and the name in it are joined as they stand, so other/../lower.bin
        // keeps its dots.
        EXPECT_EQ(source->describe("STAFFA.DAT"), (rips / c.image).string() + " (STAFFA.DAT)");
        EXPECT_EQ(read_through(*source, "STAFFA.DAT", 10'000, 0).bytes, content_["STAFFA.DAT"]);
    }
    // A sheet past 64 KiB is said to be one.
    std::string big = "FILE \"lower.bin\" BINARY\nTRACK 01 MODE1/2352\n";
    // The text starts as a valid sheet for a good image and grows by comment lines until it is
    // just over 65,536 bytes, so its size is all that can be refused.
    while (big.size() <= 64 * 1024) {
        big += "REM a comment line of some length, as a tool might write it\n";
    }
    write_file((rips / "big.cue").string(), big);
    EXPECT_NE(open_error((rips / "big.cue").string()).find("a cue sheet larger than 64 KiB"),
              std::string::npos);
}

} // namespace

namespace {

// What a cue sheet may name that is no image, a track whose data begins
// after a stored pregap, and a cdrdao TOC file: each told as what it is.
TEST_F(Disc, CueSheetsNamingOddThingsAndTrackStarts) {
    // This test has a folder of its own, so its odd files do not mix with the shared ones.
    const TempDir dir;
    // Writes a sheet that differs from the others only in the image it names and its INDEX 01
    // time, and returns the sheet's path for use in the table.
    const auto sheet = [&](const std::string& name, const std::string& image,
                           const std::string& index = "00:00:00") {
        write_file(dir.path() / name, "FILE \"" + image +
                                          "\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 " +
                                          index + "\n");
        return (dir.path() / name).string();
    };
    fs::create_directory(dir.path() / "folder.bin");
    // Opening a FIFO to read normally waits for a writer, and there is none here. The kind of file
    // must be found out before it is opened, or the test would hang.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.bin").c_str(), 0644), 0);
    struct Case {
        std::string cue;
        std::string says;
    };
    // /dev/zero has no end, so it too must be refused before it is read. It and the path in
    // bad.cue are absolute, so the sheet's folder plays no part. bad.cue names a good image, which
    // leaves its time, 0:2, as the only fault.
    const Case cases[] = {
        {sheet("folder.cue", "folder.bin"),
         "folder.bin, cannot be read: a folder, not an image file"},
        {sheet("fifo.cue", "fifo.bin"), "fifo.bin, cannot be read: not a regular file"},
        {sheet("zero.cue", "/dev/zero"), "/dev/zero, cannot be read: not a regular file"},
        {sheet("gone.cue", "gone.bin"), "gone.bin, is not there"},
        {sheet("bad.cue", path("mode1/sample.bin"), "0:2"), "INDEX 01 gives no time (MM:SS:FF)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cue);
        const std::string error = open_error(c.cue);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }

    // Two seconds of pregap (150 sectors) stored before the track's data.
    const std::string raw = read_file(path("mode1/sample.bin"));
    // 00:02:00 is 2 * 75 = 150 sectors, or 352,800 bytes of zeros. Sector numbers inside the file
    // system count from the start of the track, so a reader has to add these 150 to each of them;
    // TITLE.PRG comes out right only if it does.
    write_file(dir.path() / "pregap.bin", std::string(150 * 2352, '\0') + raw);
    const std::unique_ptr<DiscSource> source = open(sheet("pregap.cue", "pregap.bin", "00:02:00"));
    ASSERT_NE(source, nullptr);
    const Got got = read_through(*source, "TITLE.PRG", 500'000, 0);
    EXPECT_EQ(got.status, DiscStatus::ok);
    EXPECT_TRUE(got.bytes == content_["TITLE.PRG"]);

    write_file(dir.path() / "disc.toc",
               "CD_ROM\n\n// Track 1\nTRACK MODE1\nDATAFILE \"disc.bin\" 00:30:00\n");
    // disc.bin is never written, so the answer has to come from the TOC text and not from a search
    // for its image.
    EXPECT_NE(open_error((dir.path() / "disc.toc").string()).find("a cdrdao TOC file"),
              std::string::npos);
}

} // namespace
