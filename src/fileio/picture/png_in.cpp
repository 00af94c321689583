// The PNG reader, through libspng: palette pictures undecoded into colours
// (SPNG_FMT_PNG leaves the packed indices), the rest as 8-bit RGB.
#include "picture_in.h"

#include "status.h"

#include <spng.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace veltharion {
namespace {

// Bounds on what libspng keeps of chunks, pictures aside (text, profiles).
constexpr std::size_t chunk_limit = 16u << 20;
constexpr std::size_t chunk_cache_limit = 64u << 20;

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Holds a reference to the caller's error string, so one `return fail(...)` both sets the text and
// gives the status. The call operators can be const because they change the string referred to,
// not the struct.
struct Fail {
    std::string& error;
    std::int32_t operator()(const std::string& why) const {
        error = "PNG: " + why;
        return ERR_UNSUPPORTED;
    }
    // Keeps running out of memory apart from a bad file: SPNG_EMEM gives ERR_MEMORY and the plain
    // text, while a bad header gives ERR_UNSUPPORTED and "PNG: header: " before libspng's reason.
    std::int32_t operator()(const char* step, int spng_status) const {
        if (spng_status == SPNG_EMEM) {
            error = "out of memory";
            return ERR_MEMORY;
        }
        return (*this)(std::string(step) + ": " + spng_strerror(spng_status));
    }
};

std::string num(std::uint64_t n) {
    return std::to_string(n);
}

// Builds the result in a local `picture` and moves it to `out` as the last step, so a failure
// leaves `out` as it was. Sizes are checked before the buffers they size are allocated.
std::int32_t read(std::span<const std::uint8_t> file, PictureIn& out, std::string& error) {
    const Fail fail{error};
    const std::unique_ptr<spng_ctx, SpngFree> owner(spng_ctx_new(0));
    spng_ctx* ctx = owner.get();
    if (ctx == nullptr) {
        error = "out of memory";
        return ERR_MEMORY;
    }
    // Set before the header is read, so that spng_get_ihdr already refuses a picture with too long
    // a side.
    if (int s = spng_set_image_limits(ctx, picture_in_max_side, picture_in_max_side); s != 0) {
        return fail("setting limits", s);
    }
    if (int s = spng_set_chunk_limits(ctx, chunk_limit, chunk_cache_limit); s != 0) {
        return fail("setting limits", s);
    }
    if (int s = spng_set_png_buffer(ctx, file.data(), file.size()); s != 0) {
        return fail("reading", s);
    }
    spng_ihdr ihdr{};
    if (int s = spng_get_ihdr(ctx, &ihdr); s != 0) {
        return fail("header", s);
    }
    const std::uint32_t w = ihdr.width;
    const std::uint32_t h = ihdr.height;
    const bool indexed = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
    // The size handed back, not the packed size: one byte per pixel for indices, three for
    // colours, so 100 x 50 is 5,000 or 15,000 bytes. Widened first, since the product can pass 32
    // bits.
    const std::uint64_t out_bytes = std::uint64_t{w} * h * (indexed ? 1 : 3);
    if (out_bytes > picture_in_max_pixel_bytes) {
        return fail(num(w) + " x " + num(h) + " pixels is past the limit of " +
                    num(picture_in_max_pixel_bytes >> 20) + " MiB of pixels");
    }

    PictureIn picture;
    picture.width = w;
    picture.height = h;
    const int format = indexed ? SPNG_FMT_PNG : SPNG_FMT_RGB8;
    if (indexed) {
        spng_plte plte{};
        if (int s = spng_get_plte(ctx, &plte); s != 0) {
            return fail("palette", s);
        }
        // The number of indices the depth can express: 4 bits allow 16 entries. Fewer is legal, so
        // each pixel's index is checked against the real count further down.
        const std::uint32_t most = 1u << ihdr.bit_depth;
        if (plte.n_entries == 0 || plte.n_entries > most) {
            return fail("palette of " + num(plte.n_entries) + " entries for " +
                        num(ihdr.bit_depth) + " bits per pixel");
        }
        picture.bpp = ihdr.bit_depth;
        picture.palette_entries = plte.n_entries;
        // Four bytes per entry in the order blue, green, red; the loop leaves the fourth as resize
        // made it.
        picture.palette.resize(std::size_t{4} * plte.n_entries);
        for (std::uint32_t e = 0; e < plte.n_entries; ++e) {
            picture.palette[4 * e] = plte.entries[e].blue;
            picture.palette[4 * e + 1] = plte.entries[e].green;
            picture.palette[4 * e + 2] = plte.entries[e].red;
        }
    } else {
        picture.bpp = 24;
    }
    std::size_t decoded_bytes = 0;
    if (int s = spng_decoded_image_size(ctx, format, &decoded_bytes); s != 0) {
        return fail("picture size", s);
    }
    if (decoded_bytes > picture_in_max_pixel_bytes) {
        return fail("decoded picture of " + num(decoded_bytes) + " bytes is past the limit");
    }
    // True colour is decoded where it stays and turned to blue, green, red
    // in place: one buffer of the picture's size, not two.
    std::vector<std::uint8_t> decoded(decoded_bytes);
    // The swap loop runs to `out_bytes` over this buffer, so a shorter one would be overrun.
    // Indexed pictures are exempt: their decoded rows are still packed.
    if (!indexed && decoded_bytes != out_bytes) {
        return fail("decoded picture of " + num(decoded_bytes) + " bytes for " + num(out_bytes));
    }
    // With flags 0, neither tRNS transparency nor gamma is applied to the pixels.
    if (int s = spng_decode_image(ctx, decoded.data(), decoded.size(), format, 0); s != 0) {
        return fail("pixels", s);
    }
    // The chunks after the pixels up to IEND: a file cut short there is
    // damaged too, whole as its pixels may be.
    if (int s = spng_decode_chunks(ctx); s != 0) {
        return fail("after the pixels", s);
    }

    if (!indexed) {
        for (std::size_t i = 0; i < out_bytes; i += 3) {
            std::swap(decoded[i], decoded[i + 2]);
        }
        picture.pixels = std::move(decoded);
        out = std::move(picture);
        return 0;
    }
    picture.pixels.resize(static_cast<std::size_t>(out_bytes)); // within the pixel limit
    std::uint8_t* dst = picture.pixels.data();
    const std::uint32_t depth = ihdr.bit_depth;
    // Packed rows start on a whole byte, so the length rounds up: 5 pixels at 4 bits are 20 bits,
    // (20 + 7) / 8 = 3 bytes, the last half unused.
    const std::uint64_t row_bytes = (std::uint64_t{w} * depth + 7) / 8;
    const std::uint32_t per_byte = 8 / depth;
    const std::uint32_t mask = (1u << depth) - 1;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = decoded.data() + row_bytes * y;
        for (std::uint32_t x = 0; x < w; ++x) {
            // The leftmost pixel sits in the highest bits. At 2 bits a byte holds 4 pixels, and x
            // = 1 gives a shift of (4 - 1 - 1) * 2 = 4, which is bits 5-4.
            const std::uint32_t shift = (per_byte - 1 - x % per_byte) * depth;
            const std::uint32_t index = (row[x / per_byte] >> shift) & mask;
            // Keeps the rule that an index in a returned picture has a palette entry; `out` is
            // still untouched here.
            if (index >= picture.palette_entries) {
                return fail("pixel (" + num(x) + ", " + num(y) + ") is colour " + num(index) +
                            ", past the palette's " + num(picture.palette_entries) + " entries");
            }
            *dst++ = static_cast<std::uint8_t>(index);
        }
    }
    out = std::move(picture);
    return 0;
}

} // namespace

// An exception leaving a noexcept function would end the program, so a failed allocation in read
// becomes ERR_MEMORY here; unwinding has already freed the libspng context.
std::int32_t read_png(std::span<const std::uint8_t> file, PictureIn& out,
                      std::string& error) noexcept {
    try {
        return read(file, out, error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return ERR_MEMORY;
    }
}

} // namespace veltharion
