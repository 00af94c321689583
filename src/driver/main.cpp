#include "command.h"
#include "program.h"

int main(int argc, char** argv) {
    // Without arguments the program is the console dialogue, byte for byte.
    return argc > 1 ? veltharion_command(argc, argv) : veltharion_main(argc, argv);
}
