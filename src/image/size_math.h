// Size arithmetic of the transforms (internal).
#pragma once

#include <cstdint>
#include <optional>

namespace veltharion::detail {

// a × b when the product fits in 32 bits. Sizes that pass this stay far from
// the limits of std::size_t, so no later offset computed from them can wrap.
[[nodiscard]] constexpr std::optional<std::uint32_t> mul32(std::uint32_t a,
                                                           std::uint32_t b) noexcept {
    const std::uint64_t product = std::uint64_t{a} * b;
    if (product > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(product);
}

// Bytes per pixel or per element: bits ÷ 8, a count of at most 255. Depths of
// 2,048 bits and more lie outside that range and give 0, like depths below 8.
[[nodiscard]] constexpr std::uint32_t whole_bytes(std::uint16_t bits) noexcept {
    const std::uint32_t bytes = bits / 8u;
    return bytes > 255u ? 0u : bytes;
}

} // namespace veltharion::detail
