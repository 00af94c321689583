// bmp_out: writes a picture as an uncompressed bottom-up BMP file.
#include "fileio.h"

#include "driver.h"
#include "stdio_file.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace {

constexpr std::uint32_t header_bytes = 54;

struct Layout {
    std::uint32_t stride;
    std::uint32_t palette_bytes;
    std::uint32_t image_bytes;
    std::uint32_t file_bytes;
};

// Sizes of the file, or nullopt when one does not fit the 32-bit fields.
std::optional<Layout> layout_of(std::uint32_t width, std::uint32_t height, std::uint16_t bpp) {
    constexpr std::uint64_t limit = UINT32_MAX;
    const std::uint64_t row_bits = std::uint64_t{bpp} * width;
    const std::uint64_t stride = (row_bits + 31) / 32 * 4;
    const std::uint64_t palette_bytes = bpp < 16 ? (std::uint64_t{1} << bpp) * 4 : 0;
    const std::uint64_t image_bytes = stride * height;
    const std::uint64_t file_bytes = header_bytes + palette_bytes + image_bytes;
    if (std::uint64_t{width} * height > limit || row_bits > limit || image_bytes > limit ||
        file_bytes > limit) {
        return std::nullopt;
    }
    return Layout{static_cast<std::uint32_t>(stride), static_cast<std::uint32_t>(palette_bytes),
                  static_cast<std::uint32_t>(image_bytes), static_cast<std::uint32_t>(file_bytes)};
}

struct Field {
    std::uint8_t bytes;
    std::uint32_t value; // little-endian in the file
};

// The file header and the information header, field by field in file order.
constexpr std::array<Field, 16> header_fields(const Layout& layout, std::uint32_t width,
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

std::array<std::uint8_t, header_bytes> header_of(const Layout& layout, std::uint32_t width,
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

// The bitmap is written under a temporary name beside the output and renamed
// over it once every byte is out and the file is closed: a failed write
// leaves neither a truncated bitmap nor the temporary file, and an earlier
// bitmap of the same name survives.
class PendingFile {
  public:
    explicit PendingFile(const char* target) : target_(target) {
        // "x" never takes over someone else's file; step past leftovers.
        for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
            temp_ = target_ + ".tmp" + (attempt == 0 ? "" : std::to_string(attempt));
            errno = 0;
            file_.reset(std::fopen(temp_.c_str(), "wbx"));
            if (!file_ && errno != EEXIST) {
                break;
            }
        }
        created_ = file_ != nullptr;
    }

    ~PendingFile() {
        file_.reset();
        if (created_ && !committed_) {
            std::remove(temp_.c_str());
        }
    }

    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    [[nodiscard]] bool is_open() const { return file_ != nullptr; }

    [[nodiscard]] bool write(const std::uint8_t* bytes, std::size_t count) {
        return std::fwrite(bytes, 1, count, file_.get()) == count;
    }

    // Flushes, closes and renames over the target; false when any of it failed.
    [[nodiscard]] bool commit() {
        const bool flushed = std::fflush(file_.get()) == 0 && std::ferror(file_.get()) == 0;
        const bool closed = std::fclose(file_.release()) == 0;
        if (!flushed || !closed) {
            return false;
        }
        std::error_code error;
        std::filesystem::rename(temp_, target_, error);
        committed_ = !error;
        return committed_;
    }

  private:
    std::string target_;
    std::string temp_;
    veltharion::StdioFile file_;
    bool created_ = false;
    bool committed_ = false;
};

} // namespace

std::int32_t bmp_out(const char* name, const std::uint8_t* palette, const std::uint8_t* pixels,
                     std::uint32_t width, std::uint32_t height, std::uint16_t bpp) {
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
    const std::optional<Layout> layout = layout_of(width, height, bpp);
    if (!layout) {
        return ERR_ARG;
    }
    if (name == nullptr) {
        return ERR_WRITE; // nothing to open
    }

    PendingFile out(name);
    if (!out.is_open()) {
        return ERR_WRITE;
    }
    const auto header = header_of(*layout, width, height, bpp);
    if (!out.write(header.data(), header.size())) {
        return ERR_WRITE;
    }
    if (layout->palette_bytes != 0 && !out.write(palette, layout->palette_bytes)) {
        return ERR_WRITE;
    }
    for (std::uint32_t row = height; row-- > 0;) {
        if (!out.write(pixels + std::size_t{row} * layout->stride, layout->stride)) {
            return ERR_WRITE;
        }
    }
    if (!out.commit()) {
        return ERR_WRITE;
    }
    std::printf("done > %s\n", name);
    return 0;
}
