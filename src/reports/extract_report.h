// The --json report of an extraction: one JSON document at the end, naming
// each file written or kept with its size and picture shape, and each
// failure with its code, message and file (the shape is in README.md).
//
// While the runs go it is their observer and their message sink: error
// lines still go to the console as they come, and are kept for the report.
#pragma once

#include "disc.h"
#include "picture_sink.h"
#include "run_observer.h"
#include "status.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion {

class ExtractReport final : public RunObserver, public MessageSink {
  public:
    // `console` takes the error lines as well; `pictures` is the sink the
    // runs write through; `source` names the disc files.
    ExtractReport(MessageSink& console, const FileSink& pictures, const DiscSource& source);

    void begin_run(const char* name);

    void file_loaded(const char* name, std::int32_t result) noexcept override;
    void picture(const char* name, const char* file, std::uint32_t width, std::uint32_t height,
                 std::uint16_t bpp) noexcept override;
    void other_file(const char* name, const char* file) noexcept override;
    void gave_up(const char* why) noexcept override;
    void error_text(std::int32_t code, std::string_view bytes) noexcept override;
    void error_file(std::int32_t code, std::string_view file) noexcept override;

    [[nodiscard]] std::size_t failures() const { return failures_.size(); }
    // The disc file the runs loaded (or tried to) last, by its name on the
    // disc ("STAFFC.PRG"); empty before the first.
    [[nodiscard]] const std::string& last_file() const { return last_file_; }

    // The whole document: the disc members, the output folder and format,
    // the files, the failures and `exit_status`.
    [[nodiscard]] std::string json(const std::string& disc, const DiscKind& kind,
                                   const std::string& out, PictureFormat format,
                                   int exit_status) const;

  private:
    struct File {
        std::string file;
        std::string from;
        bool kept = false;
        std::uint64_t bytes = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint16_t bpp = 0; // 0: no picture (the shape is null)
    };
    struct Failure {
        std::string run;
        std::int32_t code = -1;
        std::string message; // the line, without its end
        std::string file;    // what it concerns; empty: nothing known
    };
    template <class Record> void record(Record&& what) noexcept;
    void add_file(const char* file, std::uint32_t width, std::uint32_t height,
                  std::uint16_t bpp) noexcept;

    MessageSink& console_;
    const FileSink& pictures_;
    const DiscSource& source_;
    std::string run_;
    std::string disc_file_; // the disc file in hand, as messages name it
    std::string last_file_; // and by its name on the disc
    std::vector<File> files_;
    std::vector<Failure> failures_;
    bool open_ = false;    // the last failure's line has not ended yet
    bool complete_ = true; // false: memory ran out while recording
};

} // namespace veltharion
