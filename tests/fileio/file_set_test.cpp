// The page's disc host: a set of files in memory must open and read as the
// same files do in a folder of the host, refusals word for word; and which
// of several files is the disc.
#include "disc.h"
#include "disc_image.h"
#include "file_set.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace veltharion;
using veltharion::test::read_file;
using veltharion::test::TempDir;

// Files in memory, by index; reads counted, and failing when told to.
class MemoryFiles final : public FileSetReader {
  public:
    // Position here is the file's index in the set, so the tests add bytes and entries in the same
    // order.
    std::vector<std::string> bytes;
    bool fail = false;
    // Counts calls, failed ones included, so zero proves that the reader was not asked at all.
    int reads = 0;
    bool read(std::size_t index, std::uint64_t offset, std::span<std::uint8_t> dst) override {
        ++reads;
        // A read is all or nothing: 100 bytes at offset 4950 of a 5000-byte file end at 5050 and
        // are refused whole. The at() call also throws on an index outside the set before the
        // unchecked access below.
        if (fail || offset + dst.size() > bytes.at(index).size()) {
            return false;
        }
        std::memcpy(dst.data(), bytes[index].data() + offset, dst.size());
        return true;
    }
};

void write_file(const fs::path& path, const std::string& bytes) {
    // Binary mode keeps newline bytes from being translated on hosts that do so, which would make
    // the folder's copy differ from the one in memory. The stream is a temporary, so the file is
    // closed when the statement ends and can be read by the next step.
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Goes through the shell, so callers put paths in single quotes to survive spaces. Output is
// dropped, and the callers test the status only against 0.
int run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Runs in `folder`, back where it was at the end.
class InFolder {
  public:
    // The old folder has to be saved in the initialiser, before the body changes it. The working
    // folder belongs to the whole process, so relative paths everywhere are affected while this
    // object lives.
    explicit InFolder(const fs::path& folder) : before_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~InFolder() { fs::current_path(before_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

  private:
    fs::path before_;
};

// What a disc gives for the names the runs and the tests ask.
std::string reads_of(DiscSource& disc) {
    std::string out;
    for (const char* name : {"STAFFA.DAT", "TITLE.PRG", "lower.dat", "LOWER.DAT", "MISSING.DAT"}) {
        std::vector<std::uint8_t> dst(6000);
        // Asks for more than is left in each source file: from offset 1000, 4000 bytes remain of
        // STAFFA.DAT, 5221 of TITLE.PRG and 1500 of lower.dat. That covers both a start inside a
        // file and a stop at its end.
        const DiscRead got = disc.read(name, dst.data(), 6000, 1000);
        out += std::string(name) + " " + std::to_string(static_cast<int>(got.status)) + " " +
               std::to_string(got.count) + " " + disc.describe(name) + " " +
               std::string(dst.begin(), dst.begin() + got.count) + "\n";
    }
    return out;
}

class FileSetDisc : public ::testing::Test {
  protected:
    // Runs once for the suite, as building the images needs two external programs. The tests share
    // the results and must not alter them; each works in subfolders or in memory of its own.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        const fs::path disc = dir_->path() / "disc";
        fs::create_directories(disc);
        // With a fixed seed, and a map that iterates in key order, the files get the same contents
        // on every run.
        unsigned seed = 7;
        for (const auto& [name, size] : std::map<std::string, std::size_t>{
                 {"STAFFA.DAT", 5000}, {"TITLE.PRG", 3 * 2048 + 77}, {"lower.dat", 2500}}) {
            std::string bytes(size, '\0');
            for (char& c : bytes) {
                seed = seed * 1103515245u + 12345u;
                // Takes bits 16 to 23, since the low bits of such a generator repeat after short
                // periods. With a 32-bit unsigned, seed 7 becomes 3429651764 and the first byte is
                // 108. The multiplication wraps, which is defined for unsigned types.
                c = static_cast<char>(seed >> 16);
            }
            files_[name] = bytes;
            write_file(disc / name, bytes);
        }
        const std::string iso = (dir_->path() / "sample.iso").string();
        ASSERT_EQ(
            run(std::string(XORRISO) + " -as mkisofs -o '" + iso + "' '" + disc.string() + "'"), 0);
        ASSERT_EQ(run(std::string(MAKE_RAW_IMAGE) + " '" + iso + "' '" +
                      (dir_->path() / "sample.bin").string() + "'"),
                  0);
        // Reading the images back lets the folder and the set in memory serve identical bytes.
        files_["sample.iso"] = read_file(dir_->path() / "sample.iso");
        files_["sample.bin"] = read_file(dir_->path() / "sample.bin");
        files_["sample.cue"] = read_file(dir_->path() / "sample.cue");
        files_["SAMPLE.BIN"] = files_["sample.bin"];
        files_["lost.cue"] = "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE1/2352\n";
        files_["broken.cue"] = "FILE \"sample.bin\" BINARY\n";
        files_["disc.toc"] = "CD_ROM\nTRACK MODE1\nDATAFILE \"sample.bin\"\n";
        files_["notes.txt"] = "nothing here\n";
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::unique_ptr<TempDir> dir_;
    static std::map<std::string, std::string> files_;
};

std::unique_ptr<TempDir> FileSetDisc::dir_;
std::map<std::string, std::string> FileSetDisc::files_;

TEST_F(FileSetDisc, OpensAndReadsAsTheSameFilesInAFolder) {
    const std::vector<std::vector<std::string>> cases = {
        {"sample.iso"},
        {"sample.bin"},
        {"sample.cue", "sample.bin"},
        {"sample.bin", "sample.cue"}, // the sheet is found whatever the order
        {"sample.cue", "SAMPLE.BIN"}, // the image in another case
        {"lost.cue"},                 // naming an image that is not there
        {"broken.cue", "sample.bin"}, // no TRACK
        {"disc.toc", "sample.bin"},   // refused
        {"notes.txt"},                // no image
        {"STAFFA.DAT", "TITLE.PRG", "lower.dat"},
        {"lower.dat", "notes.txt"},
    };
    int n = 0;
    int opened = 0;
    for (const std::vector<std::string>& names : cases) {
        SCOPED_TRACE(names.front() + " and " + std::to_string(names.size() - 1) + " more");
        // Numbered folders hold one case's files each, so an image left by another case cannot be
        // found by mistake.
        const fs::path folder = dir_->path() / ("case" + std::to_string(n++));
        fs::create_directories(folder);
        MemoryFiles memory;
        std::vector<FileSetEntry> entries;
        for (const std::string& name : names) {
            write_file(folder / name, files_.at(name));
            memory.bytes.push_back(files_.at(name));
            entries.push_back({name, files_.at(name).size()});
        }
        FileSet set(entries, memory, ".");
        const std::string path = disc_path_of_set(set);
        // The path chosen from the set is relative, so the host side finds it only from inside
        // this folder. It also keeps absolute folder names out of the host's messages, which are
        // compared word for word below.
        const InFolder here(folder);
        std::string host_error;
        std::string set_error;
        DiscKind host_kind;
        DiscKind set_kind;
        const std::unique_ptr<DiscSource> host = open_disc(path, host_error, host_kind);
        const std::unique_ptr<DiscSource> page = open_disc(set, path, set_error, set_kind);
        EXPECT_EQ(set_error, host_error);
        // Must stop the test on a difference, because both pointers are dereferenced below after
        // only host is checked.
        ASSERT_EQ(page == nullptr, host == nullptr);
        EXPECT_EQ(set_kind.token, host_kind.token);
        EXPECT_EQ(set_kind.description, host_kind.description);
        EXPECT_EQ(set_kind.cue_sheet, host_kind.cue_sheet);
        if (host) {
            ++opened;
            EXPECT_EQ(reads_of(*page), reads_of(*host));
        } else {
            // Two empty messages would pass the equality check above, so a refusal must also give
            // a reason.
            EXPECT_NE(set_error, "");
        }
    }
    // Five image cases and two plain-file cases open, four are refused. Without this count the
    // test would still pass if both sides refused everything.
    EXPECT_EQ(opened, 7);
}

TEST_F(FileSetDisc, TheDiscAmongSeveralFiles) {
    MemoryFiles memory;
    // Refills the shared memory for each list so that indexes match the new entries. The set
    // itself ends with the call, and only the path leaves it.
    const auto path_of_set = [&](const std::vector<std::string>& names) {
        std::vector<FileSetEntry> entries;
        memory.bytes.clear();
        for (const std::string& name : names) {
            memory.bytes.push_back(files_.at(name));
            entries.push_back({name, files_.at(name).size()});
        }
        FileSet set(entries, memory);
        return disc_path_of_set(set);
    };
    // A single file is chosen even when it is no disc; refusing it is left to open_disc.
    EXPECT_EQ(path_of_set({"notes.txt"}), "notes.txt");
    EXPECT_EQ(path_of_set({"sample.bin", "sample.cue"}), "sample.cue");
    EXPECT_EQ(path_of_set({"sample.bin", "disc.toc"}), "disc.toc");
    // Several files without a sheet are taken together as a folder, written as a dot.
    EXPECT_EQ(path_of_set({"STAFFA.DAT", "TITLE.PRG"}), ".");
    // Only a file small enough to be a sheet is read for it.
    memory.reads = 0;
    EXPECT_EQ(path_of_set({"sample.iso", "sample.bin"}), ".");
    EXPECT_EQ(memory.reads, 0);
}

TEST_F(FileSetDisc, AFailedReadIsAReadError) {
    MemoryFiles memory;
    memory.bytes = {files_.at("STAFFA.DAT")};
    FileSet set({{"STAFFA.DAT", files_.at("STAFFA.DAT").size()}}, memory);
    std::string why;
    const std::unique_ptr<DiscSource> disc = set.open_folder(".", why);
    ASSERT_TRUE(disc);
    std::vector<std::uint8_t> dst(100);
    // Set only after the folder has opened, so the failure falls on reading the file's data.
    memory.fail = true;
    EXPECT_EQ(disc->read("STAFFA.DAT", dst.data(), 100, 0).status, DiscStatus::read_error);
    // Past the end nothing is read at all; the messages name it alone.
    EXPECT_EQ(disc->read("STAFFA.DAT", dst.data(), 100, 5000).status, DiscStatus::ok);
    EXPECT_EQ(disc->describe("staffa.dat"), "STAFFA.DAT");
    // The reader is still failing here, so this answer shows that an unknown name is settled
    // before any data is read.
    EXPECT_EQ(disc->read("STAFFB.DAT", dst.data(), 100, 0).status, DiscStatus::not_found);
}

} // namespace
