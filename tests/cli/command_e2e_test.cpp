// The program given arguments, run as a script runs it, on the sample disc:
// as a folder (names as written, in lower case, with ";1") and as disc
// images made from it at test time (ISO 9660 by xorriso, raw 2,352-byte
// sectors with a cue sheet by make_raw_image). Every form must give the
// folder's bitmaps byte for byte; PNG output must show the same pixels to
// Pillow; the --list --json report must parse and agree with the files
// written; usage errors exit 2, failures 1. Messages follow the locale the
// test gives (C.UTF-8, English, unless a case says otherwise).
#include "child_process.h"
#include "disc_image.h"
#include "iconv_text.h"
#include "prs_encode.h"
#include "python_check.h"
#include "sample_disc.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace sd = veltharion::sample_disc;
using veltharion::test::read_file;
using veltharion::test::shift_jis;
using veltharion::test::TempDir;

// ---- Running the program

using Result = veltharion::test::Finished;

// Runs the extractor with `args` in the folder `work`, `input` on its
// standard input, `env` ("NAME=value") added to an environment without drive
// folders.
Result extract(const std::vector<std::string>& args, const fs::path& work,
               const std::string& input = "", const std::vector<std::string>& env = {}) {
    veltharion::test::ChildSpec job;
    job.program = VELTHARION_EXTRACT;
    job.args = args;
    job.cwd = work.string();
    job.input = input;
    bool locale_given = false;
    for (const std::string& e : env) {
        const std::size_t eq = e.find('=');
        job.env.emplace_back(e.substr(0, eq), e.substr(eq + 1));
        locale_given = locale_given || e.starts_with("LC_") || e.starts_with("LANG=");
    }
    if (!locale_given) {
        job.env.emplace_back("LC_ALL", "C.UTF-8");
    }
    const veltharion::test::ChildResult child = veltharion::test::run_child(job);
    return veltharion::test::finished(child);
}

int shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string shell_quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// A Python checker's verdict: its output, empty when all is well.
std::string python(const std::string& script, const std::vector<std::string>& args) {
    return veltharion::test::python_check(std::string(VELTHARION_TEST_SCRIPTS) + "/" + script,
                                          args);
}

std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// ---- The sample disc in every form, made once for the suite

class Command : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        built_ = std::make_unique<sd::BuiltDisc>(sd::build(sd::standard_disc()));
        const fs::path disc = path("disc");
        sd::write_files(*built_, disc);
        fs::create_directories(path("disc_lower"));
        fs::create_directories(path("disc_versioned"));
        fs::create_directories(path("disc_broken"));
        for (const auto& [name, bytes] : built_->files) {
            fs::copy_file(disc / name, at("disc_lower") / lower(name));
            fs::copy_file(disc / name, at("disc_versioned") / (name + ";1"));
            if (name != "STAFFC.PRG") {
                fs::copy_file(disc / name, at("disc_broken") / name);
            }
        }
        // The folder as BMP files, for the PNG comparison.
        const Result r =
            extract({"--disc", path("disc"), "--out", path("bmp"), "--quiet"}, dir_->path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // Rock Ridge names as xorriso writes them by default; plain ISO 9660
        // names in lower case with ";1"; then raw images of both.
        const std::string xorriso = std::string(XORRISO) + " -as mkisofs ";
        ASSERT_EQ(
            shell(xorriso + "-o " + shell_quoted(path("sample.iso")) + " " + shell_quoted(disc)), 0)
            << "xorriso is needed to make test images";
        ASSERT_EQ(shell(xorriso + "--norock -allow-lowercase -o " +
                        shell_quoted(path("lower.iso")) + " " + shell_quoted(path("disc_lower"))),
                  0);
        ASSERT_EQ(shell(xorriso + "-o " + shell_quoted(path("broken.iso")) + " " +
                        shell_quoted(path("disc_broken"))),
                  0);
        fs::create_directories(path("mode1"));
        fs::create_directories(path("mode2"));
        ASSERT_EQ(shell(std::string(MAKE_RAW_IMAGE) + " " + shell_quoted(path("sample.iso")) + " " +
                        shell_quoted(path("mode1/sample.bin"))),
                  0);
        ASSERT_EQ(shell(std::string(MAKE_RAW_IMAGE) + " --mode2 " +
                        shell_quoted(path("lower.iso")) + " " +
                        shell_quoted(path("mode2/lower.bin"))),
                  0);
    }

    static void TearDownTestSuite() {
        built_.reset();
        dir_.reset();
    }

    static std::string path(std::string_view name) { return *dir_ / name; }
    static fs::path at(std::string_view name) { return dir_->path() / name; }

    // The done lines of the standard disc, for pictures in `folder`.
    static std::string done_lines(const fs::path& folder, const std::string& extension = "") {
        std::string lines;
        for (const std::string& name : sd::standard_outputs()) {
            lines += "done > " + picture_path(folder, name, extension) + "\n";
        }
        return lines;
    }

    // The summary line after an extraction that printed done lines.
    static std::string summary(int written, int kept, int failed, const std::string& where) {
        return std::to_string(written) + " pictures written, " + std::to_string(kept) + " kept, " +
               std::to_string(failed) + " failed, in " + where + "\n";
    }

    static std::string picture_path(const fs::path& folder, const std::string& name,
                                    const std::string& extension = "") {
        const std::string file =
            extension.empty() ? name : name.substr(0, name.size() - 4) + extension;
        return (folder / file).string();
    }

    // Exactly the standard bitmaps, byte for byte, are in `folder`.
    static void expect_standard_bitmaps(const fs::path& folder) {
        const std::vector<std::string> names = sd::standard_outputs();
        EXPECT_EQ(files_in(folder), std::set<std::string>(names.begin(), names.end()));
        for (const std::string& name : names) {
            const sd::Bytes& want = built_->outputs.at(name).file;
            EXPECT_TRUE(read_file(folder / name) == std::string(want.begin(), want.end()))
                << name << " differs";
        }
    }

    static inline std::unique_ptr<TempDir> dir_;
    static inline std::unique_ptr<sd::BuiltDisc> built_;
};

// ---- Every form of the disc gives the folder's bitmaps

struct DiscForm {
    const char* name;
    const char* path; // in the suite's folder
    bool image;
};

class DiscForms : public Command, public ::testing::WithParamInterface<DiscForm> {};

TEST_P(DiscForms, GiveTheFoldersBitmaps) {
    if (GetParam().image) {
    }
    const TempDir work;
    // The output folder is made, parents and all.
    const fs::path out = work.path() / "pictures" / "new";
    const Result r = extract({"--disc", path(GetParam().path), "--out", out.string()}, work.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, summary(14, 0, 0, out.string()));
    EXPECT_EQ(r.out, done_lines(out));
    expect_standard_bitmaps(out);
}

INSTANTIATE_TEST_SUITE_P(
    Sample, DiscForms,
    ::testing::Values(DiscForm{"folder", "disc", false},
                      DiscForm{"folder_lower_case", "disc_lower", false},
                      DiscForm{"folder_with_versions", "disc_versioned", false},
                      DiscForm{"iso", "sample.iso", true},
                      DiscForm{"iso_lower_case_with_versions", "lower.iso", true},
                      DiscForm{"cue_mode1", "mode1/sample.cue", true},
                      DiscForm{"bin_mode1_without_its_cue", "mode1/sample.bin", true},
                      DiscForm{"cue_mode2_lower_case", "mode2/lower.cue", true}),
    [](const auto& test) { return std::string(test.param.name); });

// Without --out the bitmaps land in the working folder under the names the
// dialogue gives them.
TEST_F(Command, WithoutOutTheWorkingFolderTakesThePictures) {
    const TempDir work;
    const Result r = extract({"--disc", path("disc")}, work.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, done_lines(""));
    expect_standard_bitmaps(work.path());
}

// ---- PNG

class PngForms : public Command, public ::testing::WithParamInterface<DiscForm> {};

TEST_P(PngForms, ShowTheSamePixelsAsTheBitmaps) {
    if (GetParam().image) {
    }
    const TempDir work;
    const fs::path out = work.path() / "png";
    const Result r = extract(
        {"--disc", path(GetParam().path), "--out", out.string(), "--format", "png"}, work.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, summary(14, 0, 0, out.string()));
    EXPECT_EQ(r.out, done_lines(out, ".png"));
    EXPECT_EQ(python("check_png.py", {path("bmp"), out.string()}), "");
}

INSTANTIATE_TEST_SUITE_P(Sample, PngForms,
                         ::testing::Values(DiscForm{"folder", "disc", false},
                                           DiscForm{"iso", "sample.iso", true},
                                           DiscForm{"cue_mode1", "mode1/sample.cue", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- The report

TEST_F(Command, JsonReportParsesAndMatchesTheFilesWritten) {
    const TempDir work;
    const fs::path out = work.path() / "png";
    const std::vector<std::string> args = {"--disc",     path("sample.iso"), "--out",
                                           out.string(), "--format",         "png"};
    std::vector<std::string> list = args;
    list.insert(list.end(), {"--list", "--json"});
    const Result report = extract(list, work.path());
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.err, "");
    // The report writes nothing, not even the output folder.
    EXPECT_TRUE(files_in(work.path()).empty());

    ASSERT_EQ(extract(args, work.path()).status, 0);
    const std::string json = work.write("report.json", report.out);
    EXPECT_EQ(python("check_report.py", {"complete", json, out.string(), path("disc")}), "");
}

// A folder whose name JSON must escape, with a byte that is no UTF-8.
TEST_F(Command, JsonReportOfAFolderMatchesTheBitmaps) {
    const TempDir work;
    const fs::path disc = work.path() / "a \"quoted\" \\ folder \xFF";
    fs::copy(path("disc"), disc);
    const fs::path out = work.path() / "bmp";
    const Result report =
        extract({"--disc", disc.string(), "--out", out.string(), "--list", "--json"}, work.path());
    EXPECT_EQ(report.status, 0);
    ASSERT_EQ(extract({"--disc", disc.string(), "--out", out.string()}, work.path()).status, 0);
    const std::string json = work.write("report.json", report.out);
    EXPECT_EQ(python("check_report.py", {"complete", json, out.string(), disc.string()}), "");
}

// A run's failure is in the report with its message, naming the file in
// the image; the other run still reports its streams and its picture.
TEST_F(Command, JsonReportCarriesTheFailure) {
    const TempDir work;
    const std::string broken = path("broken.iso");
    const Result r =
        extract({"--disc", broken, "--list", "--json", "--language", "ja"}, work.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const std::string json = work.write("report.json", r.out);
    EXPECT_EQ(
        python("check_report.py", {"failure", json, "staff", "-201", "STAFFC.PRG",
                                   "ファイルが見つかりません。> " + broken + " (STAFFC.PRG)"}),
        "");
    EXPECT_NE(r.out.find("\"file\": \"TITLE.BMP\""), std::string::npos) << r.out;
}

TEST_F(Command, TextReportNamesEveryPictureAndWritesNothing) {
    const TempDir work;
    const Result r = extract({"--disc", path("disc"), "--list", "--out", "o"}, work.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(files_in(work.path()).empty());
    EXPECT_EQ(r.out.rfind("Disc: " + path("disc") + ", folder\n", 0), 0u) << r.out;
    for (const std::string& name : sd::standard_outputs()) {
        EXPECT_NE(r.out.find(picture_path("o", name)), std::string::npos) << name;
    }
    EXPECT_NE(r.out.find("\n14 pictures; exit status 0\n"), std::string::npos) << r.out;
}

// A disc whose .DAT files are packed with the shortest streams there are: the
// report is written as it is made, in memory that does not grow with the
// number of streams, and the text lists the first thousand passed over in
// each file and counts the rest in one line.
TEST_F(Command, ListOfADiscPackedWithStreamsStaysSmall) {
    const std::vector<std::uint8_t> empty = veltharion::prs_tools::prs_compress({});
    std::string packed;
    while (packed.size() + empty.size() <= 500'000) {
        packed.append(empty.begin(), empty.end());
    }
    const std::size_t streams = packed.size() / empty.size();
    const TempDir disc;
    sd::write_files(*built_, disc.path());
    for (const char letter : {'A', 'B', 'C', 'D', 'E'}) {
        std::ofstream(disc.path() / (std::string("STAFF") + letter + ".DAT"), std::ios::binary)
            << packed;
    }
    const TempDir work;
    const Result r = extract({"--disc", disc.path().string(), "--list"}, work.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.out.size(), 2'000'000u);
    const std::string more = "    ... and " + std::to_string(streams - 1000) +
                             " more streams passed over (--json lists them all)\n";
    std::size_t counted = 0;
    for (std::size_t at = r.out.find(more); at != std::string::npos;
         at = r.out.find(more, at + 1)) {
        ++counted;
    }
    EXPECT_EQ(counted, 5u) << r.out.substr(0, 2000);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
#define VELTHARION_MEASURE_RSS 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define VELTHARION_MEASURE_RSS 1
#endif
#endif
#ifdef VELTHARION_MEASURE_RSS
    // Peak memory of the children, in KiB: the runs' buffers and one file's
    // streams, not the disc's (AddressSanitizer's own memory aside).
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 48 * 1024) << "peak KiB";
    RecordProperty("peak_kib", std::to_string(usage.ru_maxrss));
#endif
}

// Under --disc the "not supported" message names the file as the others do:
// where the user finds it, not by a drive path.
TEST_F(Command, UnsupportedFileIsNamedWhereTheUserFindsIt) {
    const TempDir disc;
    sd::write_files(*built_, disc.path());
    std::ofstream(disc.path() / "STAFFA.PRG", std::ios::binary) << std::string(4096, 'x');
    const TempDir work;
    const Result r = extract({"--disc", disc.path().string(), "--out", "o"}, work.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: this file is not supported: " +
                         (disc.path() / "STAFFA.PRG").string() + "\n"),
              std::string::npos)
        << r.err;
}

// Single streams: the shortest stream of a file's bytes and back, a stream
// of a chosen length, and the scanner's refusal with its offset.
TEST_F(Command, CompressFitAndDecompressSingleStreams) {
    const TempDir work;
    // The start of the title file: characters and zero runs, 40,000 bytes.
    const fs::path title = work.path() / "part.bin";
    const std::string original = read_file(fs::path(path("disc")) / "TITLE.PRG").substr(0, 40'000);
    std::ofstream(title, std::ios::binary) << original;
    ASSERT_EQ(extract({"--compress", title.string(), "-o", "t.prs"}, work.path()).status, 0);
    const std::string stream = read_file(work.path() / "t.prs");
    const std::vector<std::uint8_t> bytes(original.begin(), original.end());
    EXPECT_LE(stream.size(), veltharion::prs_tools::prs_compress(bytes).size())
        << "longer than the test encoder's";
    ASSERT_EQ(extract({"--decompress", "t.prs", "-o", "back"}, work.path()).status, 0);
    EXPECT_TRUE(read_file(work.path() / "back") == original);

    const std::string fit = std::to_string(stream.size() + 33);
    ASSERT_EQ(
        extract({"--compress", title.string(), "--fit", fit, "-o", "f.prs"}, work.path()).status,
        0);
    EXPECT_EQ(std::to_string(read_file(work.path() / "f.prs").size()), fit);
    ASSERT_EQ(
        extract({"--decompress", "f.prs", "--offset", "0", "-o", "f.out"}, work.path()).status, 0);
    EXPECT_TRUE(read_file(work.path() / "f.out") == original);

    const Result short_fit =
        extract({"--compress", title.string(), "--fit", "5", "-o", "x"}, work.path());
    EXPECT_EQ(short_fit.status, 1);
    EXPECT_NE(short_fit.err.find("the shortest is " + std::to_string(stream.size()) + " bytes"),
              std::string::npos)
        << short_fit.err;
    const Result no_stream =
        extract({"--decompress", title.string(), "--offset", "3", "-o", "x"}, work.path());
    EXPECT_EQ(no_stream.status, 1);
    EXPECT_NE(no_stream.err.find("no stream at offset 3"), std::string::npos) << no_stream.err;
    EXPECT_FALSE(fs::exists(work.path() / "x"));
    EXPECT_EQ(extract({"--decompress", "t.prs"}, work.path()).status, 2);
    EXPECT_EQ(extract({"--compress", "t.prs", "--offset", "1", "-o", "y"}, work.path()).status, 2);
}

// Single streams at their edges: an empty file round trip, lengths far above
// the shortest and up to the longest, an input past the limit refused from
// its size, and counts that are no counts refused as usage errors.
TEST_F(Command, SingleStreamsAtTheirEdges) {
    const TempDir work;
    std::ofstream(work.path() / "empty", std::ios::binary).flush();
    ASSERT_EQ(extract({"--compress", "empty", "-o", "e.prs"}, work.path()).status, 0);
    EXPECT_EQ(read_file(work.path() / "e.prs"), std::string("\x02\x00\x00", 3));
    const Result back = extract({"--decompress", "e.prs", "-o", "e.out"}, work.path());
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(fs::exists(work.path() / "e.out"));
    EXPECT_EQ(fs::file_size(work.path() / "e.out"), 0u);

    // The title's first 40,000 bytes: every length from the shortest up.
    const std::string original = read_file(fs::path(path("disc")) / "TITLE.PRG").substr(0, 40'000);
    std::ofstream(work.path() / "part.bin", std::ios::binary) << original;
    const Result longest =
        extract({"--compress", "part.bin", "--fit", "4000000", "-o", "x"}, work.path());
    ASSERT_EQ(longest.status, 1);
    const std::size_t at = longest.err.find("the longest is ");
    ASSERT_NE(at, std::string::npos) << longest.err;
    EXPECT_EQ(longest.err.find("memory"), std::string::npos) << longest.err;
    const std::size_t most = std::stoul(longest.err.substr(at + 15));
    ASSERT_EQ(extract({"--compress", "part.bin", "-o", "s.prs"}, work.path()).status, 0);
    const std::size_t least = fs::file_size(work.path() / "s.prs");
    for (const std::size_t target : {least + 960, least + 5000, (least + most) / 2, most}) {
        const std::string fit = std::to_string(target);
        const Result r =
            extract({"--compress", "part.bin", "--fit", fit, "-o", "f.prs"}, work.path());
        ASSERT_EQ(r.status, 0) << target - least << ": " << r.err;
        EXPECT_EQ(fs::file_size(work.path() / "f.prs"), target);
        ASSERT_EQ(extract({"--decompress", "f.prs", "-o", "f.out"}, work.path()).status, 0);
        EXPECT_TRUE(read_file(work.path() / "f.out") == original) << target - least;
    }

    // Past 1 GiB, said from the size: a sparse file, never read.
    {
        std::ofstream big(work.path() / "big.bin", std::ios::binary);
        big.seekp((std::streamoff{1} << 30) + 1);
        big.put('\0');
    }
    veltharion::test::ChildSpec job;
    job.program = VELTHARION_EXTRACT;
    job.args = {"--compress", "big.bin", "-o", "big.prs"};
    job.cwd = work.path().string();
    const veltharion::test::ChildResult big = veltharion::test::run_child(job);
    EXPECT_EQ(big.exit_code, 1);
    EXPECT_NE(big.err.find("big.bin: larger than 1 GiB (1,073,741,824 bytes), the most a stream "
                           "holds; nothing read"),
              std::string::npos)
        << big.err;
    EXPECT_LT(big.max_rss_kib, 200 * 1024);
    EXPECT_FALSE(fs::exists(work.path() / "big.prs"));

    const std::vector<std::vector<std::string>> usage = {
        {"--compress", "part.bin", "--fit", "-1", "-o", "u"},
        {"--compress", "part.bin", "--fit", "99999999999999999999", "-o", "u"},
        {"--compress", "part.bin", "--fit", "12x", "-o", "u"},
        {"--compress", "part.bin", "--fit", "+5", "-o", "u"},
        {"--decompress", "s.prs", "--offset", "-1", "-o", "u"},
        {"--decompress", "s.prs", "--offset", "18446744073709551616", "-o", "u"},
    };
    for (const std::vector<std::string>& args : usage) {
        const Result r = extract(args, work.path());
        EXPECT_EQ(r.status, 2) << args[3] << ": " << r.err;
        EXPECT_NE(r.err.find(" is no "), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(work.path() / "u"));
    }
}

// ---- Messages, --no-clobber, --quiet

// The locale, and --language and --encoding over it: the line on standard
// error for the file missing from the image.
struct Locale {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> args;
    const char* language; // "en", or the encoding of the Japanese line
};

class Locales : public Command, public ::testing::WithParamInterface<Locale> {};

// The file that is missing from the image is named inside it, in the
// language and encoding that the locale and the options choose; the
// title run goes on.
TEST_P(Locales, ChooseTheLanguageAndEncodingOfTheMessages) {
    const TempDir work;
    const std::string broken = path("broken.iso");
    std::vector<std::string> args = {broken, "-o", "o"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const Result r = extract(args, work.path(), "", GetParam().env);
    EXPECT_EQ(r.status, 1);
    const std::string named = broken + " (STAFFC.PRG)";
    const std::string language = GetParam().language;
    const std::string line =
        language == "en"
            ? "Error: file not found: " + named + "\n"
            : "Error!  " +
                  veltharion::test::from_utf8("ファイルが見つかりません。", language.c_str()) +
                  "> " + named + "\n";
    EXPECT_EQ(r.err.substr(0, line.size()), line) << r.err;
    // Error lines and the summary go to standard error, the done lines to standard output.
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - std::string("done > o/TITLE.BMP\n").size()),
              "done > o/TITLE.BMP\n");
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Locales,
    ::testing::Values(
        Locale{"c_utf8", {"LC_ALL=C.UTF-8"}, {}, "en"}, Locale{"c", {"LC_ALL=C"}, {}, "en"},
        Locale{"lang_ja_utf8", {"LC_ALL=", "LC_MESSAGES=", "LANG=ja_JP.UTF-8"}, {}, "UTF-8"},
        Locale{"lang_ja_eucjp", {"LC_ALL=", "LC_MESSAGES=", "LANG=ja_JP.EUC-JP"}, {}, "EUC-JP"},
        Locale{"lc_all_ja_sjis", {"LC_ALL=ja_JP.SJIS"}, {}, "CP932"},
        Locale{"lc_messages_ja_ctype_utf8",
               {"LC_ALL=", "LC_MESSAGES=ja_JP.UTF-8", "LANG=C.UTF-8"},
               {},
               "UTF-8"},
        Locale{"lang_ja_language_en", {"LC_ALL=", "LANG=ja_JP.UTF-8"}, {"--language", "en"}, "en"},
        Locale{"c_language_ja", {"LC_ALL=C.UTF-8"}, {"--language", "ja"}, "UTF-8"},
        Locale{
            "c_encoding_alone_means_japanese", {"LC_ALL=C"}, {"--encoding", "shift_jis"}, "CP932"},
        Locale{"lang_ja_utf8_encoding_eucjp",
               {"LC_ALL=", "LANG=ja_JP.UTF-8"},
               {"--encoding", "euc-jp"},
               "EUC-JP"}),
    [](const auto& test) { return std::string(test.param.name); });

// Without --disc the prompt asks for the drive, in the encoding asked for.
TEST_F(Command, PromptInUtf8ThenOutputWhereAsked) {
    const TempDir work;
    const Result r = extract({"--encoding", "utf-8", "--out", "o", "--format", "png"}, work.path(),
                             "Q\n", {"VELTHARION_DRIVE_Q=" + path("disc")});
    EXPECT_EQ(r.status, 0);
    const std::size_t prompt =
        r.out.find("\n\nゲームディスクが入っているドライブ名を入力して下さい。\n"
                   "drive letter >\n");
    ASSERT_NE(prompt, std::string::npos) << r.out;
    EXPECT_EQ(r.out.rfind("Veltharion  Image Extractor v1.01\n", 0), 0u);
    EXPECT_EQ(r.out.substr(r.out.find("drive letter >\n") + 15), done_lines("o", ".png"));
}

TEST_F(Command, NoClobberKeepsExistingFilesAndSaysSo) {
    const TempDir work;
    const fs::path out = work.path() / "o";
    fs::create_directories(out);
    const std::string kept = work.write("o/STAFFA_D2.BMP", "mine");
    work.write("o/TITLE.BMP", "mine too");
    const Result r = extract({"--disc", path("disc"), "--out", "o", "--no-clobber"}, work.path());
    EXPECT_EQ(r.status, 0);
    std::string want = done_lines("o");
    for (const std::string name : {"STAFFA_D2.BMP", "TITLE.BMP"}) {
        const std::string done = "done > o/" + name + "\n";
        want.replace(want.find(done), done.size(),
                     "kept > o/" + name + " (already there, not replaced)\n");
    }
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, summary(12, 2, 0, "o"));
    EXPECT_EQ(read_file(kept), "mine");
    EXPECT_EQ(read_file(out / "TITLE.BMP"), "mine too");
    // No temporary file is left, every other picture is there.
    const std::vector<std::string> names = sd::standard_outputs();
    EXPECT_EQ(files_in(out), std::set<std::string>(names.begin(), names.end()));

    // Without --no-clobber the files are replaced, as the dialogue does.
    const Result again = extract({"--disc", path("disc"), "--out", "o"}, work.path());
    EXPECT_EQ(again.out, done_lines("o"));
    expect_standard_bitmaps(out);
}

TEST_F(Command, QuietPrintsOnlyErrors) {
    const TempDir work;
    const Result ok = extract({"--disc", path("disc"), "--quiet"}, work.path());
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(ok.err, "");
    expect_standard_bitmaps(work.path());

    const TempDir work2;
    const Result failed = extract({"--disc", path("disc_broken"), "--quiet"}, work2.path());
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "Error: file not found: " +
                              (fs::path(path("disc_broken")) / "STAFFC.PRG").string() + "\n");
}

// ---- Habits of scripts and users

TEST_F(Command, PlainDiscArgumentAndShortOptions) {
    const TempDir work;
    const Result r = extract({path("disc"), "-o", "o", "-q"}, work.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    expect_standard_bitmaps(work.path() / "o");

    const Result kept = extract({"-n", "-o", "o", path("disc")}, work.path());
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.out.rfind("kept > o/STAFFA_D1.BMP (already there, not replaced)\n", 0), 0u)
        << kept.out;
    const Result list = extract({"-l", path("disc")}, work.path());
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out.rfind("Disc: " + path("disc") + ", folder\n", 0), 0u) << list.out;
    const Result version = extract({"-V"}, work.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("GPL-3.0-or-later"), std::string::npos);
}

// STAFFC.PRG is missing in the middle of the disc: without --keep-going the
// staff-roll run ends there; with it only STAFFC's .PRG pictures are lost.
TEST_F(Command, KeepGoingEndsOnlyThePicturesOfTheFailedFile) {
    const std::vector<std::string> all = sd::standard_outputs();
    std::set<std::string> before; // up to STAFFC.PRG: STAFFA_*, STAFFB_*, STAFFC_D*
    std::set<std::string> but_staffc_r;
    for (const std::string& name : all) {
        const bool staffc_r = name.starts_with("STAFFC_R");
        if (!staffc_r) {
            but_staffc_r.insert(name);
        }
        if (name < "STAFFC_R" || name == "TITLE.BMP") {
            before.insert(name);
        }
    }
    const std::string line =
        "Error: file not found: " + (fs::path(path("disc_broken")) / "STAFFC.PRG").string() + "\n";
    struct Case {
        std::vector<std::string> extra;
        const std::set<std::string>* written;
    };
    // Without --keep-going the line after the error says what was skipped.
    const std::string skipped = "Note: the rest of the staff-roll run was skipped (STAFFD.DAT, "
                                "STAFFD.PRG, STAFFE.DAT, STAFFE.PRG not read); --keep-going goes "
                                "on past a failed file\n";
    for (const Case& c : {Case{{}, &before}, Case{{"--keep-going"}, &but_staffc_r}}) {
        SCOPED_TRACE(c.extra.empty() ? "stop" : "keep going");
        const TempDir work;
        std::vector<std::string> args = {path("disc_broken"), "-o", "o"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Result r = extract(args, work.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(files_in(work.path() / "o"), *c.written);
        const auto written = static_cast<int>(c.written->size());
        EXPECT_EQ(r.err, line + (c.extra.empty() ? skipped : "") + summary(written, 0, 1, "o"));
    }
    // In Japanese; not under --quiet (only the error) nor --json.
    const TempDir work;
    const Result ja = extract({path("disc_broken"), "-o", "o", "--language", "ja"}, work.path());
    EXPECT_NE(ja.err.find("注意: スタッフロールの残り（STAFFD.DAT、STAFFD.PRG、STAFFE.DAT、"
                          "STAFFE.PRG）は読みませんでした。--keep-going を付けると、失敗した"
                          "ファイルの先も続けます。\n"),
              std::string::npos)
        << ja.err;
    EXPECT_EQ(extract({path("disc_broken"), "-o", "o", "-q"}, work.path()).err, line);
    EXPECT_EQ(extract({path("disc_broken"), "-o", "o", "--json"}, work.path()).err, line);
}

// --decompress with --disc: the disc file as the runs read it, from a
// folder or an image; a staff-roll file only as far as the run's 500,000
// bytes, any other file whole.
TEST_F(Command, DecompressTakesADiscFileAsTheRunsReadIt) {
    const TempDir work;
    const std::string dat = read_file(fs::path(path("disc")) / "STAFFA.DAT");
    std::ofstream(work.path() / "STAFFA.DAT", std::ios::binary) << dat;
    ASSERT_EQ(extract({"--decompress", "STAFFA.DAT", "--offset", "80", "-o", "plain"}, work.path())
                  .status,
              0);
    for (const std::string& disc :
         {path("disc_lower"), path("sample.iso"), path("mode2/lower.bin")}) {
        SCOPED_TRACE(disc);
        const Result r = extract(
            {"--decompress", "StaffA.dat", "--disc", disc, "--offset", "80", "-o", "from_disc"},
            work.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read_file(work.path() / "from_disc") == read_file(work.path() / "plain"));
    }
    // The disc alone, and a name the disc lacks.
    EXPECT_EQ(extract({"--decompress", "STAFFA.DAT", path("disc"), "--offset", "80", "-o", "d2"},
                      work.path())
                  .status,
              0);
    const Result missing =
        extract({"--decompress", "NONE.DAT", "--disc", path("disc"), "-o", "n"}, work.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "veltharion-extract: " + (fs::path(path("disc")) / "NONE.DAT").string() +
                               ": file not found\n");

    // A stream across byte 500,000: past the staff-roll run's reach in
    // STAFFB.DAT, read whole in a file the runs do not read.
    const fs::path folder = work.path() / "long";
    fs::create_directories(folder);
    std::string padded = dat.substr(0, 21); // the first leading stream: 21 bytes
    padded = std::string(499'990, '\x55') + padded;
    for (const char* name : {"STAFFB.DAT", "OTHER.BIN"}) {
        std::ofstream(folder / name, std::ios::binary) << padded;
    }
    const Result cut = extract(
        {"--decompress", "STAFFB.DAT", "--disc", folder.string(), "--offset", "499990", "-o", "c"},
        work.path());
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find("no stream at offset 499990: the stream runs past the end"),
              std::string::npos)
        << cut.err;
    EXPECT_EQ(extract({"--decompress", "OTHER.BIN", "--disc", folder.string(), "--offset", "499990",
                       "-o", "whole"},
                      work.path())
                  .status,
              0);
    EXPECT_EQ(fs::file_size(work.path() / "whole"), 24u);
}

// --copy-out: disc files copied as they are, under the disc's own names,
// from a folder and from images; never onto an input.
TEST_F(Command, CopyOutCopiesDiscFilesAsTheyAre) {
    const TempDir work;
    const std::string dat = read_file(fs::path(path("disc")) / "STAFFA.DAT");
    const std::string title = read_file(fs::path(path("disc")) / "TITLE.PRG");
    struct Case {
        std::string disc;
        std::string dat_name; // as the disc names the files
        std::string title_name;
    };
    for (const Case& c : {Case{path("disc_lower"), "staffa.dat", "title.prg"},
                          Case{path("sample.iso"), "STAFFA.DAT", "TITLE.PRG"},
                          Case{path("mode1/sample.bin"), "STAFFA.DAT", "TITLE.PRG"}}) {
        SCOPED_TRACE(c.disc);
        const TempDir out;
        // Two names of one file, in any case: copied once.
        const Result r = extract({"--copy-out", "STAFFA.DAT,title.prg", c.disc, "--copy-out",
                                  "staffa.dat;1", "-o", "files"},
                                 out.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "done > files/" + c.dat_name + "\ndone > files/" + c.title_name + "\n");
        EXPECT_EQ(files_in(out.path() / "files"),
                  (std::set<std::string>{c.dat_name, c.title_name}));
        EXPECT_TRUE(read_file(out.path() / "files" / c.dat_name) == dat);
        EXPECT_TRUE(read_file(out.path() / "files" / c.title_name) == title);
    }
    // A name the disc lacks: said, the others copied.
    const Result missing =
        extract({"--copy-out", "NONE.DAT,STAFFB.PRG", "--disc", path("sample.iso"), "-o", "m"},
                work.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "veltharion-extract: " + path("sample.iso") + " (NONE.DAT): file not found\n");
    EXPECT_EQ(files_in(work.path() / "m"), std::set<std::string>{"STAFFB.PRG"});
    // --no-clobber keeps what is there.
    const Result kept =
        extract({"--copy-out", "STAFFB.PRG", path("sample.iso"), "-o", "m", "-n"}, work.path());
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.out, "kept > m/STAFFB.PRG (already there, not replaced)\n");

    // Never into the disc folder, never onto the image through a link.
    const std::string before = read_file(at("disc") / "STAFFA.DAT");
    const Result into =
        extract({"--copy-out", "STAFFA.DAT", path("disc"), "-o", path("disc")}, work.path());
    EXPECT_EQ(into.status, 1);
    EXPECT_NE(into.err.find("lies in the input folder"), std::string::npos) << into.err;
    // STAFFA.DAT in --out a link to the image itself: refused, by the file
    // it leads to.
    const fs::path image = work.path() / "copy.iso";
    fs::copy_file(at("sample.iso"), image);
    const std::string image_bytes = read_file(image);
    fs::create_directories(work.path() / "links");
    fs::create_symlink(image, work.path() / "links" / "STAFFA.DAT");
    const Result onto = extract(
        {"--copy-out", "STAFFA.DAT,STAFFB.DAT", image.string(), "-o", "links"}, work.path());
    EXPECT_EQ(onto.status, 1);
    EXPECT_EQ(onto.err, "veltharion-extract: links/STAFFA.DAT: is the input " + image.string() +
                            "; give a new file\n");
    EXPECT_EQ(onto.out, "done > links/STAFFB.DAT\n");
    EXPECT_TRUE(read_file(image) == image_bytes);
    EXPECT_TRUE(read_file(at("disc") / "STAFFA.DAT") == before);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--copy-out", "STAFFA.DAT", "-o", "x"},
          std::vector<std::string>{"--copy-out", "STAFFA.DAT", path("disc")},
          std::vector<std::string>{"--copy-out", "a/STAFFA.DAT", path("disc"), "-o", "x"},
          std::vector<std::string>{"--copy-out", "STAFFA.DAT", path("disc"), "-o", "x",
                                   "--list"}}) {
        EXPECT_EQ(extract(args, work.path()).status, 2) << args[1];
    }
}

// --only: the pictures named, in any case and ending, and no other; a run
// none of whose pictures is named reads nothing (a missing STAFFC.PRG is no
// failure when only the title is asked for).
TEST_F(Command, OnlyMakesTheNamedPictures) {
    const TempDir work;
    const Result r = extract(
        {path("disc"), "-o", "o", "--only", "staffb_r1,TITLE.png", "--only", "STAFFA_D2.BMP"},
        work.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "done > o/STAFFA_D2.BMP\ndone > o/STAFFB_R1.BMP\ndone > o/TITLE.BMP\n");
    EXPECT_EQ(files_in(work.path() / "o"),
              (std::set<std::string>{"STAFFA_D2.BMP", "STAFFB_R1.BMP", "TITLE.BMP"}));
    for (const std::string name : {"STAFFA_D2.BMP", "STAFFB_R1.BMP", "TITLE.BMP"}) {
        const sd::Bytes& want = built_->outputs.at(name).file;
        EXPECT_TRUE(read_file(work.path() / "o" / name) == std::string(want.begin(), want.end()))
            << name;
    }
    const Result title = extract({path("disc_broken"), "-o", "t", "--only", "title"}, work.path());
    EXPECT_EQ(title.status, 0) << title.err;
    EXPECT_EQ(files_in(work.path() / "t"), std::set<std::string>{"TITLE.BMP"});
    // A picture the disc does not have: the others are made, the name said.
    const Result missing =
        extract({path("disc"), "-o", "m", "--only", "STAFFA_D9,STAFFA_D1", "-q"}, work.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "veltharion-extract: --only STAFFA_D9: no picture of this name on the "
                           "disc\n");
    EXPECT_EQ(files_in(work.path() / "m"), std::set<std::string>{"STAFFA_D1.BMP"});
    // Names that are no picture's, and --list: usage errors.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{path("disc"), "--only", "STAFFA.DAT"},
          std::vector<std::string>{path("disc"), "--only", "STAFFF_D1"},
          std::vector<std::string>{path("disc"), "--only", "STAFFA_D01"},
          std::vector<std::string>{path("disc"), "--only", ""},
          std::vector<std::string>{path("disc"), "--only", "TITLE", "--list"}}) {
        const Result bad = extract(args, work.path());
        EXPECT_EQ(bad.status, 2) << args[2];
        EXPECT_NE(bad.err.find("--only"), std::string::npos) << bad.err;
    }
}

// A damaged stream's line names the file and the offset of the stream in
// the option mode (the console program's line is unchanged: e2e_test);
// when the last staff-roll file fails, nothing is left to skip.
TEST_F(Command, DamagedStreamLineNamesTheFileAndTheOffset) {
    const TempDir work;
    const fs::path disc = work.path() / "damaged";
    fs::create_directories(disc);
    for (const auto& [name, bytes] : built_->files) {
        fs::copy_file(at("disc") / name, disc / name);
    }
    // Two zero bytes after the last stream begin a copy from before the start.
    const std::uintmax_t end = fs::file_size(disc / "STAFFE.DAT");
    { std::ofstream(disc / "STAFFE.DAT", std::ios::binary | std::ios::app).write("\0\0", 2); }
    const std::string file = (disc / "STAFFE.DAT").string();
    const std::string at = std::to_string(end);
    const Result en = extract({disc.string(), "-o", "o", "-q"}, work.path());
    EXPECT_EQ(en.status, 1);
    EXPECT_EQ(en.err, "Error: bad back-reference in compressed data: " + file + " at offset " + at +
                          " (in check_prs)\n");
    const Result ja = extract({disc.string(), "-o", "o", "-q", "--language", "ja"}, work.path());
    EXPECT_EQ(ja.err, "Error!  参照位置が正しくありません。> " + file + "（オフセット " + at +
                          "）in check_prs\n");
    // STAFFE.PRG is still read; the note names it alone.
    const Result note = extract({disc.string(), "-o", "o2"}, work.path());
    EXPECT_NE(note.err.find("(STAFFE.PRG not read)"), std::string::npos) << note.err;
    fs::resize_file(disc / "STAFFE.DAT", end);
    fs::remove(disc / "STAFFE.PRG");
    const Result last = extract({disc.string(), "-o", "o3"}, work.path());
    EXPECT_EQ(last.err.find("Note:"), std::string::npos) << last.err;
}

// The JSON of an extraction against the files written: names, sizes,
// shapes, kept files and failures.
TEST_F(Command, JsonOfAnExtractionMatchesTheFilesWritten) {
    const TempDir work;
    const fs::path out = work.path() / "o";
    fs::create_directories(out);
    work.write("o/TITLE.BMP", "mine");
    const Result r = extract({path("sample.iso"), "-o", out.string(), "--json", "-n"}, work.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string json = work.write("extraction.json", r.out);
    EXPECT_EQ(python("check_report.py",
                     {"extraction", json, out.string(), "0", "iso", "2048", "1", "TITLE.BMP"}),
              "");

    const fs::path raw_out = work.path() / "raw";
    const Result raw = extract({path("mode1/sample.cue"), "-o", raw_out.string(), "--json",
                                "--keep-going", "--encoding", "shift_jis"},
                               work.path());
    EXPECT_EQ(raw.status, 0) << raw.err;
    const std::string raw_json = work.write("raw.json", raw.out);
    EXPECT_EQ(python("check_report.py",
                     {"extraction", raw_json, raw_out.string(), "0", "raw", "2352", "1", ""}),
              "");
    EXPECT_NE(raw.out.find("\"cue_sheet\": " + std::string("\"") + path("mode1/sample.cue")),
              std::string::npos)
        << raw.out;

    const TempDir failing;
    const Result broken = extract(
        {path("broken.iso"), "-o", (failing.path() / "o").string(), "--json", "--keep-going"},
        failing.path());
    EXPECT_EQ(broken.status, 1);
    const std::string broken_json = failing.write("broken.json", broken.out);
    EXPECT_EQ(python("check_report.py",
                     {"extraction_failure", broken_json, (failing.path() / "o").string(), "-201",
                      path("broken.iso") + " (STAFFC.PRG)"}),
              "");
}

// A failing standard output is a failure: /dev/full, a pipe whose reader
// is gone, for the pictures' lines, the report, the help and the version.
TEST_F(Command, FailingStandardOutputIsAnError) {
    const std::vector<std::vector<std::string>> cases = {
        {path("disc"), "-o", "o"}, {path("disc"), "--list"}, {"--help"}, {"--version"}};
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args.front() + " " + args.back());
        const TempDir work;
        std::string command = "LC_ALL=C.UTF-8 " + std::string(VELTHARION_EXTRACT);
        for (const std::string& a : args) {
            command += ' ';
            command += shell_quoted(a);
        }
        const std::string err = (work.path() / "err").string();
        // Standard output on /dev/full.
        const int full = std::system(("cd " + shell_quoted(work.path()) + " && " + command +
                                      " >/dev/full 2>" + shell_quoted(err))
                                         .c_str());
        EXPECT_TRUE(WIFEXITED(full) && WEXITSTATUS(full) == 1) << full;
        EXPECT_NE(read_file(err).find("veltharion-extract: standard output: No space left on "
                                      "device\n"),
                  std::string::npos)
            << read_file(err);
        // A pipe whose reader has closed its end before anything was written.
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::close(ends[0]);
        std::vector<std::string> argv_strings = {VELTHARION_EXTRACT};
        argv_strings.insert(argv_strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argv_strings) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            const int err_fd = ::open(err.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0600);
            if (err_fd < 0 || ::chdir(work.path().c_str()) != 0) {
                ::_exit(99);
            }
            ::dup2(ends[1], 1);
            ::dup2(err_fd, 2);
            ::setenv("LC_ALL", "C.UTF-8", 1);
            ::execv(argv[0], argv.data());
            ::_exit(98);
        }
        ::close(ends[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(read_file(err).find("veltharion-extract: standard output: Broken pipe\n"),
                  std::string::npos)
            << read_file(err);
    }
}

// ---- What the command cannot do

TEST_F(Command, UsageErrorsExitTwoAndTouchNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"--json"},
        {"--list", "--json"},
        {"--bogus"},
        {"--format", "gif"},
        {"--encoding", "latin-1"},
        {"--disc"},
        {"--disc", path("disc"), "--list", "--no-clobber"},
        {"--disc", path("disc"), "--list", "--quiet"},
        {"--quiet"},
        {"--list=yes"},
        {"--keep-going=1"},
        {path("disc"), "stray"},
        {"--disc", path("disc"), path("disc")},
        {"--language", "fr"},
    };
    for (const std::vector<std::string>& args : cases) {
        const TempDir work;
        const Result r = extract(args, work.path(), "Q\n", {"VELTHARION_DRIVE_Q=" + path("disc")});
        EXPECT_EQ(r.status, 2) << args.front();
        EXPECT_EQ(r.out, "") << args.front();
        EXPECT_EQ(r.err.rfind("veltharion-extract: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Usage: veltharion-extract [OPTIONS] [DISC]\n"), std::string::npos)
            << r.err;
        EXPECT_TRUE(files_in(work.path()).empty()) << args.front();
    }
}

TEST_F(Command, HelpAndVersionExitZero) {
    const TempDir work;
    const Result help = extract({"--help"}, work.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: veltharion-extract [OPTIONS] [DISC]\n", 0), 0u);
    EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const Result version = extract({"--version"}, work.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("GPL-3.0-or-later"), std::string::npos);
}

// A disc or an output folder that cannot be used ends the program before
// any run, with the reason on standard error and status 1; a disc that
// holds none of the files says so in one line and makes no output folder.
TEST_F(Command, UnusableDiscOrOutputFolderFails) {
    const TempDir work;
    const std::string junk = work.write("junk.iso", std::string(5000, 'x'));
    const std::string file = work.write("a_file", "x");
    const fs::path empty = work.path() / "empty";
    fs::create_directory(empty);
    struct Case {
        std::vector<std::string> args;
        std::string names; // the error names this
    };
    const std::vector<Case> cases = {
        {{"--disc", (work.path() / "missing").string(), "--out", "o"}, "missing"},
        {{"--disc", junk, "--out", "o"}, junk},
        {{"--disc", path("disc"), "--out", file}, "--out " + file},
        // The error of the step that failed: the folder could not be made.
        {{"--disc", path("disc"), "--out", file + "/below"},
         "--out " + file + "/below: the folder cannot be made: Not a directory\n"},
        {{empty.string(), "-o", "o"},
         empty.string() + ": none of the disc's files is there (STAFFA.DAT ... STAFFE.PRG, "
                          "TITLE.PRG)\n"},
    };
    for (const Case& c : cases) {
        const Result r = extract(c.args, work.path());
        EXPECT_EQ(r.status, 1) << c.names;
        EXPECT_EQ(r.out, "") << c.names;
        EXPECT_EQ(r.err.rfind("veltharion-extract: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(work.path() / "o")) << c.names;
    }
}

// An output name that leads onto a file the run reads (a link, a second
// name) is refused and that file left as it was; the other run's pictures
// are written.
TEST_F(Command, OutputsNeverReplaceTheDiscsFiles) {
    struct Case {
        const char* name;
        std::string disc;   // as given
        std::string input;  // the file an output leads onto
        const char* output; // the picture that leads there
        bool hard_link;
    };
    const std::vector<Case> cases = {
        {"link to a folder's file", path("disc"), path("disc") + "/STAFFA.DAT", "STAFFA_D1.BMP",
         false},
        {"link to the image", path("sample.iso"), path("sample.iso"), "TITLE.BMP", false},
        {"second name of the image", path("sample.iso"), path("sample.iso"), "STAFFE_R1.BMP", true},
        {"link to the sheet's image", path("mode1/sample.cue"), path("mode1/sample.bin"),
         "STAFFB_D1.BMP", false},
    };
    for (const Case& c : cases) {
        const TempDir work;
        const fs::path out = work.path() / "out";
        fs::create_directory(out);
        const std::string before = read_file(c.input);
        if (c.hard_link) {
            fs::create_hard_link(c.input, out / c.output);
        } else {
            fs::create_symlink(c.input, out / c.output);
        }
        const Result r = extract({"--disc", c.disc, "-o", out.string()}, work.path());
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_TRUE(read_file(c.input) == before) << c.name << ": the input changed";
        EXPECT_NE(r.err.find("Error: cannot write the file: " + (out / c.output).string() +
                             "; it is the input " + c.input + ", left as it was\n"),
                  std::string::npos)
            << c.name << ": " << r.err;
        // The run that met it stops as at any write failure; the other runs.
        EXPECT_TRUE(fs::exists(
            out / (c.output == std::string("TITLE.BMP") ? "STAFFE_R1.BMP" : "TITLE.BMP")))
            << c.name;
        if (c.hard_link) {
            fs::remove(out / c.output); // the suite's image, by its second name
        }
    }
    // A folder's other files are no input: a second extraction into the
    // disc's own folder replaces the first one's pictures.
    const TempDir work;
    const fs::path copy = work.path() / "copy";
    fs::copy(path("disc"), copy);
    for (int round = 0; round < 2; ++round) {
        const Result r = extract({"--disc", ".", "-q"}, copy);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(files_in(copy).size(), built_->files.size() + sd::standard_outputs().size());
}

// The program's own refusals speak the user's language too: a disc path
// that is missing or no disc, a disc without the files, an --out that is a
// file, a stream command's offset past the end, a folder to compress. (The
// system's reason after them is the C library's, in its words.)
TEST_F(Command, RefusalsFollowTheLanguage) {
    const TempDir work;
    const std::string file = work.write("a_file", "x");
    const fs::path empty = work.path() / "empty";
    fs::create_directory(empty);
    struct Case {
        std::vector<std::string> args;
        std::string english; // the line up to its reason
        std::string japanese;
    };
    const std::vector<Case> cases = {
        {{empty.string(), "-o", "o"},
         empty.string() + ": none of the disc's files is there (STAFFA.DAT ... STAFFE.PRG, "
                          "TITLE.PRG)\n",
         empty.string() +
             ": ディスクのファイル（STAFFA.DAT ... STAFFE.PRG、TITLE.PRG）がひとつもありません\n"},
        {{path("disc"), "--out", file + "/below"},
         "--out " + file + "/below: the folder cannot be made: ",
         "--out " + file + "/below: フォルダを作れません: "},
        {{"--decompress", file, "--offset", "5", "-o", "x"},
         file + ": offset 5 is past the end (1 bytes)\n",
         file + ": オフセット 5 はファイルの終わり（1 バイト）を越えています\n"},
        {{"--rebuild", "no_such", path("disc"), "-o", "x"},
         "--rebuild no_such: no such folder\n",
         "--rebuild no_such: そのようなフォルダはありません\n"},
        {{"--disc", (work.path() / "missing").string(), "-o", "o"},
         (work.path() / "missing").string() + ": no such folder or file\n",
         (work.path() / "missing").string() + ": そのようなフォルダもファイルもありません\n"},
        {{"--disc", "/dev/null", "-o", "o"},
         "/dev/null: neither a folder nor a disc image\n",
         "/dev/null: フォルダでもディスクイメージでもありません\n"},
        {{"--compress", empty.string(), "-o", "x"},
         empty.string() + ": a folder, not a file\n",
         empty.string() + ": ファイルではなくフォルダです\n"},
    };
    struct Speaker {
        std::vector<std::string> env;
        std::vector<std::string> args;
        const char* encoding; // null: English
    };
    const std::vector<Speaker> locales = {
        {{"LC_ALL=C.UTF-8"}, {}, nullptr},
        {{"LC_ALL=", "LANG=ja_JP.UTF-8"}, {}, "UTF-8"},
        {{"LC_ALL=", "LANG=ja_JP.EUC-JP"}, {}, "EUC-JP"},
        {{"LC_ALL=C"}, {"--language", "ja", "--encoding", "sjis"}, "CP932"},
        {{"LC_ALL=ja_JP.UTF-8"}, {"--language", "en"}, nullptr},
    };
    for (const Speaker& locale : locales) {
        for (const Case& c : cases) {
            std::vector<std::string> args = c.args;
            args.insert(args.end(), locale.args.begin(), locale.args.end());
            SCOPED_TRACE(args.front() + " " + (locale.encoding ? locale.encoding : "English"));
            const Result r = extract(args, work.path(), "", locale.env);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            const std::string line =
                "veltharion-extract: " +
                (locale.encoding == nullptr
                     ? c.english
                     : veltharion::test::from_utf8(c.japanese, locale.encoding));
            EXPECT_EQ(r.err.substr(0, line.size()), line) << r.err;
            EXPECT_FALSE(fs::exists(work.path() / "o"));
            EXPECT_FALSE(fs::exists(work.path() / "x"));
        }
    }
}

// Each mode's help, from the program: status 0, on standard output, and
// never the option library's own words.
TEST_F(Command, ModeHelpExitsZero) {
    const TempDir work;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--rebuild", "--help"},
                                               {"--rebuild", "x", "--help"},
                                               {"--rebuild", "x", "--disc", "d", "-h"},
                                               {"--compress", "--help"},
                                               {"--decompress", "f", "--help"}}) {
        SCOPED_TRACE(args.front() + " " + args.back());
        const Result r = extract(args, work.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("Usage: veltharion-extract " + args.front() + " ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Exit status:"), std::string::npos);
        EXPECT_EQ(r.out.find("This should be caught"), std::string::npos);
    }
    const Result patch = extract({"--patch", "fix.vcdiff"}, work.path());
    EXPECT_EQ(patch.status, 2);
    EXPECT_EQ(patch.err.rfind("veltharion-extract: --patch needs --rebuild\nUsage: "
                              "veltharion-extract --rebuild DIR",
                              0),
              0u)
        << patch.err;
    EXPECT_TRUE(files_in(work.path()).empty());
}

} // namespace
