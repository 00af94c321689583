#include "program.h"

int main(int argc, char** argv) {
    return veltharion_main(argc, argv);
}
