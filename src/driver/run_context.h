// What a run reads and where its results go, passed down from the program
// or the command line: the disc, the sink for finished pictures, the
// console or report for error lines, and whoever listens to what it finds.
#pragma once

#include "fileio.h"
#include "run_observer.h"
#include "status.h"

namespace veltharion {

struct RunContext {
    DiscSource& disc;
    PictureSink& pictures;
    MessageSink& messages;
    RunObserver& observer;
};

// The runs on a context; each returns 0 or -1, its failure reported through
// `messages`. Disc files are asked for by plain name ("STAFFA.DAT").
[[nodiscard]] std::int32_t extract_staff(const RunContext& context);
[[nodiscard]] std::int32_t extract_hc_screen(const RunContext& context, const char* name,
                                             const std::uint8_t* stream);
[[nodiscard]] std::int32_t extract_title(const RunContext& context);

} // namespace veltharion
