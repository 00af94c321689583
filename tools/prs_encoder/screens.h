// Sample 262,144-byte screens (512 x 256 big-endian colour words) of the
// four kinds the benchmarks and tests compress.
#pragma once

#include <cstdint>
#include <vector>

namespace veltharion::prs_tools {

enum class ScreenKind {
    smooth, // gradients with flat shapes drawn over them
    noisy,  // the same picture with grain in every channel, like a photo
    random, // uniformly random bytes
    flat,   // one colour
};

inline constexpr int screen_width = 512;
inline constexpr int screen_height = 256;
inline constexpr std::size_t screen_bytes = 2 * screen_width * screen_height;

// The same screen for the same kind on every call.
std::vector<std::uint8_t> make_screen(ScreenKind kind);

} // namespace veltharion::prs_tools
