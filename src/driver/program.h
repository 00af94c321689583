// The program's entry: the console dialogue and the two runs.
#pragma once

#include "status.h"

#include <cstdint>

// Runs the console dialogue and the two runs and returns the exit status (0,
// or -1 when a run failed or the answer was not a drive letter). The
// arguments are not looked at: main hands a command line with arguments to
// veltharion_command (command.h) instead.
int veltharion_main(int argc, char** argv);

// The dialogue up to the answer: banner, prompt (in the encoding of
// `messages`), one line read. A drive letter gives the drive-root prefix
// ("Q:\") in `drive` and 0; anything else is reported (ERR_DRIVE) through
// `messages` and gives -1.
namespace veltharion {
[[nodiscard]] std::int32_t ask_for_drive(MessageSink& messages, char (&drive)[4]);
}

// ask_for_drive on the console.
[[nodiscard]] std::int32_t ask_for_drive(char (&drive)[4]);
