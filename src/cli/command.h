// The program given arguments: one command line for every mode (the
// extraction, --rebuild, --compress, --decompress); veltharion_main is the
// program without them, which is no mode.
#pragma once

// Reads the user's locale, parses the command line and runs its mode;
// returns the exit status: exit_done, exit_failure or exit_usage
// (options.h). The platform's main calls it only when there are arguments.
int veltharion_command(int argc, char** argv);
