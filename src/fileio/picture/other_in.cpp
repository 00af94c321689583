// Pictures of other formats through stb_image, as true colour; and the
// choice of reader by content.
#include "picture_in.h"

#include "host_file.h"
#include "status.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#ifdef VELTHARION_HAVE_STB_IMAGE
#include "stb_image_config.h"
#endif

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace veltharion {
namespace {

std::string num(std::uint64_t n) {
    return std::to_string(n);
}

#ifdef VELTHARION_HAVE_STB_IMAGE
// Lets unique_ptr hand the pixels back through stb_image's own free function, which need not match
// delete.
struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// Reads the header first and decodes only once the size it promises has passed the limit, so a
// small file that claims a huge picture is refused before its pixels are decoded. `out` is
// assigned only on success; a refusal leaves it as it was and puts the reason in `error`.
std::int32_t read_with_stb(std::span<const std::uint8_t> file, PictureIn& out, std::string& error) {
    if (file.empty()) {
        error = "an empty file, not a picture";
        return ERR_UNSUPPORTED;
    }
    // stb_image takes the length as an int. The limit of 96 MiB is 100,663,296 bytes, well under
    // INT_MAX, so the cast below loses nothing; a limit of 2 GiB or more would break it.
    if (file.size() > picture_in_max_file_bytes) {
        error = "file of " + num(file.size()) + " bytes is past the limit";
        return ERR_UNSUPPORTED;
    }
    const auto length = static_cast<int>(file.size());
    int w = 0;
    int h = 0;
    int channels = 0;
    if (stbi_info_from_memory(file.data(), length, &w, &h, &channels) == 0) {
        error = std::string("not a picture of a format read here (") + stbi_failure_reason() + ")";
        return ERR_UNSUPPORTED;
    }
    // Worked out in 64 bits, where two positive ints times 3 cannot overflow; a negative size
    // merely wraps, and the sign tests below still refuse it. Against 64 MiB, 4729 x 4729 passes
    // with 67,090,323 bytes, while 4730 x 4730 needs 67,118,700 and is refused.
    const std::uint64_t out_bytes = std::uint64_t(w) * std::uint64_t(h) * 3;
    if (w <= 0 || h <= 0 || out_bytes > picture_in_max_pixel_bytes) {
        error = num(static_cast<std::uint32_t>(w)) + " x " + num(static_cast<std::uint32_t>(h)) +
                " pixels is past the limit of " + num(picture_in_max_pixel_bytes >> 20) +
                " MiB of pixels";
        return ERR_UNSUPPORTED;
    }
    // The final 3 asks for red, green and blue whatever the file holds, so `channels`, the file's
    // own count, must not be used to step through the result. The owner frees the pixels on each
    // way out, also when the resize below throws.
    const std::unique_ptr<stbi_uc, StbFree> rgb(
        stbi_load_from_memory(file.data(), length, &w, &h, &channels, 3));
    if (!rgb) {
        error = std::string("damaged picture (") + stbi_failure_reason() + ")";
        return ERR_UNSUPPORTED;
    }
    PictureIn picture;
    picture.width = static_cast<std::uint32_t>(w);
    picture.height = static_cast<std::uint32_t>(h);
    picture.bpp = 24;
    const std::size_t bytes = std::size_t{picture.width} * picture.height * 3;
    picture.pixels.resize(bytes);
    // The outer two bytes of a pixel trade places, since PictureIn wants blue first: 10 20 30
    // becomes 30 20 10. Neither side pads its rows, so one running index serves the whole picture.
    for (std::size_t i = 0; i < bytes; i += 3) {
        picture.pixels[i] = rgb.get()[i + 2];
        picture.pixels[i + 1] = rgb.get()[i + 1];
        picture.pixels[i + 2] = rgb.get()[i];
    }
    out = std::move(picture);
    return 0;
}
#endif

constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

} // namespace

// Settled at compile time by the same macro that picks the body of read_other_picture, so the two
// agree.
bool other_pictures_supported() {
#ifdef VELTHARION_HAVE_STB_IMAGE
    return true;
#else
    return false;
#endif
}

std::int32_t read_other_picture(std::span<const std::uint8_t> file, PictureIn& out,
                                std::string& error) noexcept {
    try {
#ifdef VELTHARION_HAVE_STB_IMAGE
        return read_with_stb(file, out, error);
#else
        static_cast<void>(file);
        static_cast<void>(out);
        error = "neither a BMP nor a PNG file (other formats: built without stb_image)";
        return ERR_UNSUPPORTED;
#endif
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return ERR_MEMORY;
    }
}

std::int32_t read_picture(std::span<const std::uint8_t> file, PictureIn& out,
                          std::string& error) noexcept {
    if (file.empty()) {
        error = "an empty file, not a picture";
        return ERR_UNSUPPORTED;
    }
    // A match is final: a file that starts with BM and is refused by read_bmp is not offered to
    // stb_image. The size is tested first because a one-byte file has no file[1].
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') {
        return read_bmp(file, out, error);
    }
    if (file.size() >= sizeof png_signature &&
        std::memcmp(file.data(), png_signature, sizeof png_signature) == 0) {
        return read_png(file, out, error);
    }
    return read_other_picture(file, out, error);
}

std::int32_t read_picture_file(const std::string& path, PictureIn& out,
                               std::string& error) noexcept {
    try {
        std::vector<std::uint8_t> bytes;
        OpenFailure failure;
        switch (
            read_whole_file(path, ReadKinds::regular, picture_in_max_file_bytes, bytes, failure)) {
        case WholeRead::ok:
            break;
        // A nonzero failure.error is told as the system's reason; with 0 it was the kind of file
        // that was refused, and `refused` picks the wording.
        case WholeRead::cannot_open:
            // A FIFO or a device under a picture's name is refused, never waited on.
            error = failure.error != 0
                        ? path + ": cannot be opened (" + open_failure_text(failure) + ")"
                    : failure.refused == HostKind::folder
                        ? path + ": a folder, not a picture file"
                        : path + ": not a regular file (a FIFO or a device), not read";
            return ERR_READ;
        case WholeRead::too_large:
            error = path + ": larger than " + num(picture_in_max_file_bytes >> 20) +
                    " MiB, past what a picture file is taken to be";
            return ERR_READ;
        case WholeRead::read_failed:
            error = path + ": cannot be read";
            return ERR_READ;
        }
        const std::int32_t status = read_picture(bytes, out, error);
        // The readers see only bytes, so the path is added here. Out of memory keeps its short
        // line, since joining strings could need memory again.
        if (status != 0 && status != ERR_MEMORY) {
            error = path + ": " + error;
        }
        return status;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return ERR_MEMORY;
    }
}

} // namespace veltharion
