// What a run reads and where its results go, passed down from the program
// or the command line: the disc, the sink for finished pictures, the
// console or report for error lines, and whoever listens to what it finds.
#pragma once

#include "fileio.h"
#include "run_observer.h"
#include "status.h"

#include <string>
#include <string_view>
#include <vector>

namespace veltharion {

// The pictures asked for by name (--only): each by the run's name of it
// without its ending, in capitals ("STAFFA_D1", "TITLE"). The runs make
// the others no picture at all.
struct PictureChoice {
    std::vector<std::string> names;
    std::vector<bool> found; // each name met by a run

    // Whether the picture `name` ("STAFFA_D1.BMP") is asked for; marks it found.
    [[nodiscard]] bool wants(std::string_view name) {
        const std::string_view stem = name.substr(0, name.rfind('.'));
        found.resize(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == stem) {
                found[i] = true;
                return true;
            }
        }
        return false;
    }
    // Whether any name is a picture of the staff-roll run, or the title.
    [[nodiscard]] bool wants_staff() const;
    [[nodiscard]] bool wants_title() const;
};

struct RunContext {
    DiscSource& disc;
    PictureSink& pictures;
    MessageSink& messages;
    RunObserver& observer;
    // A disc file that fails ends only its own pictures; the run goes on
    // with the next file and still returns -1 at the end.
    bool keep_going = false;
    // Beside the title picture, the title's aids for editing it
    // (title_aids.h): its palette as TITLE.gpl and TITLE.act, and
    // TITLE_places.png. Only the option mode asks for them.
    bool title_aids = false;
    // Only these pictures are made (and the others' screens not decoded);
    // null: all.
    PictureChoice* only = nullptr;
};

// The disc files the runs read, in their order.
inline constexpr const char* disc_file_names[] = {
    "STAFFA.DAT", "STAFFA.PRG", "STAFFB.DAT", "STAFFB.PRG", "STAFFC.DAT", "STAFFC.PRG",
    "STAFFD.DAT", "STAFFD.PRG", "STAFFE.DAT", "STAFFE.PRG", "TITLE.PRG"};

// Whether any of the files the runs read is there (readable or not).
[[nodiscard]] inline bool holds_disc_files(DiscSource& disc) {
    for (const char* name : disc_file_names) {
        if (disc.read(name, nullptr, 0, 0).status != DiscStatus::not_found) {
            return true;
        }
    }
    return false;
}

// The staff run reads this much of a disc file at most (the title run:
// title_file_limit, title_layout.h).
inline constexpr std::uint32_t staff_file_limit = 500'000;

// Reports the status of ctx.pictures.put: a write failure names the output
// file and the system's reason where the messages are detailed.
inline std::int32_t report_put(const RunContext& ctx, std::int32_t status) {
    const FailureDetail* failure = status == ERR_WRITE ? ctx.pictures.write_failure() : nullptr;
    if (failure == nullptr) {
        return errormes(ctx.messages, status, "bmp_out");
    }
    return errormes(ctx.messages, status, "bmp_out", *failure);
}

// Reports the status of check_prs for the stream at `offset` of the disc
// file `name`: a refusal is told to the observer, and detailed lines name
// the file and the offset (the console's say "in check_prs" as always).
inline std::int32_t report_stream(const RunContext& ctx, std::int32_t status, const char* name,
                                  std::uint32_t offset) {
    if (status == 0) {
        return 0;
    }
    ctx.observer.stream_refused(offset, status);
    if (!ctx.messages.detailed()) {
        return errormes(ctx.messages, status, "check_prs");
    }
    FailureDetail detail{ctx.disc.describe(name)};
    detail.offset = offset;
    return errormes(ctx.messages, status, "check_prs", detail);
}

// The runs on a context; each returns 0 or -1, its failure reported through
// `messages`. Disc files are asked for by plain name ("STAFFA.DAT").
[[nodiscard]] std::int32_t extract_staff(const RunContext& context);
[[nodiscard]] std::int32_t extract_hc_screen(const RunContext& context, const char* name,
                                             const std::uint8_t* stream);
[[nodiscard]] std::int32_t extract_title(const RunContext& context);

} // namespace veltharion
