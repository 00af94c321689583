// The program given arguments: the command line's options around the same
// two runs (veltharion_main is the program without them).
#pragma once

// Parses the command line and does what it asks; returns the exit status:
// 0, -1 (255) when a run failed or the disc or the output folder cannot be
// used, or 2 for a usage error.
int veltharion_command(int argc, char** argv);
