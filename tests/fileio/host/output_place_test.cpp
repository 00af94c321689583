// The output decision: an output is compared with the inputs by what it
// would be (device and inode of the file and of every folder on its way),
// so no second name of an input gets through; streams are written in place
// and in order.
#include "output_place.h"
#include "pending_file.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace veltharion;
using veltharion::test::read_file;
using veltharion::test::TempDir;

TEST(OutputPlace, SecondNamesOfAnInputAreRefused) {
    TempDir dir;
    const std::string input = dir.write("in.iso", "image");
    fs::create_directory(dir.path() / "disc");
    dir.write("disc/A.DAT", "disc file");
    fs::create_symlink("in.iso", dir.path() / "link.iso");
    fs::create_symlink("link.iso", dir.path() / "link2.iso");
    fs::create_hard_link(input, dir.path() / "hard.iso");
    fs::create_directory_symlink("disc", dir.path() / "alias");
    OpenFailure failure;
    const std::unique_ptr<HostFile> open = open_host_file(input, ReadKinds::regular, failure);
    ASSERT_TRUE(open);
    InputSet inputs;
    inputs.add(open->identity(), "in.iso");
    inputs.add_folder(dir / "disc");
    inputs.add_file(dir / "disc/A.DAT");
    using Kind = Refusal::Kind;
    struct Case {
        std::string path;
        Kind refused;
        std::string input;
    };
    // Another descriptor of the input, by its name.
    const int again = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string self = "/proc/self/fd/" + std::to_string(again);
    const std::vector<Case> cases = {
        {dir / "new.iso", Kind::none, ""},
        {input, Kind::is_input, "in.iso"},
        {dir / "link2.iso", Kind::is_input, "in.iso"},
        {dir / "hard.iso", Kind::is_input, "in.iso"},
        {self, Kind::is_input, "in.iso"},
        {dir / "disc/B.DAT", Kind::in_input_folder, dir / "disc"},
        {dir / "alias/below/B.DAT", Kind::none, ""}, // no such folder: its writer says so
        {dir / "alias/A.DAT", Kind::is_input, dir / "disc/A.DAT"},
        {"-", Kind::none, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        OutputPlace place;
        Refusal refusal;
        EXPECT_EQ(decide_output(c.path, inputs, place, refusal), c.refused == Kind::none);
        EXPECT_EQ(refusal.kind, c.refused);
        EXPECT_EQ(refusal.input, c.input);
    }
    Refusal refusal;
    EXPECT_FALSE(decide_output_folder(dir / "alias/new/deeper", inputs, refusal));
    EXPECT_EQ(refusal.kind, Kind::in_input_folder);
    EXPECT_EQ(refusal.input, dir / "disc");
    EXPECT_TRUE(decide_output_folder(dir / "out/new", inputs, refusal));
    EXPECT_EQ(read_file(input), "image");
    ::close(again);
}

TEST(OutputPlace, TwoNamesOfOneOutputAreTheSame) {
    TempDir dir;
    dir.write("a.bin", "");
    fs::create_symlink("a.bin", dir.path() / "b.cue");
    const InputSet none;
    OutputPlace a;
    OutputPlace b;
    OutputPlace c;
    Refusal refusal;
    ASSERT_TRUE(decide_output(dir / "a.bin", none, a, refusal));
    ASSERT_TRUE(decide_output(dir / "b.cue", none, b, refusal));
    ASSERT_TRUE(decide_output(dir / "c.cue", none, c, refusal));
    EXPECT_TRUE(a.same_as(b));
    EXPECT_FALSE(a.same_as(c));
    EXPECT_EQ(a.kind(), OutputPlace::Kind::file);
}

// A name of an open descriptor is written through that descriptor, at its
// place (appended where it appends); a pipe in order, never renamed over.
TEST(OutputPlace, StreamsAreWrittenInPlace) {
    TempDir dir;
    dir.write("log", "header\n");
    const int log = ::open((dir / "log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(log, 0);
    for (const std::string& name :
         {"/dev/fd/" + std::to_string(log), "/proc/self/fd/" + std::to_string(log)}) {
        PendingFile file(name);
        ASSERT_TRUE(file.is_open()) << name;
        EXPECT_TRUE(file.is_stream());
        ASSERT_TRUE(file.write("body\n", 5));
        ASSERT_TRUE(file.commit());
    }
    ASSERT_EQ(::write(log, "footer\n", 7), 7);
    ::close(log);
    EXPECT_EQ(read_file(dir.path() / "log"), "header\nbody\nbody\nfooter\n");
    // The descriptor stays the caller's: still open after the file went.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    {
        PendingFile file("/dev/fd/" + std::to_string(pipe_fds[1]));
        ASSERT_TRUE(file.write("through", 7));
        EXPECT_EQ(file.commit_new(), PendingFile::Outcome::committed);
    }
    ASSERT_EQ(::write(pipe_fds[1], "!", 1), 1);
    ::close(pipe_fds[1]);
    char got[16] = {};
    EXPECT_EQ(::read(pipe_fds[0], got, sizeof got), 8);
    ::close(pipe_fds[0]);
    EXPECT_EQ(std::string(got), "through!");
    EXPECT_EQ(fs::directory_iterator(dir.path())->path().filename(), "log") << "no other file";
}

} // namespace
