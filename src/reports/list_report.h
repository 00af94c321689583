// The --list report: every disc file the runs read, every stream they find
// in it and what it becomes, and the failure a run would report.
//
// The report is the runs' observer and message sink while they run, and is
// written as it is made, one disc file at a time, so that its memory stays
// flat whatever the disc holds: as text, or as JSON (the shape is in
// README.md, "Using the tool on today's machines", and in --help).
#pragma once

#include "disc.h"
#include "messages.h"
#include "run_observer.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion {

class ListReport final : public RunObserver, public MessageSink {
  public:
    enum class Format : std::uint8_t { text, json };

    // `disc` as the user gave it; `kind` what it turned out to be (its
    // description may be empty); `source` names the files the runs load.
    // Messages are kept in `style`. The report's head is written at once.
    ListReport(std::FILE* out, Format format, const std::string& disc, const DiscKind& kind,
               const DiscSource& source, MessageStyle style);

    // Each run between these two: "staff", then "title".
    void begin_run(const char* name);
    void end_run(std::int32_t status);
    // The tail; `exit_status` is the program's, 0 or 1.
    void finish(int exit_status);

    // In the text, the streams passed over in one file beyond this many are
    // counted in one line (the JSON lists them all).
    static constexpr std::size_t text_passed_over_limit = 1000;

    void file_loaded(const char* name, std::int32_t result) noexcept override;
    void stream(std::uint32_t offset, std::uint32_t length, std::uint32_t size, StreamUse use,
                const char* picture) noexcept override;
    void stream_refused(std::uint32_t offset, std::int32_t status) noexcept override;
    void picture(const char* name, const char* file, std::uint32_t width, std::uint32_t height,
                 std::uint16_t bpp) noexcept override;
    void gave_up(const char* why) noexcept override;
    void error_text(std::int32_t code, std::string_view bytes) noexcept override;

  private:
    // One stream, kept small: a disc file may hold a hundred thousand.
    struct Stream {
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t size;
        StreamUse use;
        std::uint32_t screen; // index in File::screens for a screen, else unused
    };
    struct Screen {
        std::string picture; // the run's name of the picture it becomes
        std::string output;  // the file it went into, once made
    };
    struct File {
        std::string name; // as on the disc: "STAFFA.DAT"
        std::string path; // where the user finds it, as messages name it
        std::int32_t result = 0;
        std::vector<Stream> streams;
        std::vector<Screen> screens;
        std::string tables_output;      // the picture the tables became
        std::vector<std::string> makes; // text lines of pictures made of several streams
    };
    struct Picture {
        std::string file;
        std::string from;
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
    // How a stream ends up: the file it becomes, or why it is passed over.
    struct Fate {
        std::string output; // empty: none
        std::string reason; // empty: it becomes `output`
    };
    [[nodiscard]] static Fate fate_of(const File& file, const Stream& stream);

    Failure& failure();
    void flush_file();
    void put(std::string_view text);
    template <class Record> void record(Record&& what) noexcept;

    std::FILE* out_;
    Format format_;
    const DiscSource& source_;
    bool in_run_ = false;
    std::string run_name_;
    std::optional<File> file_; // the disc file in hand, not yet written
    std::size_t files_written_ = 0;
    std::size_t runs_written_ = 0;
    std::vector<Picture> pictures_;
    std::optional<Failure> failure_;
    std::size_t pictures_total_ = 0;
    bool incomplete_ = false; // memory ran out while recording
};

// The JSON members that tell the disc, one per line at two spaces, each
// followed by a comma: "disc", "disc_kind" (a token or null), "sector_size",
// "mode", "cue_sheet" and "disc_description".
[[nodiscard]] std::string json_disc_fields(const std::string& disc, const DiscKind& kind);

// The version of both JSON shapes, --list's and the extraction's.
inline constexpr int json_version = 2;

// `bytes` as a JSON string with its quotes; bytes that are not UTF-8 become
// U+FFFD, so the result is always valid JSON.
[[nodiscard]] std::string json_quoted(std::string_view bytes);

} // namespace veltharion
