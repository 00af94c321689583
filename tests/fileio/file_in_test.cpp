// file_in: its results table, the two reported failures, and the disc source.
#include "disc.h"
#include "env_guard.h"
#include "fileio.h"
#include "iconv_text.h"
#include "status.h"
#include "stdout_capture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using veltharion::test::EnvGuard;
using veltharion::test::shift_jis;
using veltharion::test::StdoutCapture;
using veltharion::test::TempDir;

constexpr std::uint8_t canary = 0xEE;
constexpr std::uint32_t run_buffer = 500'000;

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251 + 1) & 0xFF);
    }
    return bytes;
}

// A disc folder on drive Q holding the files the cases read.
class FileIn : public ::testing::Test {
  protected:
    FileIn() : drive_("VELTHARION_DRIVE_Q", disc_.path().string().c_str()) {
        disc_.write("STAFFA.DAT", thousand_);
        disc_.write("EMPTY.DAT", "");
        disc_.write("title.prg;1", thousand_);
        std::filesystem::create_directory(disc_ / "STAFFB.DAT");
    }

    const std::string thousand_ = pattern(1000);
    TempDir disc_;
    EnvGuard drive_;
};

struct ReadCase {
    const char* path;
    std::uint8_t partial;
    std::uint32_t size;
    std::int32_t offset;
    std::int32_t result;
    std::uint32_t from;      // the file's bytes from here ...
    std::uint32_t delivered; // ... this many, land at the start of the buffer
};

TEST_F(FileIn, ResultsTable) {
    const ReadCase cases[] = {
        // A file shorter than the buffer: its length, or ERR_READ with the bytes there all the
        // same.
        {"Q:\\STAFFA.DAT", 1, run_buffer, 0, 1000, 0, 1000},
        {"Q:\\STAFFA.DAT", 0, run_buffer, 0, ERR_READ, 0, 1000},
        // An empty file.
        {"Q:\\EMPTY.DAT", 1, run_buffer, 0, 0, 0, 0},
        {"Q:\\EMPTY.DAT", 0, 0, 0, 0, 0, 0},
        {"Q:\\EMPTY.DAT", 0, 10, 0, ERR_READ, 0, 0},
        // A file longer than the size: exactly size bytes.
        {"Q:\\STAFFA.DAT", 1, 100, 0, 100, 0, 100},
        {"Q:\\STAFFA.DAT", 0, 100, 0, 0, 0, 100},
        {"Q:\\STAFFA.DAT", 0, 1000, 0, 0, 0, 1000},
        // Offsets.
        {"Q:\\STAFFA.DAT", 1, run_buffer, 600, 400, 600, 400},
        {"Q:\\STAFFA.DAT", 0, 100, 900, 0, 900, 100},
        {"Q:\\STAFFA.DAT", 1, run_buffer, 1000, 0, 0, 0},
        {"Q:\\STAFFA.DAT", 1, run_buffer, 5000, 0, 0, 0},
        {"Q:\\STAFFA.DAT", 0, 1, 5000, ERR_READ, 0, 0},
        {"Q:\\STAFFA.DAT", 1, run_buffer, INT32_MAX, 0, 0, 0},
        // A negative offset cannot be positioned to: the file is read from its start.
        {"Q:\\STAFFA.DAT", 1, run_buffer, -5, 1000, 0, 1000},
        // The name as typed, found in lower case with a version suffix.
        {"q:\\TITLE.PRG", 1, run_buffer, 0, 1000, 0, 1000},
        {"Q:\\title.prg", 0, 1000, 0, 0, 0, 1000},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " partial " + std::to_string(c.partial) + " size " +
                     std::to_string(c.size) + " offset " + std::to_string(c.offset));
        std::vector<std::uint8_t> buffer(run_buffer, canary);
        StdoutCapture capture;
        EXPECT_EQ(file_in(c.path, buffer.data(), c.partial, c.size, c.offset), c.result);
        EXPECT_EQ(capture.finish(), "");
        const std::string got(buffer.begin(), buffer.begin() + c.delivered);
        EXPECT_EQ(got, thousand_.substr(c.from, c.delivered));
        EXPECT_EQ(std::count(buffer.begin() + c.delivered, buffer.end(), canary),
                  static_cast<std::ptrdiff_t>(run_buffer - c.delivered));
    }
}

struct ReportCase {
    const char* path;
    const char* console; // UTF-8
};

// A file that cannot be opened, and one that cannot be read (a folder in its
// place), are reported by file_in itself with the path as the run built it.
TEST_F(FileIn, ReportsOpenAndReadFailuresAndReturnsMinusOne) {
    const ReportCase cases[] = {
        {"Q:\\STAFFZ.DAT", "Error!  ファイルが見つかりません。> Q:\\STAFFZ.DAT\n"},
        {"q:\\staffz.dat", "Error!  ファイルが見つかりません。> q:\\staffz.dat\n"},
        {"R:\\STAFFA.DAT", "Error!  ファイルが見つかりません。> R:\\STAFFA.DAT\n"},
        {"/nonexistent/STAFFA.DAT",
         "Error!  ファイルが見つかりません。> /nonexistent/STAFFA.DAT\n"},
        {"Q:\\STAFFB.DAT", "Error!  ファイルの読み込みに失敗しました。in Q:\\STAFFB.DAT\n"},
        {"q:\\staffb.dat", "Error!  ファイルの読み込みに失敗しました。in q:\\staffb.dat\n"},
    };
    const EnvGuard no_r("VELTHARION_DRIVE_R", "/nonexistent/veltharion/r");
    for (const ReportCase& c : cases) {
        for (const std::uint8_t partial : std::initializer_list<std::uint8_t>{1, 0}) {
            SCOPED_TRACE(std::string(c.path) + " partial " + std::to_string(partial));
            std::vector<std::uint8_t> buffer(16, canary);
            StdoutCapture capture;
            EXPECT_EQ(file_in(c.path, buffer.data(), partial, 16, 0), -1);
            EXPECT_EQ(capture.finish(), shift_jis(c.console));
            EXPECT_EQ(buffer, std::vector<std::uint8_t>(16, canary));
        }
    }
}

// Records what it is asked; answers with a fixed outcome.
class RecordingSource final : public veltharion::DiscSource {
  public:
    explicit RecordingSource(veltharion::DiscStatus status) : status_(status) {}

    veltharion::DiscRead read(std::string_view path, std::uint8_t*, std::uint32_t size,
                              std::uint64_t offset) override {
        ++reads;
        last_path = path;
        last_size = size;
        last_offset = offset;
        return {status_, 0};
    }

    std::string describe(std::string_view name) const override {
        return "sample.iso:" + std::string(name);
    }

    int reads = 0;
    std::string last_path;
    std::uint32_t last_size = 0;
    std::uint64_t last_offset = 0;

  private:
    veltharion::DiscStatus status_;
};

// file_in on a given disc, reporting through a given sink.
std::int32_t file_in_on(veltharion::DiscSource& disc, const char* name, std::uint8_t* dst,
                        std::uint8_t partial, std::uint32_t size, std::int32_t offset) {
    return veltharion::file_in(disc, veltharion::console_messages(), name, dst, partial, size,
                               offset);
}

TEST(FileInArguments, RejectedBeforeTheDiscIsAsked) {
    RecordingSource disc(veltharion::DiscStatus::ok);
    std::uint8_t byte = canary;
    StdoutCapture capture;
    EXPECT_EQ(file_in_on(disc, nullptr, &byte, 1, 1, 0), ERR_ARG);
    EXPECT_EQ(file_in_on(disc, "STAFFA.DAT", nullptr, 1, 1, 0), ERR_ARG);
    EXPECT_EQ(file_in_on(disc, "STAFFA.DAT", &byte, 1, 2'147'483'648u, 0), ERR_ARG);
    EXPECT_EQ(file_in_on(disc, "STAFFA.DAT", &byte, 0, UINT32_MAX, 0), ERR_ARG);
    EXPECT_EQ(capture.finish(), "");
    EXPECT_EQ(disc.reads, 0);
    EXPECT_EQ(byte, canary);
}

TEST(FileInArguments, LargestSizePassesTheChecks) {
    RecordingSource disc(veltharion::DiscStatus::ok);
    std::uint8_t byte = canary;
    EXPECT_EQ(file_in_on(disc, "STAFFA.DAT", &byte, 1, 2'147'483'647u, 7), 0);
    EXPECT_EQ(disc.reads, 1);
    EXPECT_EQ(disc.last_path, "STAFFA.DAT");
    EXPECT_EQ(disc.last_size, 2'147'483'647u);
    EXPECT_EQ(disc.last_offset, 7u);
    EXPECT_EQ(file_in_on(disc, "STAFFA.DAT", &byte, 0, 2'147'483'647u, 0), ERR_READ);
}

TEST(DiscSource, MessagesNameTheFileAsTheSourceDescribesIt) {
    struct Case {
        veltharion::DiscStatus status;
        const char* name;
        const char* console; // UTF-8
    };
    const Case cases[] = {
        {veltharion::DiscStatus::not_found, "STAFFA.DAT",
         "Error!  ファイルが見つかりません。> sample.iso:STAFFA.DAT\n"},
        {veltharion::DiscStatus::read_error, "TITLE.PRG",
         "Error!  ファイルの読み込みに失敗しました。in sample.iso:TITLE.PRG\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSource disc(c.status);
        std::uint8_t byte = canary;
        StdoutCapture capture;
        EXPECT_EQ(file_in_on(disc, c.name, &byte, 1, 1, 0), -1);
        EXPECT_EQ(capture.finish(), shift_jis(c.console));
    }
}

// The report goes to the sink the caller gives, in its encoding.
TEST(DiscSource, MessagesGoToTheGivenSink) {
    class Collect final : public veltharion::MessageSink {
      public:
        Collect() : MessageSink(veltharion::MessageEncoding::utf8) {}
        void error_text(std::int32_t, std::string_view bytes) noexcept override { text += bytes; }
        std::string text;
    };
    RecordingSource disc(veltharion::DiscStatus::not_found);
    Collect sink;
    std::uint8_t byte = canary;
    StdoutCapture capture;
    EXPECT_EQ(veltharion::file_in(disc, sink, "STAFFA.DAT", &byte, 1, 1, 0), -1);
    EXPECT_EQ(capture.finish(), "");
    EXPECT_EQ(sink.text, "Error!  ファイルが見つかりません。> sample.iso:STAFFA.DAT\n");
}

} // namespace
