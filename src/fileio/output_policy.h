// Where and how bmp_out writes the runs' pictures when the command line asks
// for it: another folder, another format, never replacing a file, quietly,
// or not at all (the --list report). With no policy installed bmp_out writes
// the BMP file under the name it is given and prints the done line, as ever.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace veltharion {

// Encodes a picture that bmp_out has accepted (its arguments and buffer
// layout) into `out`. Returns 0, ERR_ARG or ERR_WRITE.
using PictureEncoder = std::int32_t (*)(std::FILE* out, const std::uint8_t* palette,
                                        const std::uint8_t* pixels, std::uint32_t width,
                                        std::uint32_t height, std::uint16_t bpp);

struct OutputPolicy {
    std::string folder;               // empty: the current folder
    std::string extension;            // replaces the names' ".BMP"; empty keeps it
    PictureEncoder encoder = nullptr; // null: BMP
    bool no_clobber = false;          // an existing file is kept and named, never replaced
    bool quiet = false;               // no done or kept lines
    bool write = true;                // false: accepted pictures are neither written nor told
};

// The policy in force, or null.
[[nodiscard]] const OutputPolicy* current_output_policy();

// Installs `policy` until the guard goes out of scope.
class ScopedOutputPolicy {
  public:
    explicit ScopedOutputPolicy(const OutputPolicy& policy);
    ~ScopedOutputPolicy();
    ScopedOutputPolicy(const ScopedOutputPolicy&) = delete;
    ScopedOutputPolicy& operator=(const ScopedOutputPolicy&) = delete;

  private:
    const OutputPolicy* previous_;
};

// The file that the picture the runs call `name` becomes: "STAFFA_D1.BMP"
// in the folder "out" as PNG is "out/STAFFA_D1.png".
[[nodiscard]] std::string output_path(const OutputPolicy& policy, std::string_view name);

} // namespace veltharion
