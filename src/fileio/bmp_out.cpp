// bmp_out: writes a picture as an uncompressed bottom-up BMP file.
#include "fileio.h"

#include "bmp_layout.h"
#include "driver.h"
#include "output_policy.h"
#include "pending_file.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace {

using veltharion::BmpLayout;

constexpr std::uint32_t header_bytes = veltharion::bmp_header_bytes;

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

// The headers, the palette and the rows, bottom row first.
bool write_bmp(std::FILE* out, const BmpLayout& layout, const std::uint8_t* palette,
               const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
               std::uint16_t bpp) {
    const auto put = [out](const std::uint8_t* bytes, std::size_t count) {
        return std::fwrite(bytes, 1, count, out) == count;
    };
    const auto header = header_of(layout, width, height, bpp);
    if (!put(header.data(), header.size())) {
        return false;
    }
    if (layout.palette_bytes != 0 && !put(palette, layout.palette_bytes)) {
        return false;
    }
    for (std::uint32_t row = height; row-- > 0;) {
        if (!put(pixels + std::size_t{row} * layout.stride, layout.stride)) {
            return false;
        }
    }
    return true;
}

// A picture under the command line's policy: the file it names, in its
// format, replacing an existing file only when allowed.
std::int32_t write_by_policy(const veltharion::OutputPolicy& policy, const char* name,
                             const BmpLayout& layout, const std::uint8_t* palette,
                             const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                             std::uint16_t bpp) {
    if (!policy.write) {
        return 0;
    }
    const std::string path = veltharion::output_path(policy, name);
    veltharion::PendingFile out(path.c_str());
    if (!out.is_open()) {
        return ERR_WRITE;
    }
    if (policy.encoder != nullptr) {
        if (const std::int32_t status =
                policy.encoder(out.stream(), palette, pixels, width, height, bpp);
            status != 0) {
            return status;
        }
    } else if (!write_bmp(out.stream(), layout, palette, pixels, width, height, bpp)) {
        return ERR_WRITE;
    }
    if (!policy.no_clobber) {
        if (!out.commit()) {
            return ERR_WRITE;
        }
        if (!policy.quiet) {
            std::printf("done > %s\n", path.c_str());
        }
        return 0;
    }
    switch (out.commit_new()) {
    case veltharion::PendingFile::Outcome::committed:
        if (!policy.quiet) {
            std::printf("done > %s\n", path.c_str());
        }
        return 0;
    case veltharion::PendingFile::Outcome::target_exists:
        // Not a failure: the user asked to keep what is there.
        if (!policy.quiet) {
            std::printf("kept > %s (already there, not replaced)\n", path.c_str());
        }
        return 0;
    case veltharion::PendingFile::Outcome::failed:
        break;
    }
    return ERR_WRITE;
}

} // namespace

std::int32_t veltharion::check_bmp_arguments(const std::uint8_t* palette,
                                             const std::uint8_t* pixels, std::uint32_t width,
                                             std::uint32_t height, std::uint16_t bpp,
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

std::int32_t bmp_out(const char* name, const std::uint8_t* palette, const std::uint8_t* pixels,
                     std::uint32_t width, std::uint32_t height, std::uint16_t bpp) {
    BmpLayout layout{};
    if (const std::int32_t status =
            veltharion::check_bmp_arguments(palette, pixels, width, height, bpp, &layout);
        status != 0) {
        return status;
    }
    if (name == nullptr) {
        return ERR_WRITE; // nothing to open
    }
    if (const veltharion::OutputPolicy* policy = veltharion::current_output_policy()) {
        return write_by_policy(*policy, name, layout, palette, pixels, width, height, bpp);
    }

    // Written under a temporary name and renamed at the end, so a failed
    // write leaves no truncated bitmap, and an earlier one survives.
    veltharion::PendingFile out(name);
    if (!out.is_open()) {
        return ERR_WRITE;
    }
    if (!write_bmp(out.stream(), layout, palette, pixels, width, height, bpp)) {
        return ERR_WRITE;
    }
    if (!out.commit()) {
        return ERR_WRITE;
    }
    std::printf("done > %s\n", name);
    return 0;
}
