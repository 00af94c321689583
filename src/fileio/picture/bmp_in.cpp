// The BMP reader. Every field is checked against the file's length and the
// limits before it is used: a damaged or hostile file gives an error line,
// never a read outside it or an allocation its sizes ask for.
#include "picture_in.h"

#include "status.h"

#include <cstdint>
#include <new>
#include <string>

namespace veltharion {
namespace {

constexpr std::uint64_t file_header_bytes = 14;
constexpr std::uint32_t bi_rgb = 0;
constexpr std::uint32_t bi_bitfields = 3;

std::uint32_t le16(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string num(std::uint64_t n) {
    return std::to_string(n);
}

bool known_header_size(std::uint32_t bytes) {
    // BITMAPINFOHEADER, its two extensions with bit-field masks, V4 and V5.
    return bytes == 40 || bytes == 52 || bytes == 56 || bytes == 108 || bytes == 124;
}

const char* compression_name(std::uint32_t method) {
    switch (method) {
    case 1:
        return "RLE8";
    case 2:
        return "RLE4";
    case 4:
        return "JPEG";
    case 5:
        return "PNG";
    default:
        return "unknown";
    }
}

struct Fail {
    std::string& error;
    std::int32_t operator()(const std::string& why) const {
        error = "BMP: " + why;
        return ERR_UNSUPPORTED;
    }
};

std::int32_t read(std::span<const std::uint8_t> file, PictureIn& out, std::string& error) {
    const Fail fail{error};
    const std::uint8_t* f = file.data();
    const std::uint64_t size = file.size();
    if (size < file_header_bytes + 4) {
        return fail("file cut short in its header (" + num(size) + " bytes)");
    }
    if (f[0] != 'B' || f[1] != 'M') {
        return fail("not a BMP file (no \"BM\" at its start)");
    }
    const std::uint64_t pixel_offset = le32(f + 10);
    const std::uint32_t info_bytes = le32(f + 14);
    if (info_bytes == 12) {
        return fail("the 12-byte header of OS/2 bitmaps is not supported");
    }
    if (!known_header_size(info_bytes)) {
        return fail("information header of " + num(info_bytes) + " bytes not supported");
    }
    if (size < file_header_bytes + info_bytes) {
        return fail("file cut short in its information header (" + num(size) + " bytes)");
    }
    const auto width = static_cast<std::int32_t>(le32(f + 18));
    const auto height = static_cast<std::int32_t>(le32(f + 22));
    const std::uint32_t planes = le16(f + 26);
    const std::uint32_t bpp = le16(f + 28);
    const std::uint32_t compression = le32(f + 30);
    const std::uint32_t colours_used = le32(f + 46);

    if (width <= 0 || height == 0 || height == INT32_MIN) {
        return fail("width " + std::to_string(width) + " and height " + std::to_string(height) +
                    " make no picture");
    }
    const bool top_down = height < 0;
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(top_down ? -height : height);
    if (w > picture_in_max_side || h > picture_in_max_side) {
        return fail(num(w) + " x " + num(h) + " pixels is past the limit of " +
                    num(picture_in_max_side) + " a side");
    }
    if (planes != 1) {
        return fail(num(planes) + " planes (1 expected)");
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) {
        return fail(num(bpp) + " bits per pixel not supported (1, 4, 8, 24 or 32)");
    }

    // Bit-field masks follow a 40-byte header; the longer headers hold them.
    std::uint64_t headers_end = file_header_bytes + info_bytes;
    if (compression == bi_bitfields && bpp == 32) {
        const std::uint64_t masks_at = file_header_bytes + 40;
        if (info_bytes == 40) {
            headers_end += 12;
            if (size < headers_end) {
                return fail("file cut short in its bit-field masks");
            }
        }
        if (le32(f + masks_at) != 0x00FF0000 || le32(f + masks_at + 4) != 0x0000FF00 ||
            le32(f + masks_at + 8) != 0x000000FF) {
            return fail("32-bit bit fields other than 8 bits each of red, green and blue");
        }
    } else if (compression != bi_rgb) {
        return fail(std::string("compressed pixels (") + compression_name(compression) +
                    ", method " + num(compression) + ") not supported");
    }

    std::uint32_t entries = 0;
    std::uint64_t palette_end = headers_end;
    if (bpp <= 8) {
        const std::uint32_t most = 1u << bpp;
        entries = colours_used == 0 ? most : colours_used;
        if (entries > most) {
            return fail("palette of " + num(entries) + " entries for " + num(bpp) +
                        " bits per pixel (at most " + num(most) + ")");
        }
        palette_end = headers_end + std::uint64_t{4} * entries;
        if (palette_end > size) {
            return fail("file cut short in its palette of " + num(entries) + " entries");
        }
    }
    if (pixel_offset < palette_end) {
        return fail("pixel data at offset " + num(pixel_offset) +
                    " lies within the headers and palette, which end at " + num(palette_end));
    }

    const std::uint64_t stride = (std::uint64_t{w} * bpp + 31) / 32 * 4;
    const std::uint64_t array_bytes = stride * h;
    const std::uint64_t out_bytes = std::uint64_t{w} * h * (bpp <= 8 ? 1 : 3);
    if (array_bytes > picture_in_max_pixel_bytes || out_bytes > picture_in_max_pixel_bytes) {
        return fail(num(w) + " x " + num(h) + " pixels is past the limit of " +
                    num(picture_in_max_pixel_bytes >> 20) + " MiB of pixels");
    }
    if (pixel_offset > size || array_bytes > size - pixel_offset) {
        return fail("file cut short: " + num(h) + " rows of " + num(stride) +
                    " bytes from offset " + num(pixel_offset) + " need " +
                    num(pixel_offset + array_bytes) + " bytes, the file has " + num(size));
    }

    PictureIn picture;
    picture.width = w;
    picture.height = h;
    picture.bpp = static_cast<std::uint16_t>(bpp <= 8 ? bpp : 24);
    picture.palette_entries = entries;
    picture.palette.resize(std::size_t{4} * entries);
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::uint8_t* bgrx = f + headers_end + 4 * e;
        picture.palette[4 * e] = bgrx[0];
        picture.palette[4 * e + 1] = bgrx[1];
        picture.palette[4 * e + 2] = bgrx[2];
    }
    picture.pixels.resize(static_cast<std::size_t>(out_bytes)); // within the pixel limit
    std::uint8_t* dst = picture.pixels.data();
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint32_t file_row = top_down ? y : h - 1 - y;
        const std::uint8_t* row = f + pixel_offset + stride * file_row;
        if (bpp <= 8) {
            const std::uint32_t per_byte = 8 / bpp;
            const std::uint32_t mask = (1u << bpp) - 1;
            for (std::uint32_t x = 0; x < w; ++x) {
                // The leftmost pixel in the highest bits.
                const std::uint32_t shift = (per_byte - 1 - x % per_byte) * bpp;
                const std::uint32_t index = (row[x / per_byte] >> shift) & mask;
                if (index >= entries) {
                    return fail("pixel (" + num(x) + ", " + num(y) + ") is colour " + num(index) +
                                ", past the palette's " + num(entries) + " entries");
                }
                *dst++ = static_cast<std::uint8_t>(index);
            }
        } else {
            const std::uint32_t step = bpp / 8;
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint8_t* bgr = row + std::size_t{step} * x;
                *dst++ = bgr[0];
                *dst++ = bgr[1];
                *dst++ = bgr[2];
            }
        }
    }
    out = std::move(picture);
    return 0;
}

} // namespace

std::int32_t read_bmp(std::span<const std::uint8_t> file, PictureIn& out,
                      std::string& error) noexcept {
    try {
        return read(file, out, error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return ERR_MEMORY;
    }
}

} // namespace veltharion
