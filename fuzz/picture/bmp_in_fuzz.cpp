// Fuzz target for the BMP reader: the input is the file.
#include "picture_harness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    veltharion::PictureIn picture;
    std::string error;
    const std::int32_t status = veltharion::read_bmp({data, size}, picture, error);
    veltharion::fuzz::check_picture(status, picture, error);
    return 0;
}
