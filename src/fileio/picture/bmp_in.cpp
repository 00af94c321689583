// The BMP reader. Every field is checked against the file's length and the
// limits before it is used: a damaged or hostile file gives an error line,
// never a read outside it or an allocation its sizes ask for.
#include "picture_in.h"

#include "status.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

namespace veltharion {
namespace {

// Decodes a BMP held in memory into a PictureIn whose rows run top first: one palette index a byte
// up to 8 bits per pixel, three bytes in blue, green, red order above that. read_bmp calls read
// and turns a failed allocation into a status. read settles headers, masks, palette and sizes in
// that order, each step relying on the bounds proved by the one before, and only then allocates.
// The pixels come from decode_rle for run-length data and from read's own row loop otherwise. A
// refusal goes through Fail, and the caller's picture is assigned only after the last pixel has
// decoded.
constexpr std::uint64_t file_header_bytes = 14;
constexpr std::uint32_t core_header_bytes = 12;
constexpr std::uint32_t bi_rgb = 0;
constexpr std::uint32_t bi_rle8 = 1;
constexpr std::uint32_t bi_rle4 = 2;
constexpr std::uint32_t bi_bitfields = 3;

// The caller must have proved that both bytes lie in the file. The bytes 0x34 0x12 give 0x1234.
std::uint32_t le16(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
}
// Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more would
// otherwise reach the sign bit of an int. Reading by bytes also needs no alignment of p.
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string num(std::uint64_t n) {
    return std::to_string(n);
}

std::string hex(std::uint32_t n) {
    // "0x", eight digits and the terminating null fill the 11 bytes exactly.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", n);
    return text;
}

// The 12-byte header is not listed because read tests for it separately. Every size here is at
// least 40, so once the header is known to fit, the fields read up to file offset 50 fit too.
bool known_header_size(std::uint32_t bytes) {
    // BITMAPINFOHEADER, its two extensions with bit-field masks, V4 and V5.
    return bytes == 40 || bytes == 52 || bytes == 56 || bytes == 108 || bytes == 124;
}

// Reached only for methods that read does not decode, so 0 to 3 need no names here.
const char* compression_name(std::uint32_t method) {
    switch (method) {
    case 4:
        return "JPEG";
    case 5:
        return "PNG";
    default:
        return "unknown";
    }
}

// Sets the message and hands back the status in one expression, so a check can end in `return
// fail(...)`. It keeps a reference, so the string must outlive it.
struct Fail {
    std::string& error;
    std::int32_t operator()(const std::string& why) const {
        error = "BMP: " + why;
        return ERR_UNSUPPORTED;
    }
};

// One colour of a bit-field pixel: where its bits lie and how many.
struct Channel {
    std::uint32_t mask = 0;
    // The number of zero bits below the mask: 5 for 0x03E0, whose width is also 5.
    int shift = 0;
    int bits = 0;

    // The component scaled to 0..255 (to the nearest level below 8 bits,
    // the top 8 bits above).
    [[nodiscard]] std::uint8_t of(std::uint32_t pixel) const {
        // With a 5-bit mask a component of 16 becomes (16 * 255 + 15) / 31 = 132, and the largest,
        // 31, becomes 255. A 10-bit component of 1023 takes the other path and is shifted down by
        // 2 to 255.
        const std::uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) {
            return static_cast<std::uint8_t>(v >> (bits - 8));
        }
        // A channel of no bits would make this divisor zero; usable_masks refuses an empty mask
        // before a channel is built from the file's masks.
        const std::uint32_t most = (1u << bits) - 1;
        return static_cast<std::uint8_t>((v * 255 + most / 2) / most);
    }
};

struct Masks {
    std::uint32_t red;
    std::uint32_t green;
    std::uint32_t blue;
};

// The layout of 16-bit pixels when the file gives no masks: five bits each, the top bit unused.
constexpr Masks masks_555{0x7C00, 0x03E0, 0x001F};
// In a little-endian pixel these masks put blue in the first byte, green in the second and red in
// the third, which is the order the 24 and 32-bit loop copies.
constexpr Masks masks_888{0x00FF0000, 0x0000FF00, 0x000000FF};

// The copy loop for 24 and 32 bits never applies masks, so read must refuse any others at those
// depths.
bool plain_888(const Masks& m) {
    return m.red == masks_888.red && m.green == masks_888.green && m.blue == masks_888.blue;
}

std::string masks_text(const Masks& m) {
    return "red " + hex(m.red) + ", green " + hex(m.green) + ", blue " + hex(m.blue);
}

// Each mask one run of bits within `limit`, none sharing a bit.
bool usable_masks(const Masks& m, std::uint32_t limit) {
    // The zero test has to come first: countr_zero of 0 is 32, and shifting a 32-bit value by that
    // much is undefined.
    for (const std::uint32_t mask : {m.red, m.green, m.blue}) {
        if (mask == 0 || (mask & ~limit) != 0) {
            return false;
        }
        // Shifted down to bit 0, an unbroken run is one less than a power of two and shares no bit
        // with its successor. 0x03E0 gives 0x1F, and 0x1F & 0x20 is 0; 0x0500 gives 5, and 5 & 6
        // is 4, so it is refused.
        const std::uint32_t run = mask >> std::countr_zero(mask);
        if ((run & (run + 1)) != 0) {
            return false;
        }
    }
    return (m.red & m.green) == 0 && (m.red & m.blue) == 0 && (m.green & m.blue) == 0;
}

// The count of set bits equals the width of the field only because the mask is one unbroken run.
Channel channel(std::uint32_t mask) {
    return Channel{mask, std::countr_zero(mask), std::popcount(mask)};
}

// RLE8 and RLE4 pixels from `data` (`bytes` of them, at `data_offset` of
// the file) into `pixels`, one index a byte, top row first, already zero.
// Rows run bottom-up. A row is as wide as it would be stored uncompressed,
// padding and all: writers encode that (ImageMagick does), and the pixels
// past the picture's width are dropped. The cursor never leaves those rows,
// and the stream must end with its end-of-bitmap code before the file does.
std::int32_t decode_rle(const std::uint8_t* data, std::uint64_t bytes, std::uint64_t data_offset,
                        bool rle4, std::uint32_t w, std::uint32_t h, std::uint32_t entries,
                        std::uint8_t* pixels, const Fail& fail) {
    const std::string kind = rle4 ? "RLE4" : "RLE8";
    // Rounds the row up to whole 32-bit units and converts back to pixels. A width of 5 gives 8
    // for both kinds: 40 bits round to 64 for RLE8, 20 bits round to 32 for RLE4.
    const std::uint32_t row_pixels = (w * (rle4 ? 4 : 8) + 31) / 32 * 32 / (rle4 ? 4 : 8);
    std::uint32_t x = 0;   // up to row_pixels
    std::uint32_t row = 0; // from the bottom; h once the top row has ended
    // The next unread byte. It can stand one past `bytes` after an absolute run whose padding byte
    // is absent.
    std::uint64_t i = 0;
    const auto cut = [&] {
        return fail(kind + " pixels cut short: the file (" + num(data_offset + bytes) +
                    " bytes) ends before their end-of-bitmap code");
    };
    const auto run_of = [&](std::uint32_t n) {
        return kind + " run of " + num(n) + (n == 1 ? " pixel" : " pixels");
    };
    // The cursor as the reader of the message sees it, counted from the top. It may be called only
    // while row < h, or the subtraction wraps.
    const auto at = [&] {
        // Piece by piece: g++ 12 at -O3 sees a false overlap in "(" + string.
        std::string text = "(";
        text += num(x);
        text += ", ";
        text += num(h - 1 - row);
        text += ")";
        return text;
    };
    // Checks a run of n pixels at the cursor, before any is written.
    const auto run_fits = [&](std::uint32_t n) -> std::int32_t {
        if (row >= h) {
            return fail(run_of(n) + " after the picture's top row");
        }
        // x never exceeds row_pixels, so the subtraction cannot wrap. The limit is the padded
        // width, not w, and put drops what lies between the two.
        if (n > row_pixels - x) {
            return fail(run_of(n) + " at " + at() + " goes past the end of its row (" + num(w) +
                        " pixels wide" +
                        (row_pixels > w ? ", " + num(row_pixels) + " with its padding" : "") + ")");
        }
        return 0;
    };
    // Relies on run_fits having accepted the whole run, so row is below h here. An index in the
    // padding is not compared with the palette, because it is never stored.
    const auto put = [&](std::uint32_t index) -> std::int32_t {
        if (x >= w) {
            ++x; // padding
            return 0;
        }
        if (index >= entries) {
            return fail("pixel " + at() + " is colour " + num(index) + ", past the palette's " +
                        num(entries) + " entries");
        }
        // File row 0 lands in the last output row: with h = 3 it starts at 2 * w. The size_t
        // operand makes the product as wide as the address range.
        pixels[std::size_t{h - 1 - row} * w + x] = static_cast<std::uint8_t>(index);
        ++x;
        return 0;
    };

    for (;;) {
        // i > bytes is tested first, since bytes - i would wrap to a huge number and let the read
        // go on.
        if (i > bytes || bytes - i < 2) {
            return cut();
        }
        const std::uint32_t count = data[i];
        const std::uint32_t value = data[i + 1];
        i += 2;
        if (count != 0) {
            // A run of one index, or of two alternating for RLE4.
            if (const std::int32_t status = run_fits(count); status != 0) {
                return status;
            }
            for (std::uint32_t k = 0; k < count; ++k) {
                // For RLE4 the high four bits come first: a count of 5 with the value 0x5A writes
                // 5, 10, 5, 10, 5.
                const std::uint32_t index = !rle4 ? value : k % 2 == 0 ? value >> 4 : value & 15;
                if (const std::int32_t status = put(index); status != 0) {
                    return status;
                }
            }
            continue;
        }
        switch (value) {
        case 0: // end of line
            // Ending the top row moves row to h, which is allowed once. From there only the
            // end-of-bitmap code is accepted; a run, a delta or another end of line fails.
            if (row >= h) {
                return fail(kind + " end of line after the picture's top row");
            }
            x = 0;
            ++row;
            break;
        case 1: // end of bitmap
            // Bytes after this code are ignored, and pixels the stream skipped keep index 0, which
            // is within the palette because it has at least one entry.
            return 0;
        case 2: { // delta: right and up
            if (bytes - i < 2) {
                return cut();
            }
            const std::uint32_t dx = data[i];
            const std::uint32_t dy = data[i + 1];
            i += 2;
            // row >= h is tested before h - row is formed, which would wrap otherwise. A delta may
            // bring x to the very end of the padded row, but must leave row below h.
            if (dx > row_pixels - x || row >= h || dy >= h - row) {
                return fail(kind + " delta of " + num(dx) + " right and " + num(dy) + " up from " +
                            (row >= h ? "past the top row" : at()) + " leaves the " + num(w) +
                            " x " + num(h) + " picture");
            }
            x += dx;
            row += dy;
            break;
        }
        default: { // absolute: `value` indices as they are, padded to 2 bytes
            // Five RLE4 pixels take (5 + 1) / 2 = 3 bytes, and the cursor then moves 4 to stay on
            // a 2-byte boundary. Only the 3 are required to be present; if the padding byte is
            // absent, the test at the top of the loop reports the cut.
            const std::uint64_t run_bytes = rle4 ? (value + 1) / 2 : value;
            if (bytes - i < run_bytes) {
                return cut();
            }
            if (const std::int32_t status = run_fits(value); status != 0) {
                return status;
            }
            for (std::uint32_t k = 0; k < value; ++k) {
                const std::uint32_t byte = data[i + (rle4 ? k / 2 : k)];
                const std::uint32_t index = !rle4 ? byte : k % 2 == 0 ? byte >> 4 : byte & 15;
                if (const std::int32_t status = put(index); status != 0) {
                    return status;
                }
            }
            i += run_bytes + run_bytes % 2;
            break;
        }
        }
    }
}

std::int32_t read(std::span<const std::uint8_t> file, PictureIn& out, std::string& error) {
    const Fail fail{error};
    const std::uint8_t* f = file.data();
    const std::uint64_t size = file.size();
    // 18 bytes cover the signature, the pixel offset at 10 and the information header's size at
    // 14, which are read before that header's full length is known.
    if (size < file_header_bytes + 4) {
        return fail("file cut short in its header (" + num(size) + " bytes)");
    }
    if (f[0] != 'B' || f[1] != 'M') {
        return fail("not a BMP file (no \"BM\" at its start)");
    }
    // Held in 64 bits, like the other offsets and sizes it is compared with, so sums built from
    // 32-bit fields of the file do not wrap.
    const std::uint64_t pixel_offset = le32(f + 10);
    const std::uint32_t info_bytes = le32(f + 14);
    const bool core = info_bytes == core_header_bytes;
    if (!core && !known_header_size(info_bytes)) {
        return fail("information header of " + num(info_bytes) + " bytes not supported");
    }
    if (size < file_header_bytes + info_bytes) {
        return fail("file cut short in its information header (" + num(size) + " bytes)");
    }
    // The OS/2 header has 16-bit sizes, always bottom-up, no compression
    // and palette entries of 3 bytes.
    const auto width =
        core ? static_cast<std::int32_t>(le16(f + 18)) : static_cast<std::int32_t>(le32(f + 18));
    const auto height =
        core ? static_cast<std::int32_t>(le16(f + 20)) : static_cast<std::int32_t>(le32(f + 22));
    const std::uint32_t planes = core ? le16(f + 22) : le16(f + 26);
    const std::uint32_t bpp = core ? le16(f + 24) : le16(f + 28);
    const std::uint32_t compression = core ? bi_rgb : le32(f + 30);
    // Zero stands for a full palette of the depth, which is also what the 12-byte header starts
    // from.
    const std::uint32_t colours_used = core ? 0 : le32(f + 46);
    const std::uint32_t entry_bytes = core ? 3 : 4;

    // INT32_MIN is refused because its negation below does not fit in 32 bits.
    if (width <= 0 || height == 0 || height == INT32_MIN) {
        return fail("width " + std::to_string(width) + " and height " + std::to_string(height) +
                    " make no picture");
    }
    const bool top_down = height < 0;
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(top_down ? -height : height);
    // Both sides are bounded here, before any product of them is formed.
    if (w > picture_in_max_side || h > picture_in_max_side) {
        return fail(num(w) + " x " + num(h) + " pixels is past the limit of " +
                    num(picture_in_max_side) + " a side");
    }
    if (planes != 1) {
        return fail(num(planes) + " planes (1 expected)");
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        return fail(num(bpp) + " bits per pixel not supported (1, 4, 8, 16, 24 or 32)");
    }

    // Bit-field masks follow a 40-byte header; the longer headers hold them.
    std::uint64_t headers_end = file_header_bytes + info_bytes;
    const bool rle = compression == bi_rle8 || compression == bi_rle4;
    Masks masks = bpp == 16 ? masks_555 : masks_888;
    if (compression == bi_bitfields) {
        if (bpp != 16 && bpp != 24 && bpp != 32) {
            return fail("bit fields (method 3) at " + num(bpp) +
                        " bits per pixel not supported (16, 24 or 32)");
        }
        // Offset 54 serves every header: after a 40-byte one the masks follow as 12 extra bytes,
        // and in the longer ones they are the fields right after the first 40 bytes. Those longer
        // headers have already been found to lie in the file.
        const std::uint64_t masks_at = file_header_bytes + 40;
        if (info_bytes == 40) {
            headers_end += 12;
            if (size < headers_end) {
                return fail("file cut short in its bit-field masks");
            }
        }
        // Pixels where the masks belong: the masks are missing, not odd.
        if (pixel_offset < headers_end) {
            return fail("pixel data at offset " + num(pixel_offset) +
                        " lies within the headers and bit-field masks, which end at " +
                        num(headers_end));
        }
        masks = {le32(f + masks_at), le32(f + masks_at + 4), le32(f + masks_at + 8)};
        if (bpp == 16 && !usable_masks(masks, 0xFFFF)) {
            return fail("16-bit bit fields (" + masks_text(masks) +
                        ") not supported: each must be one run of bits, sharing none");
        }
        if (bpp != 16 && !plain_888(masks)) {
            return fail(num(bpp) +
                        "-bit bit fields other than 8 bits each of red, green and blue (" +
                        masks_text(masks) + ") not supported");
        }
    } else if (rle) {
        // The method fixes the depth, and decode_rle splits bytes by method while the palette is
        // sized by depth, so the two must agree.
        const std::uint32_t depth = compression == bi_rle8 ? 8 : 4;
        const std::string kind = compression == bi_rle8 ? "RLE8" : "RLE4";
        if (bpp != depth) {
            return fail(kind + " pixels at " + num(bpp) + " bits per pixel (" + kind + " is for " +
                        num(depth) + ")");
        }
        if (top_down) {
            return fail(kind + " pixels in a top-down picture (compressed rows run bottom-up)");
        }
    } else if (compression != bi_rgb) {
        return fail(std::string("compressed pixels (") + compression_name(compression) +
                    ", method " + num(compression) + ") not supported");
    }

    std::uint32_t entries = 0;
    std::uint64_t palette_end = headers_end;
    if (bpp <= 8) {
        const std::uint32_t most = 1u << bpp;
        // Never ends up zero, so index 0 is valid in every palette picture.
        entries = colours_used == 0 ? most : colours_used;
        if (entries > most) {
            return fail("palette of " + num(entries) + " entries for " + num(bpp) +
                        " bits per pixel (at most " + num(most) + ")");
        }
        // The OS/2 header gives no count: a palette the pixels start
        // within has the entries that fit before them.
        if (core && pixel_offset >= headers_end + entry_bytes &&
            pixel_offset < headers_end + std::uint64_t{entry_bytes} * entries) {
            // An 8-bit picture with its palette at 26 and its pixels at 74 has (74 - 26) / 3 = 16
            // entries instead of 256. Without this the palette would seem to run into the pixels
            // and the file would be refused.
            entries = static_cast<std::uint32_t>((pixel_offset - headers_end) / entry_bytes);
        }
        palette_end = headers_end + std::uint64_t{entry_bytes} * entries;
        if (palette_end > size) {
            return fail("file cut short in its palette of " + num(entries) + " entries");
        }
    }
    // A gap between palette and pixels is accepted; only an overlap is refused. Above 8 bits
    // palette_end is still the end of the headers.
    if (pixel_offset < palette_end) {
        return fail("pixel data at offset " + num(pixel_offset) + " lies within the headers" +
                    (bpp <= 8 ? " and palette" : "") + ", which end at " + num(palette_end));
    }

    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, which gives 103 / 32 * 4 = 12
    // bytes, 9 of them pixels.
    const std::uint64_t stride = (std::uint64_t{w} * bpp + 31) / 32 * 4;
    // The stored length of run-length data is not known in advance, so it counts as 0 here and
    // decode_rle finds a short file itself.
    const std::uint64_t array_bytes = rle ? 0 : stride * h;
    const std::uint64_t out_bytes = std::uint64_t{w} * h * (bpp <= 8 ? 1 : 3);
    // Both sizes are tested because either can be the larger: 32-bit pixels shrink from four bytes
    // to three, while 1-bit pixels grow to a byte each. The output limit also bounds what a small
    // run-length file can expand to.
    if (array_bytes > picture_in_max_pixel_bytes || out_bytes > picture_in_max_pixel_bytes) {
        return fail(num(w) + " x " + num(h) + " pixels is past the limit of " +
                    num(picture_in_max_pixel_bytes >> 20) + " MiB of pixels");
    }
    if (!rle && (pixel_offset > size || array_bytes > size - pixel_offset)) {
        return fail("file cut short: " + num(h) + " rows of " + num(stride) +
                    " bytes from offset " + num(pixel_offset) + " need " +
                    num(pixel_offset + array_bytes) + " bytes, the file has " + num(size));
    }

    PictureIn picture;
    picture.width = w;
    picture.height = h;
    // 16 and 32-bit pixels are stored as three bytes, so the picture reports 24 for them.
    picture.bpp = static_cast<std::uint16_t>(bpp <= 8 ? bpp : 24);
    picture.palette_entries = entries;
    picture.palette.resize(std::size_t{4} * entries);
    for (std::uint32_t e = 0; e < entries; ++e) {
        // Entries are 3 or 4 bytes apart in the file but always 4 apart in the picture; the file's
        // fourth byte is not copied.
        const std::uint8_t* bgr = f + headers_end + std::size_t{entry_bytes} * e;
        picture.palette[4 * e] = bgr[0];
        picture.palette[4 * e + 1] = bgr[1];
        picture.palette[4 * e + 2] = bgr[2];
    }
    picture.pixels.resize(out_bytes);
    std::uint8_t* dst = picture.pixels.data();
    if (rle) {
        // The earlier length check skips run-length files, so the offset may lie past the end.
        // Clamping it leaves decode_rle zero bytes, which it reports as cut short.
        const std::uint64_t start = std::min(pixel_offset, size);
        if (const std::int32_t status = decode_rle(
                f + start, size - start, start, compression == bi_rle4, w, h, entries, dst, fail);
            status != 0) {
            return status;
        }
        out = std::move(picture);
        return 0;
    }
    // The three channels matter only to the 16-bit loop; the other depths read indices or whole
    // bytes.
    const Channel red = channel(masks.red);
    const Channel green = channel(masks.green);
    const Channel blue = channel(masks.blue);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint32_t file_row = top_down ? y : h - 1 - y;
        const std::uint8_t* row = f + pixel_offset + stride * file_row;
        if (bpp <= 8) {
            const std::uint32_t per_byte = 8 / bpp;
            const std::uint32_t mask = (1u << bpp) - 1;
            for (std::uint32_t x = 0; x < w; ++x) {
                // The leftmost pixel in the highest bits.
                const std::uint32_t shift = (per_byte - 1 - x % per_byte) * bpp;
                // At 1 bit per pixel, x = 10 reads byte 1 and shifts by 7 - 2 = 5; at 4 bits, even
                // x takes the high half of the byte and odd x the low half.
                const std::uint32_t index = (row[x / per_byte] >> shift) & mask;
                if (index >= entries) {
                    return fail("pixel (" + num(x) + ", " + num(y) + ") is colour " + num(index) +
                                ", past the palette's " + num(entries) + " entries");
                }
                *dst++ = static_cast<std::uint8_t>(index);
            }
        } else if (bpp == 16) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint32_t pixel = le16(row + std::size_t{2} * x);
                *dst++ = blue.of(pixel);
                *dst++ = green.of(pixel);
                *dst++ = red.of(pixel);
            }
        } else {
            // 3 or 4 bytes a pixel; the fourth byte of a 32-bit pixel is skipped.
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

// Being noexcept, it ends the program on any exception other than bad_alloc, so read has to keep
// its size limits ahead of its resize calls.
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
