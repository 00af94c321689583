// Fuzz target for raw images: 2,352-byte sectors (Mode 1, Mode 2 Form 1) and
// 2,336-byte Mode 2 sectors, headers and all.
//
// Input: one flag byte (bit 0 clear: 2,352-byte sectors; set: 2,336), then
// the image from sector 16 on.
#include "image_harness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint32_t sector_bytes = (data[0] & 1) != 0 ? 2336 : 2352;
    veltharion::fuzz::open_and_read_all({data + 1, size - 1}, sector_bytes);
    return 0;
}
