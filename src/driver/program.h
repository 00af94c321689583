// The program's entry: the console dialogue and the two runs.
#pragma once

// Runs the program and returns its exit status (0, or -1 when a run failed or
// the answer was not a drive letter). The arguments are not looked at yet.
int veltharion_main(int argc, char** argv);
