// The --list report: every disc file the runs read, every stream they find
// in it and what it becomes, and the failure a run would report.
//
// The report is the runs' observer and errormes's sink while they run, and
// is printed once both have ended: as text, or as JSON (the shape is in
// README.md, "Using the tool on today's machines", and in --help).
#pragma once

#include "disc/disc.h"
#include "messages.h"
#include "run_observer.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion {

// What the report holds, run by run.
namespace list_report {

struct Stream {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t size = 0;
    StreamUse use = StreamUse::leading;
    std::string picture; // the run's name of the picture a screen becomes
    std::string output;  // the file it went into, once the picture is made
};
struct File {
    std::string name; // as on the disc: "STAFFA.DAT"
    std::string path; // where the user finds it, as messages name it
    std::int32_t result = 0;
    std::vector<Stream> streams;
};
struct Picture {
    std::string name;       // as the run names it: "STAFFA_D1.BMP"
    std::string file;       // what it becomes: "out/STAFFA_D1.png"
    std::size_t from = 0;   // the index of the disc file it comes from
    bool one_stream = true; // a screen; false: made of several (the title)
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bpp = 0;
};
struct Failure {
    std::int32_t code = -1;
    bool printed = false; // a message was printed (else the run gave up silently)
    std::string message;  // the bytes errormes printed
    std::string reason;   // in plain words
    std::string file;     // the disc file in hand, if any
    std::optional<std::uint32_t> offset;
};
struct Run {
    std::string name;
    std::int32_t status = 0;
    std::vector<File> files;
    std::vector<Picture> pictures;
    std::optional<Failure> failure;
};

} // namespace list_report

class ListReport final : public RunObserver, public MessageSink {
  public:
    // `disc` as the user gave it; `kind` what it turned out to be (may be
    // empty); `source` names the files the runs load. Messages are kept in
    // `encoding`.
    ListReport(std::string disc, std::string kind, const DiscSource& source,
               MessageEncoding encoding);

    // Each run between these two: "staff", then "title".
    void begin_run(const char* name);
    void end_run(std::int32_t status);

    // `exit_status` is the program's, 0 or 255.
    void print_text(std::FILE* out, int exit_status) const;
    void print_json(std::FILE* out, int exit_status) const;

    void file_loaded(const char* name, std::int32_t result) noexcept override;
    void stream(std::uint32_t offset, std::uint32_t length, std::uint32_t size, StreamUse use,
                const char* picture) noexcept override;
    void stream_refused(std::uint32_t offset, std::int32_t status) noexcept override;
    void picture(const char* name, const char* file, std::uint32_t width, std::uint32_t height,
                 std::uint16_t bpp) noexcept override;
    void gave_up(const char* why) noexcept override;
    void error_text(std::int32_t code, std::string_view bytes) noexcept override;

  private:
    using Stream = list_report::Stream;
    using File = list_report::File;
    using Picture = list_report::Picture;
    using Failure = list_report::Failure;
    using Run = list_report::Run;

    // How a stream ends up: the file it becomes, or why it is passed over.
    struct Fate {
        std::string output; // empty: none
        std::string reason; // empty: it becomes `output`
    };
    static Fate fate_of(const Stream& stream);

    Run* current();
    Failure& failure_of(Run& run);
    template <class Record> void record(Record&& what) noexcept;

    std::string disc_;
    std::string kind_;
    const DiscSource& source_;
    std::vector<Run> runs_;
    bool incomplete_ = false; // memory ran out while recording
};

// `bytes` as a JSON string with its quotes; bytes that are not UTF-8 become
// U+FFFD, so the result is always valid JSON.
[[nodiscard]] std::string json_quoted(std::string_view bytes);

} // namespace veltharion
