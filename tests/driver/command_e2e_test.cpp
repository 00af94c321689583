// The program given arguments, run as a script runs it, on the sample disc:
// as a folder (names as written, in lower case, with ";1") and as disc
// images made from it at test time (ISO 9660 by xorriso, raw 2,352-byte
// sectors with a cue sheet by make_raw_image). Every form must give the
// folder's bitmaps byte for byte; PNG output must show the same pixels to
// Pillow; the --list --json report must parse and agree with the files
// written; usage errors exit 2.
#include "child_process.h"
#include "disc_image.h"
#include "iconv_text.h"
#include "prs_encode.h"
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

#include <sys/resource.h>

// GTEST_SKIP only leaves the function it is written in.
#define SKIP_WITHOUT_IMAGES()                                                                      \
    if (!veltharion::disc_images_supported())                                                      \
    GTEST_SKIP() << "built without disc-image support"

namespace {

namespace fs = std::filesystem;
namespace sd = veltharion::sample_disc;
using veltharion::test::read_file;
using veltharion::test::shift_jis;
using veltharion::test::TempDir;

// ---- Running the program

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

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
    for (const std::string& e : env) {
        const std::size_t eq = e.find('=');
        job.env.emplace_back(e.substr(0, eq), e.substr(eq + 1));
    }
    const veltharion::test::ChildResult child = veltharion::test::run_child(job);
    Result r;
    r.status = child.exit_code >= 0 ? child.exit_code : 128 + child.signal;
    r.out = child.out;
    r.err = child.err;
    return r;
}

int shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string shell_quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// A Python checker's verdict: its output, empty when all is well.
std::string python(const std::string& script, const std::vector<std::string>& args) {
    std::string command = std::string("/usr/bin/python3 ") + VELTHARION_TEST_SCRIPTS + "/" + script;
    for (const std::string& a : args) {
        command += ' '; // appended apart: g++ 12 -O3 warns falsely on " " + a temporary
        command += shell_quoted(a);
    }
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "cannot run " + script;
    }
    std::string report;
    char buffer[512];
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        report.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    if (status != 0 && report.empty()) {
        report = script + " failed";
    }
    return report;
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
        if (!veltharion::disc_images_supported()) {
            return;
        }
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
        SKIP_WITHOUT_IMAGES();
    }
    const TempDir work;
    // The output folder is made, parents and all.
    const fs::path out = work.path() / "pictures" / "new";
    const Result r = extract({"--disc", path(GetParam().path), "--out", out.string()}, work.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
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
    [](const auto& info) { return std::string(info.param.name); });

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
        SKIP_WITHOUT_IMAGES();
    }
    const TempDir work;
    const fs::path out = work.path() / "png";
    const Result r = extract(
        {"--disc", path(GetParam().path), "--out", out.string(), "--format", "png"}, work.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, done_lines(out, ".png"));
    EXPECT_EQ(python("check_png.py", {path("bmp"), out.string()}), "");
}

INSTANTIATE_TEST_SUITE_P(Sample, PngForms,
                         ::testing::Values(DiscForm{"folder", "disc", false},
                                           DiscForm{"iso", "sample.iso", true},
                                           DiscForm{"cue_mode1", "mode1/sample.cue", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The report

TEST_F(Command, JsonReportParsesAndMatchesTheFilesWritten) {
    SKIP_WITHOUT_IMAGES();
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
    SKIP_WITHOUT_IMAGES();
    const TempDir work;
    const std::string broken = path("broken.iso");
    const Result r = extract({"--disc", broken, "--list", "--json"}, work.path());
    EXPECT_EQ(r.status, 255);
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
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find(shift_jis("このファイルは非対応です。> ") +
                         (disc.path() / "STAFFA.PRG").string() + "\n"),
              std::string::npos)
        << r.out;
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

// ---- Messages, --no-clobber, --quiet

struct Encoding {
    const char* name;
    std::vector<std::string> args;
    bool utf8;
};

class Encodings : public Command, public ::testing::WithParamInterface<Encoding> {};

// The file that is missing from the image is named inside it, in the
// encoding asked for; the title run goes on.
TEST_P(Encodings, MessagesNameTheFileInTheImage) {
    SKIP_WITHOUT_IMAGES();
    const TempDir work;
    const std::string broken = path("broken.iso");
    std::vector<std::string> args = {"--disc", broken, "--out", "o"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const Result r = extract(args, work.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "");
    const std::string text = "ファイルが見つかりません。";
    const std::string line =
        "Error!  " + (GetParam().utf8 ? text : shift_jis(text)) + "> " + broken + " (STAFFC.PRG)\n";
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - std::string("done > o/TITLE.BMP\n").size()),
              "done > o/TITLE.BMP\n");
}

INSTANTIATE_TEST_SUITE_P(Messages, Encodings,
                         ::testing::Values(Encoding{"shift_jis_by_default", {}, false},
                                           Encoding{
                                               "shift_jis", {"--encoding", "shift_jis"}, false},
                                           Encoding{"utf8", {"--encoding", "utf-8"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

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
    EXPECT_EQ(r.err, "");
    std::string want = done_lines("o");
    for (const std::string name : {"STAFFA_D2.BMP", "TITLE.BMP"}) {
        const std::string done = "done > o/" + name + "\n";
        want.replace(want.find(done), done.size(),
                     "kept > o/" + name + " (already there, not replaced)\n");
    }
    EXPECT_EQ(r.out, want);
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
    EXPECT_EQ(failed.status, 255);
    EXPECT_EQ(failed.out, "Error!  " + shift_jis("ファイルが見つかりません。") + "> " +
                              (fs::path(path("disc_broken")) / "STAFFC.PRG").string() + "\n");
}

// ---- What the command cannot do

TEST_F(Command, UsageErrorsExitTwoAndTouchNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"--json"},
        {"--list", "--json"},
        {"--disc", path("disc"), "--json"},
        {"--bogus"},
        {"--format", "gif"},
        {"--encoding", "latin-1"},
        {"--disc"},
        {"--disc", path("disc"), "--list", "--no-clobber"},
        {"--disc", path("disc"), "--list", "--quiet"},
        {"--quiet"},
        {"--list=yes"},
        {"stray"},
    };
    for (const std::vector<std::string>& args : cases) {
        const TempDir work;
        const Result r = extract(args, work.path(), "Q\n", {"VELTHARION_DRIVE_Q=" + path("disc")});
        EXPECT_EQ(r.status, 2) << args.front();
        EXPECT_EQ(r.out, "") << args.front();
        EXPECT_EQ(r.err.rfind("veltharion-extract: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Usage: veltharion-extract [OPTIONS]\n"), std::string::npos) << r.err;
        EXPECT_TRUE(files_in(work.path()).empty()) << args.front();
    }
}

TEST_F(Command, HelpAndVersionExitZero) {
    const TempDir work;
    const Result help = extract({"--help"}, work.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: veltharion-extract [OPTIONS]\n", 0), 0u);
    EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const Result version = extract({"--version"}, work.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("GPL-3.0-or-later"), std::string::npos);
}

// A disc or an output folder that cannot be used ends the program before
// any run, with the reason on standard error and status 255.
TEST_F(Command, UnusableDiscOrOutputFolderFails) {
    const TempDir work;
    const std::string junk = work.write("junk.iso", std::string(5000, 'x'));
    const std::string file = work.write("a_file", "x");
    struct Case {
        std::vector<std::string> args;
        std::string names; // the error names this
    };
    const std::vector<Case> cases = {
        {{"--disc", (work.path() / "missing").string(), "--out", "o"}, "missing"},
        {{"--disc", junk, "--out", "o"}, junk},
        {{"--disc", path("disc"), "--out", file}, "--out " + file},
        {{"--disc", path("disc"), "--out", file + "/below"}, "--out " + file + "/below"},
    };
    for (const Case& c : cases) {
        const Result r = extract(c.args, work.path());
        EXPECT_EQ(r.status, 255) << c.names;
        EXPECT_EQ(r.out, "") << c.names;
        EXPECT_EQ(r.err.rfind("veltharion-extract: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(work.path() / "o")) << c.names;
    }
}

} // namespace
