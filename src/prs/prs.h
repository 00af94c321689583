// PRS compressed streams: a bounded scanner and an unchecked decoder.
#pragma once

#include <cstdint>

// Walks the stream at `start` without reading at or beyond `end`. On success
// stores the compressed length and decoded size (each where non-null) and
// returns 0; otherwise ERR_ARG, ERR_REFERENCE or ERR_OVERRUN, outputs untouched.
[[nodiscard]] std::int32_t check_prs(const std::uint8_t* start, const std::uint8_t* end,
                                     std::uint32_t* length, std::uint32_t* size);

// Decodes a stream that check_prs accepted into `dst`, which must hold its
// decoded size. Returns 0, or ERR_ARG for a null argument.
std::int32_t dec_prs(const std::uint8_t* src, std::uint8_t* dst);
