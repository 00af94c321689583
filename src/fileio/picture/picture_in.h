// Pictures read back from files an editor saved: BMP by the project's own
// reader, PNG through libspng, other formats through stb_image (as true
// colour only). Indexed pictures keep their indices and palette as the file
// has them, which general loaders expand away.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace veltharion {

// Sizes past these are refused before anything is allocated for them.
inline constexpr std::uint32_t picture_in_max_side = 65535;
inline constexpr std::uint64_t picture_in_max_pixel_bytes = 64u << 20; // in the file or out
inline constexpr std::uint64_t picture_in_max_file_bytes = 96u << 20;

struct PictureIn {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 1, 2, 4 or 8: indexed at the file's depth; 24: true colour.
    std::uint16_t bpp = 0;
    // Indexed: palette_entries (1 to 2^bpp) entries of blue, green, red, 0.
    std::uint32_t palette_entries = 0;
    std::vector<std::uint8_t> palette;
    // Top row first, no padding: indexed, one index (below palette_entries)
    // a byte; true colour, blue, green, red a pixel.
    std::vector<std::uint8_t> pixels;

    [[nodiscard]] bool indexed() const { return bpp <= 8; }
};

// Each reader returns 0 with the picture in `out`; ERR_UNSUPPORTED with a
// line in `error` for a file that is damaged or of a kind not taken (cut
// short, sizes past the limits, offsets outside the file, compression);
// ERR_MEMORY. Nothing is read outside `file`. Throws nothing.
//
// BMP: 1, 4, 8, 16, 24 and 32 bits a pixel, bottom-up or top-down,
// uncompressed, with the 40-byte information header, a larger one of the
// later versions or the 12-byte OS/2 one; palettes shorter than 2^bpp.
// RLE8 and RLE4 pictures (bottom-up; pixels that the codes skip are index
// 0); 16-bit pictures as 5-5-5 or any bit fields of one run of bits a
// colour; 24- and 32-bit bit fields of the usual 8-8-8 masks. A run that
// leaves its row, a delta that leaves the picture or compressed pixels
// without their end code are refused.
[[nodiscard]] std::int32_t read_bmp(std::span<const std::uint8_t> file, PictureIn& out,
                                    std::string& error) noexcept;
// PNG: palette pictures of 1, 2, 4 or 8 bits as indices and PLTE; every
// other kind as true colour (alpha dropped, 16-bit samples cut to 8).
[[nodiscard]] std::int32_t read_png(std::span<const std::uint8_t> file, PictureIn& out,
                                    std::string& error) noexcept;
// What stb_image reads (JPEG, GIF's first frame, TGA, PSD, PNM, ...), as
// true colour. Built without stb_image: always ERR_UNSUPPORTED.
[[nodiscard]] std::int32_t read_other_picture(std::span<const std::uint8_t> file, PictureIn& out,
                                              std::string& error) noexcept;
[[nodiscard]] bool other_pictures_supported();

// The reader the content calls for: "BM" a BMP, the PNG signature a PNG,
// anything else stb_image's.
[[nodiscard]] std::int32_t read_picture(std::span<const std::uint8_t> file, PictureIn& out,
                                        std::string& error) noexcept;

// read_picture on the file at `path`, its error line starting with the
// path; ERR_READ when the file cannot be read, is no regular file (a FIFO
// in a picture's place is not waited for) or is larger than
// picture_in_max_file_bytes (told from its size, before reading).
[[nodiscard]] std::int32_t read_picture_file(const std::string& path, PictureIn& out,
                                             std::string& error) noexcept;

} // namespace veltharion
