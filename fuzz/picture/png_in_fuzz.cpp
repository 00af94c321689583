// Fuzz target for the PNG reader: the input is the file. libspng checks
// CRCs, so the seeds' chunks must keep theirs for the fuzzer to get past
// them; -ignore_crc is not offered, a wrong CRC being a real file's fault.
#include "picture_harness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    veltharion::PictureIn picture;
    std::string error;
    const std::int32_t status = veltharion::read_png({data, size}, picture, error);
    veltharion::fuzz::check_picture(status, picture, error);
    return 0;
}
