// Outputs decided against the inputs, as users name them: --rebuild and the
// stream commands never replace or change an input, whatever the output's
// name (a cue sheet, another track, links to the disc, /proc/self/fd/N,
// /dev/stdout into the input); standard output, /dev/fd/N and pipes are
// written in order in place; a refusal, or any failed check, writes
// nothing. Every case runs in a folder of its own copies of the inputs, and
// their bytes are compared before and after.
#include "child_process.h"
#include "sample_disc.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sd = veltharion::sample_disc;
using veltharion::test::read_file;
using veltharion::test::TempDir;

using Result = veltharion::test::Finished;

// `command` run by /bin/sh in `work`, the program as $X.
Result shell(const std::string& command, const fs::path& work) {
    veltharion::test::ChildSpec job;
    job.program = "/bin/sh";
    job.args = {"-c", command};
    job.env = {{"X", VELTHARION_EXTRACT}};
    job.cwd = work.string();
    const veltharion::test::ChildResult child = veltharion::test::run_child(job);
    return veltharion::test::finished(child);
}

void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every file under `folder` by its relative path, with its bytes; links
// are read through.
std::map<std::string, std::string> files_under(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
        }
    }
    return files;
}

// The inputs every case gets: the sample disc as a folder, an ISO image, a
// raw image with its sheet, a sheet of two files (the second an audio
// track), edited pictures, a text file.
class Outputs : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        inputs_ = std::make_unique<TempDir>();
        const fs::path at = inputs_->path();
        const sd::BuiltDisc built = sd::build(sd::standard_disc());
        sd::write_files(built, at / "disc");
        ASSERT_EQ(
            std::system((std::string(XORRISO) + " -as mkisofs -o '" + (at / "sample.iso").string() +
                         "' '" + (at / "disc").string() + "' >/dev/null 2>&1")
                            .c_str()),
            0);
        ASSERT_EQ(std::system((std::string(MAKE_RAW_IMAGE) + " '" + (at / "sample.iso").string() +
                               "' '" + (at / "sample.bin").string() + "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        put(at / "track02.bin", std::string(2352 * 75, '\x11'));
        put(at / "two.cue", "FILE \"sample.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                            "    INDEX 01 00:00:00\nFILE \"track02.bin\" BINARY\n"
                            "  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
        put(at / "text", read_file(at / "disc" / "STAFFA.DAT").substr(0, 30'000));
        // One screen edited: a band of rows painted white.
        ASSERT_EQ(shell("\"$X\" --disc disc --out pics --quiet", at).status, 0);
        fs::create_directory(at / "edit");
        std::string screen = read_file(at / "pics" / "STAFFB_D1.BMP");
        std::fill(screen.begin() + 54 + 20'000, screen.begin() + 54 + 30'000, '\xFF');
        put(at / "edit" / "STAFFB_D1.BMP", screen);
        // A picture that is refused: cut short.
        fs::create_directory(at / "bad");
        put(at / "bad" / "STAFFB_D1.BMP", screen.substr(0, 1000));
        fs::remove_all(at / "pics");
        inputs_before_ = files_under(at);

        // What the outputs must hold, written to plain files.
        expected_ = std::make_unique<TempDir>();
        copy_inputs(expected_->path());
        const fs::path e = expected_->path();
        ASSERT_EQ(shell("\"$X\" --rebuild edit --disc sample.iso -o ref.iso && "
                        "\"$X\" --rebuild edit --disc sample.bin --patch ref.vcdiff && "
                        "\"$X\" --compress text -o ref.prs",
                        e)
                      .status,
                  0);
        image_ = read_file(e / "ref.iso");
        patch_ = read_file(e / "ref.vcdiff");
        stream_ = read_file(e / "ref.prs");
        ASSERT_EQ(image_.size(), read_file(at / "sample.iso").size());
        ASSERT_NE(image_, read_file(at / "sample.iso"));
        ASSERT_FALSE(stream_.empty());
    }

    static void TearDownTestSuite() {
        inputs_.reset();
        expected_.reset();
    }

    static void copy_inputs(const fs::path& to) {
        fs::copy(inputs_->path(), to, fs::copy_options::recursive);
    }

    static inline std::unique_ptr<TempDir> inputs_;
    static inline std::unique_ptr<TempDir> expected_;
    static inline std::map<std::string, std::string> inputs_before_;
    static inline std::string image_;
    static inline std::string patch_;
    static inline std::string stream_;
};

struct Case {
    const char* what;
    std::string command;
    int status;
    std::vector<std::string> said; // in standard error
    // What the case's folder must hold afterwards (beside the inputs).
    std::function<void(const fs::path& work, const Result& r)> check;
};

void run_cases(const std::vector<Case>& cases,
               const std::map<std::string, std::string>& inputs_before,
               const std::function<void(const fs::path&)>& copy_inputs) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.command);
        const TempDir work;
        copy_inputs(work.path());
        const Result r = shell(c.command, work.path());
        EXPECT_EQ(r.status, c.status) << r.out.substr(0, 200) << r.err;
        for (const std::string& s : c.said) {
            EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
        }
        // No input changed, whatever the output was named.
        const std::map<std::string, std::string> after = files_under(work.path());
        for (const auto& [name, bytes] : inputs_before) {
            const auto found = after.find(name);
            ASSERT_NE(found, after.end()) << name << " is gone";
            EXPECT_TRUE(found->second == bytes) << name << " changed";
        }
        if (c.check) {
            c.check(work.path(), r);
        }
    }
}

// A case's check: nothing printed, and none of `names` made.
std::function<void(const fs::path&, const Result&)> nothing_new(std::vector<std::string> names) {
    return [names](const fs::path& work, const Result& r) {
        EXPECT_EQ(r.out, "");
        for (const std::string& n : names) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(work / n))) << n;
        }
    };
}

// A case's check: the file `name` holds `bytes`.
std::function<void(const fs::path&, const Result&)> holds(std::string name, std::string bytes) {
    return [name, bytes](const fs::path& work, const Result&) {
        EXPECT_TRUE(read_file(work / name) == bytes) << name;
    };
}

// Names that lead onto an input are refused before anything is written,
// naming the file and what to do instead.
TEST_F(Outputs, NamesOfTheImageAreRefused) {
    const std::vector<Case> cases = {
        {"the image itself",
         "\"$X\" --rebuild edit --disc sample.iso -o sample.iso",
         1,
         {"sample.iso: is the input sample.iso; give a new file"},
         nullptr},
        {"the image its sheet names",
         "\"$X\" --rebuild edit --disc sample.cue -o sample.bin",
         1,
         {"sample.bin: is the input sample.bin; give a new file"},
         nullptr},
        {"the sheet beside the image",
         "\"$X\" --rebuild edit --disc sample.cue -o sample.cue",
         1,
         {"sample.bin: is the input sample.bin"},
         nullptr},
        {"another track of the sheet",
         "\"$X\" --rebuild edit --disc two.cue -o track02.bin",
         1,
         {"track02.bin: is the input track02.bin"},
         nullptr},
        {"a sheet beside it that is the input sheet",
         "\"$X\" --rebuild edit --disc two.cue -o two.bin",
         1,
         {"two.cue: is the input two.cue"},
         nothing_new({"two.bin"})},
        {"a link to the image",
         "ln -s sample.iso alias.iso && "
         "\"$X\" --rebuild edit --disc sample.iso -o alias.iso",
         1,
         {"alias.iso: is the input sample.iso"},
         nullptr},
        {"a hard link of the image",
         "ln sample.iso hard.iso && "
         "\"$X\" --rebuild edit --disc sample.iso -o hard.iso",
         1,
         {"hard.iso: is the input sample.iso"},
         nullptr},
        {"the descriptor the image gets",
         // Nothing else open: the image gets 3.
         "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; "
         "for n in 3 4 5 6; do \"$X\" --rebuild edit --disc sample.iso -o /proc/self/fd/$n; "
         "echo \"rc=$?\"; done",
         0,
         {"/proc/self/fd/3: is the input sample.iso"},
         [](const fs::path&, const Result& r) { EXPECT_EQ(r.out, "rc=1\nrc=1\nrc=1\nrc=1\n"); }},
        {"standard output appended to the image",
         "\"$X\" --rebuild edit --disc sample.iso -o /dev/stdout >> sample.iso",
         1,
         {"/dev/stdout: is the input sample.iso"},
         nullptr},
    };
    run_cases(cases, inputs_before_, copy_inputs);
}

TEST_F(Outputs, FoldersOntoTheDiscAreRefused) {
    const std::vector<Case> cases = {
        {"a folder of links to the disc's files",
         "cp -rs \"$PWD/disc\" out && \"$X\" --rebuild edit --disc disc -o out",
         1,
         // Every file the runs read goes into the folder: the first is refused.
         {"out/STAFFA.DAT: is the input disc/STAFFA.DAT; give --out a folder of files of its own"},
         [](const fs::path& work, const Result&) {
             EXPECT_TRUE(fs::is_symlink(work / "out" / "STAFFB.DAT"));
         }},
        {"a link to the disc folder",
         "ln -s disc alias && \"$X\" --rebuild edit --disc disc -o alias",
         1,
         {"--out alias: lies in the input folder disc; give a folder outside it"},
         nullptr},
        {"a folder in the disc folder",
         "\"$X\" --rebuild edit --disc disc -o disc/new",
         1,
         {"--out disc/new: lies in the input folder disc"},
         nothing_new({"disc/new"})},
    };
    run_cases(cases, inputs_before_, copy_inputs);
}

TEST_F(Outputs, OtherInputsAreRefused) {
    const std::vector<Case> cases = {
        {"an edited picture",
         "\"$X\" --rebuild edit --disc sample.iso -o edit/STAFFB_D1.BMP",
         1,
         {"edit/STAFFB_D1.BMP: is the input edit/STAFFB_D1.BMP"},
         nullptr},
        {"a stream command's own input",
         "\"$X\" --compress text -o text",
         1,
         {"--out text: is the input text; give a new file"},
         nullptr},
        {"standard input appended to",
         "\"$X\" --compress - -o - < text >> text",
         1,
         {"--out -: is the input standard input"},
         nullptr},
        {"a cue sheet for an image without one",
         "\"$X\" --rebuild edit --disc sample.iso -o new.cue",
         1,
         {"--out new.cue: names a cue sheet", "give the image's name (new.iso)"},
         nothing_new({"new.cue", "new.bin"})},
    };
    run_cases(cases, inputs_before_, copy_inputs);
}

// What is written, and where: the image and its sheet as two files, every
// file named in the output lines, --no-clobber for each.
TEST_F(Outputs, ImageAndSheetAreTwoFilesEachNamed) {
    const std::vector<Case> cases = {
        {"--out NAME.cue",
         "\"$X\" --rebuild edit --disc sample.cue -o new.cue",
         0,
         {},
         [](const fs::path& work, const Result& r) {
             EXPECT_EQ(r.out, "rebuilt > new.bin (5 sectors rewritten)\nrebuilt > new.cue\n");
             EXPECT_EQ(read_file(work / "new.cue").substr(0, 22), "FILE \"new.bin\" BINARY\n");
             EXPECT_EQ(read_file(work / "new.bin").size(), read_file(work / "sample.bin").size());
         }},
        {"a sheet of someone's beside --out NAME.bin",
         "echo mine > new.cue && \"$X\" --rebuild edit --disc sample.cue -o new.bin",
         0,
         {},
         [](const fs::path& work, const Result& r) {
             EXPECT_EQ(r.out, "rebuilt > new.bin (5 sectors rewritten)\nrebuilt > new.cue\n");
             EXPECT_NE(read_file(work / "new.cue"), "mine\n");
         }},
        {"the same with --no-clobber",
         "echo mine > new.cue && \"$X\" --rebuild edit --disc sample.cue -o new.bin -n",
         0,
         {},
         [](const fs::path& work, const Result& r) {
             EXPECT_EQ(r.out, "rebuilt > new.bin (5 sectors rewritten)\n"
                              "kept > new.cue (already there, not replaced)\n");
             EXPECT_EQ(read_file(work / "new.cue"), "mine\n");
         }},
        {"--no-clobber on a folder",
         "mkdir out && echo mine > out/STAFFB.DAT && "
         "\"$X\" --rebuild edit --disc disc -o out --no-clobber",
         0,
         {},
         [](const fs::path& work, const Result& r) {
             // The other files the runs read are copied beside it.
             EXPECT_NE(r.out.find("kept > out/STAFFB.DAT (already there, not replaced)\n"),
                       std::string::npos)
                 << r.out;
             EXPECT_NE(r.out.find("copied > out/STAFFA.DAT\n"), std::string::npos) << r.out;
             EXPECT_EQ(r.out.find("rebuilt >"), std::string::npos) << r.out;
             EXPECT_EQ(read_file(work / "out" / "STAFFB.DAT"), "mine\n");
         }},
        {"the two-file sheet's image beside it",
         "\"$X\" --rebuild edit --disc two.cue -o new.cue",
         0,
         {},
         [](const fs::path& work, const Result&) {
             EXPECT_NE(read_file(work / "new.cue").find("FILE \"track02.bin\""), std::string::npos);
         }},
    };
    run_cases(cases, inputs_before_, copy_inputs);
}

// Streams are written in order in place, never replaced by a rename; every
// check finishes before the first byte goes out.
TEST_F(Outputs, RebuildStreamsAreWrittenInOrderInPlace) {
    const std::string image = image_;
    const std::string patch = patch_;
    const std::vector<Case> cases = {
        {"-o - into a file",
         "\"$X\" --rebuild edit --disc sample.iso -o - > piped.iso",
         0,
         {"rebuilt > - (5 sectors rewritten)"},
         holds("piped.iso", image)},
        {"into a pipe",
         "\"$X\" --rebuild edit --disc sample.iso -o /dev/stdout | cat > piped.iso",
         0,
         {},
         holds("piped.iso", image)},
        {"appended to an archive",
         "printf old > archive && \"$X\" --rebuild edit --disc sample.iso -o /dev/stdout >> "
         "archive",
         0,
         {},
         holds("archive", "old" + image)},
        {"between the lines of a script",
         "{ echo header; \"$X\" --rebuild edit --disc sample.iso -o /dev/stdout; echo footer; } "
         "> log",
         0,
         {},
         holds("log", "header\n" + image + "footer\n")},
        {"a patch to standard output",
         "\"$X\" --rebuild edit --disc sample.bin --patch - > piped.vcdiff",
         0,
         {},
         holds("piped.vcdiff", patch)},
    };
    run_cases(cases, inputs_before_, copy_inputs);
}

TEST_F(Outputs, StreamCommandsWriteStreamsInPlace) {
    const std::string stream = stream_;
    const std::vector<Case> cases = {
        {"a descriptor by its name",
         "printf pre > s.prs && \"$X\" --compress text -o /dev/fd/5 5>> s.prs",
         0,
         {},
         holds("s.prs", "pre" + stream)},
        {"a named pipe",
         "mkfifo fifo && { cat fifo > got & \"$X\" --compress text -o fifo; wait; }",
         0,
         {},
         holds("got", stream)},
        {"- in and out",
         "\"$X\" --compress - -o - < text > s.prs && "
         "\"$X\" --decompress - -o - < s.prs > back",
         0,
         {},
         [stream](const fs::path& work, const Result&) {
             EXPECT_TRUE(read_file(work / "s.prs") == stream);
             EXPECT_TRUE(read_file(work / "back") == read_file(work / "text"));
         }},
    };
    run_cases(cases, inputs_before_, copy_inputs);
}

// Every check finishes before the first byte goes out.
TEST_F(Outputs, FailedChecksWriteNothingToAStream) {
    const std::vector<Case> cases = {
        {"a refused picture",
         "\"$X\" --rebuild bad --disc sample.iso -o - > piped.iso",
         1,
         {"STAFFB_D1.BMP"},
         holds("piped.iso", "")},
        {"a length no stream has",
         "\"$X\" --compress text --fit 5 -o - > s.prs",
         1,
         {"no stream of exactly 5 bytes"},
         holds("s.prs", "")},
        {"no stream there",
         "\"$X\" --decompress sample.cue -o - > back",
         1,
         {"no stream at offset 0"},
         holds("back", "")},
    };
    run_cases(cases, inputs_before_, copy_inputs);
}

} // namespace
