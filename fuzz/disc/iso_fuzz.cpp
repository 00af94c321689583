// Fuzz target for ISO 9660 images of 2,048-byte sectors (with Rock Ridge and
// Joliet names): the input is the image from block 16 on.
#include "image_harness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    veltharion::fuzz::open_and_read_all({data, size}, 2048);
    return 0;
}
