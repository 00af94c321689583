// The file layer's reads: whole files within a limit (a file past it
// refused from its size, a stream at the limit), kinds refused without
// waiting (a FIFO in a file's place), reads by offset and in memory.
#include "host_file.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace veltharion;
using veltharion::test::TempDir;

TEST(HostFile, WholeFilesWithinTheirLimit) {
    TempDir dir;
    dir.write("abc", "abc");
    dir.write("empty", "");
    ::mkfifo((dir / "fifo").c_str(), 0600);
    // Far past the limit, but nothing on the disk: refused from the size.
    const int sparse = ::open((dir / "sparse").c_str(), O_WRONLY | O_CREAT, 0600);
    // The 64-bit operand matters: 3 << 30 is 3,221,225,472, which overflows a 32-bit int.
    // Extending by truncation gives the file that size without writing any data.
    ASSERT_EQ(::ftruncate(sparse, std::int64_t{3} << 30), 0);
    ::close(sparse);
    struct Case {
        std::string path;
        ReadKinds kinds;
        std::uint64_t limit;
        WholeRead outcome;
        std::string bytes;
        // A file refused for its kind has error 0 and the kind in refused; a failed open has the
        // errno and an empty refused. Both stay at their defaults when the outcome is ok or
        // too_large.
        OpenFailure failure;
    };
    // The limit is inclusive: three bytes pass at 3 and fail at 2, and an empty file passes even
    // at 0. /dev/zero appears twice because its kind is refused under regular, while under
    // any_stream it never ends, so the reader itself has to stop once past 100,000 bytes.
    const std::vector<Case> cases = {
        {dir / "abc", ReadKinds::regular, 3, WholeRead::ok, "abc", {}},
        {dir / "abc", ReadKinds::regular, 2, WholeRead::too_large, "", {}},
        {dir / "empty", ReadKinds::regular, 0, WholeRead::ok, "", {}},
        {dir / "sparse", ReadKinds::regular, 1 << 20, WholeRead::too_large, "", {}},
        {dir.path().string(),
         ReadKinds::any_stream,
         10,
         WholeRead::cannot_open,
         "",
         {0, HostKind::folder}},
        {dir / "fifo", ReadKinds::regular, 10, WholeRead::cannot_open, "", {0, HostKind::other}},
        {dir / "absent", ReadKinds::regular, 10, WholeRead::cannot_open, "", {ENOENT, {}}},
        {"/dev/zero", ReadKinds::regular, 10, WholeRead::cannot_open, "", {0, HostKind::other}},
        {"/dev/zero", ReadKinds::any_stream, 100'000, WholeRead::too_large, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::uint8_t> bytes;
        // Fresh for each case, so an error left by an earlier one can't satisfy the checks below.
        OpenFailure failure;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(read_whole_file(c.path, c.kinds, c.limit, bytes, failure), c.outcome);
        // Opening a FIFO for reading normally blocks until a writer comes, and none does here. The
        // bound is checked only after the call returns, so a read that blocks for good hangs the
        // test instead of failing it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        if (c.outcome == WholeRead::ok) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
        }
        EXPECT_EQ(failure.error, c.failure.error);
        EXPECT_EQ(failure.refused, c.failure.refused);
    }
}

TEST(HostFile, ReadsByOffsetAndFacts) {
    TempDir dir;
    const std::string path = dir.write("f", "0123456789");
    OpenFailure failure;
    const std::unique_ptr<HostFile> file = open_host_file(path, ReadKinds::regular, failure);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind(), HostKind::regular);
    EXPECT_EQ(file->size(), 10u);
    const HostFacts facts = host_facts(path);
    EXPECT_EQ(facts.kind, HostKind::regular);
    EXPECT_EQ(facts.size, 10u);
    // Identity taken by path must equal identity taken from the open file, or comparing the two
    // would miss a match.
    EXPECT_EQ(facts.identity, file->identity());
    std::vector<std::uint8_t> four(4);
    // 6 + 4 = 10 ends exactly at the file's size, so the read succeeds.
    EXPECT_TRUE(file->read_at(6, four));
    EXPECT_EQ(std::string(four.begin(), four.end()), "6789");
    EXPECT_FALSE(file->read_at(7, four)) << "past the end";
    // Unlike read_at, which fails unless the whole buffer can be filled, read_from returns the
    // count it got: 10 - 8 = 2.
    EXPECT_EQ(file->read_from(8, four), 2);
    EXPECT_EQ(file->read_from(100, four), 0);
    // Offset plus length would wrap round to 3 here, so a bounds check made by adding them would
    // wrongly pass.
    EXPECT_EQ(file->read_from(UINT64_MAX, four), 0);
    std::vector<std::uint8_t> head(20);
    EXPECT_EQ(file->read_head(head), 10);
    EXPECT_EQ(host_facts(dir / "absent").kind, HostKind::missing);
    EXPECT_EQ(host_facts(dir / "absent").error, ENOENT);
    EXPECT_EQ(host_facts(dir.path().string()).kind, HostKind::folder);

    const std::vector<std::uint8_t> memory = {1, 2, 3};
    MemoryBytes bytes(memory);
    std::vector<std::uint8_t> two(2);
    EXPECT_TRUE(bytes.read_at(1, two));
    EXPECT_EQ(two, (std::vector<std::uint8_t>{2, 3}));
    EXPECT_FALSE(bytes.read_at(2, two));
    // The same wrap in memory: the sum would be 1, inside the three bytes.
    EXPECT_FALSE(bytes.read_at(UINT64_MAX, two));
    EXPECT_EQ(bytes.read_head(head), 3);
}

TEST(HostFile, FoldersMadeOnTheWay) {
    TempDir dir;
    int error = 0;
    EXPECT_TRUE(make_folders(dir / "a/b/c", error));
    EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/c"));
    EXPECT_TRUE(make_folders(dir / "a/b/c", error)) << "there already";
    dir.write("file", "");
    EXPECT_FALSE(make_folders(dir / "file", error));
    // A regular file in the middle of the path gives ENOTDIR; the call before it is checked only
    // for failing, not for its error.
    EXPECT_FALSE(make_folders(dir / "file/below", error));
    EXPECT_EQ(error, ENOTDIR);
}

} // namespace
