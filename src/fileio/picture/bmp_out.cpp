// The BMP encoder: uncompressed, bottom-up, 1, 4, 8 or 24 bits per pixel.
#include "bmp_out.h"
#include "bmp_layout.h"
#include "encoders.h"
#include "status.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace veltharion {
namespace {

constexpr std::uint32_t header_bytes = bmp_header_bytes;

struct Field {
    std::uint8_t bytes;
    std::uint32_t value; // little-endian in the file
};

// The file header and the information header, field by field in file order.
constexpr std::array<Field, 16> header_fields(const BmpLayout& layout, std::uint32_t width,
                                              std::uint32_t height, std::uint16_t bpp) {
    return {{
        {2, 0x4D42}, // "BM"
        {4, layout.file_bytes},
        {2, 0}, // reserved
        {2, 0},
        {4, header_bytes + layout.palette_bytes}, // pixel data offset
        {4, 40},                                  // information header size
        {4, width},
        {4, height}, // positive: rows bottom-up
        {2, 1},      // planes
        {2, bpp},
        {4, 0}, // no compression
        {4, layout.image_bytes},
        {4, 0}, // horizontal and vertical resolution
        {4, 0},
        {4, 0}, // colours used, important colours
        {4, 0},
    }};
}

constexpr std::size_t total_bytes(const std::array<Field, 16>& fields) {
    std::size_t total = 0;
    for (const Field& f : fields) {
        total += f.bytes;
    }
    return total;
}
static_assert(total_bytes(header_fields({}, 0, 0, 0)) == header_bytes);

std::array<std::uint8_t, header_bytes> header_of(const BmpLayout& layout, std::uint32_t width,
                                                 std::uint32_t height, std::uint16_t bpp) {
    std::array<std::uint8_t, header_bytes> header{};
    std::size_t at = 0;
    for (const Field& f : header_fields(layout, width, height, bpp)) {
        for (std::uint8_t i = 0; i < f.bytes; ++i) {
            header[at++] = static_cast<std::uint8_t>(f.value >> (8 * i));
        }
    }
    return header;
}

} // namespace

std::int32_t check_bmp_arguments(const std::uint8_t* palette, const std::uint8_t* pixels,
                                 std::uint32_t width, std::uint32_t height, std::uint16_t bpp,
                                 BmpLayout* layout) {
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) {
        return ERR_ARG;
    }
    if (bpp < 16 && palette == nullptr) {
        return ERR_ARG;
    }
    if (pixels == nullptr) {
        return ERR_ARG;
    }
    if (width == 0 || height == 0) {
        return ERR_ARG;
    }
    const std::optional<BmpLayout> sizes = bmp_layout(width, height, bpp);
    if (!sizes) {
        return ERR_ARG;
    }
    *layout = *sizes;
    return 0;
}

std::int32_t check_bmp(const Picture& p) {
    BmpLayout layout{};
    return check_bmp_arguments(p.palette, p.pixels, p.width, p.height, p.bpp, &layout);
}

// The headers, the palette and the rows, bottom row first, straight from
// the caller's buffer: one gathered write for a picture of up to ~1,000 rows.
std::int32_t encode_bmp(const Picture& p, PendingFile& out) {
    BmpLayout layout{};
    if (const std::int32_t status =
            check_bmp_arguments(p.palette, p.pixels, p.width, p.height, p.bpp, &layout);
        status != 0) {
        return status;
    }
    const auto header = header_of(layout, p.width, p.height, p.bpp);
    constexpr std::size_t batch = 1024;
    std::array<std::span<const std::uint8_t>, batch> pieces;
    std::size_t n = 0;
    pieces[n++] = header;
    if (layout.palette_bytes != 0) {
        pieces[n++] = {p.palette, layout.palette_bytes};
    }
    for (std::uint32_t row = p.height; row-- > 0;) {
        pieces[n++] = {p.pixels + std::size_t{row} * layout.stride, layout.stride};
        if (n == batch || row == 0) {
            if (!out.write_gathered(std::span(pieces.data(), n))) {
                return ERR_WRITE;
            }
            n = 0;
        }
    }
    return 0;
}

} // namespace veltharion

std::int32_t bmp_out(const char* name, const std::uint8_t* palette, const std::uint8_t* pixels,
                     std::uint32_t width, std::uint32_t height, std::uint16_t bpp) {
    using namespace veltharion;
    // The arguments are checked before the name is looked at.
    const Picture picture{{}, palette, pixels, width, height, bpp};
    if (const std::int32_t status = check_bmp(picture); status != 0) {
        return status;
    }
    if (name == nullptr) {
        return ERR_WRITE; // nothing to open
    }
    FileSink sink{OutputSettings{}};
    std::string file;
    return sink.put(Picture{name, palette, pixels, width, height, bpp}, file);
}
