// The file formats behind the picture sinks. Each checks a picture as
// bmp_out always has (check_*: ERR_ARG or 0, before any file is touched)
// and encodes an accepted one into a byte output, a pending file or memory
// (encode_*: 0, ERR_WRITE or ERR_MEMORY).
#pragma once

#include "byte_out.h"
#include "picture_sink.h"

#include <cstdint>

namespace veltharion {

[[nodiscard]] std::int32_t check_bmp(const Picture& picture);
[[nodiscard]] std::int32_t encode_bmp(const Picture& picture, ByteOut& out);

// 24-bit RGB, or indexed colour at the same depth with 2, 16 or 256 entries.
[[nodiscard]] std::int32_t check_png(const Picture& picture);
[[nodiscard]] std::int32_t encode_png(const Picture& picture, ByteOut& out);

} // namespace veltharion
