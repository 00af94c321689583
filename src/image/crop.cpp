// Copying an axis-aligned rectangle out of a picture of whole-byte pixels.
#include "image.h"
#include "scratch.h"
#include "size_math.h"
#include "status.h"

#include <cstring>
#include <optional>

std::int32_t cutimage(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t src_width,
                      std::uint32_t src_height, std::uint32_t cut_width, std::uint32_t cut_height,
                      std::uint32_t left, std::uint32_t top, std::uint16_t bpp) {
    const std::uint32_t pixel = veltharion::detail::whole_bytes(bpp);
    const auto area = veltharion::detail::mul32(src_width, src_height);
    const auto src_size = area ? veltharion::detail::mul32(*area, pixel) : std::nullopt;

    // Sums in 64 bits, so that a huge cut size cannot wrap past the test.
    if (std::uint64_t{cut_width} + left > src_width) {
        return ERR_ARG;
    }
    if (std::uint64_t{cut_height} + top > src_height) {
        return ERR_ARG;
    }
    // A source size past 32 bits counts as invalid like 0: in place it sizes the scratch.
    if (!src_size || *src_size == 0) {
        return ERR_ARG;
    }
    if (src == nullptr || dst == nullptr) {
        return ERR_ARG;
    }

    const std::uint8_t* in = src;
    std::optional<veltharion::Scratch> copy;
    if (src == dst) {
        copy.emplace(*src_size);
        if (!copy->ok()) {
            return ERR_MEMORY;
        }
        std::memcpy(copy->data(), src, *src_size);
        in = copy->data();
    }

    // The rectangle lies inside the source, so every offset below is under src_size.
    const std::size_t src_row = std::size_t{src_width} * pixel;
    const std::size_t cut_row = std::size_t{cut_width} * pixel;
    const std::uint8_t* from = in + std::size_t{top} * src_row + std::size_t{left} * pixel;
    for (std::uint32_t i = 0; i < cut_height; ++i) {
        std::memcpy(dst + i * cut_row, from + i * src_row, cut_row);
    }
    return 0;
}
