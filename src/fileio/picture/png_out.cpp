// The PNG encoder, through libspng: the same pictures as BMP files.
#include "bmp_layout.h"
#include "encoders.h"
#include "status.h"

#include <spng.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace veltharion {
namespace {

constexpr std::uint32_t png_dimension_limit = 0x7FFFFFFF;

// Row lengths for the BMP buffer and the PNG rows.
struct Layout {
    std::uint32_t stride;    // bytes per row in the caller's buffer
    std::uint32_t row_bytes; // bytes per PNG row
};

// bmp_out's argument checks, in its order; the row lengths when they pass.
std::int32_t check_picture(const Picture& p, Layout* layout) {
    const std::uint32_t width = p.width;
    const std::uint32_t height = p.height;
    const std::uint16_t bpp = p.bpp;
    BmpLayout bmp{};
    if (const std::int32_t status =
            check_bmp_arguments(p.palette, p.pixels, width, height, bpp, &bmp);
        status != 0) {
        return status;
    }
    // PNG's own limit, which no BMP of 32-bit sizes reaches in practice.
    if (width > png_dimension_limit || height > png_dimension_limit) {
        return ERR_ARG;
    }
    *layout = Layout{bmp.stride, static_cast<std::uint32_t>((std::uint64_t{bpp} * width + 7) / 8)};
    return 0;
}

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// libspng's output: every write checked, so a full disk ends the encoding.
int write_to_file(spng_ctx*, void* user, void* data, std::size_t length) {
    auto* file = static_cast<PendingFile*>(user);
    return file->write(data, length) ? 0 : SPNG_IO_ERROR;
}

// Sets the header and, for palette pictures, the first 2^bpp palette entries.
bool describe_picture(spng_ctx* ctx, const std::uint8_t* palette, std::uint32_t width,
                      std::uint32_t height, std::uint16_t bpp) {
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = bpp == 24 ? 8 : static_cast<std::uint8_t>(bpp);
    ihdr.color_type = bpp == 24 ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_INDEXED;
    if (spng_set_ihdr(ctx, &ihdr) != 0) {
        return false;
    }
    if (bpp == 24) {
        return true;
    }
    spng_plte plte{};
    plte.n_entries = 1u << bpp;
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
        const std::uint8_t* bgr0 = palette + 4 * i;
        plte.entries[i].blue = bgr0[0];
        plte.entries[i].green = bgr0[1];
        plte.entries[i].red = bgr0[2];
    }
    return spng_set_plte(ctx, &plte) == 0;
}

// Encodes the rows top first. Palette rows are packed like BMP rows, high
// bits first, so they go out as they stand without the pad; 24-bit rows are
// turned from blue, green, red into red, green, blue.
std::int32_t encode_rows(spng_ctx* ctx, const std::uint8_t* pixels, std::uint32_t height,
                         std::uint16_t bpp, const Layout& layout) {
    std::unique_ptr<std::uint8_t[]> rgb;
    if (bpp == 24) {
        rgb.reset(new (std::nothrow) std::uint8_t[layout.row_bytes]);
        if (!rgb) {
            return ERR_MEMORY;
        }
    }
    if (spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG,
                          SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0) {
        return ERR_WRITE;
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + std::size_t{y} * layout.stride;
        if (rgb) {
            for (std::uint32_t x = 0; x < layout.row_bytes; x += 3) {
                rgb[x] = row[x + 2];
                rgb[x + 1] = row[x + 1];
                rgb[x + 2] = row[x];
            }
            row = rgb.get();
        }
        const int status = spng_encode_row(ctx, row, layout.row_bytes);
        // The last row finishes the image and, with FINALIZE, the file.
        if (status != 0 && !(status == SPNG_EOI && y + 1 == height)) {
            return ERR_WRITE;
        }
    }
    return 0;
}

} // namespace

std::int32_t check_png(const Picture& picture) {
    Layout layout{};
    return check_picture(picture, &layout);
}

std::int32_t encode_png(const Picture& p, PendingFile& out) {
    Layout layout{};
    if (const std::int32_t status = check_picture(p, &layout); status != 0) {
        return status;
    }
    const std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) {
        return ERR_MEMORY;
    }
    if (spng_set_png_stream(ctx.get(), &write_to_file, &out) != 0 ||
        !describe_picture(ctx.get(), p.palette, p.width, p.height, p.bpp)) {
        return ERR_WRITE;
    }
    return encode_rows(ctx.get(), p.pixels, p.height, p.bpp, layout);
}

} // namespace veltharion
