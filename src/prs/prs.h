// PRS compressed streams: a bounded scanner and an unchecked decoder.
//
// A stream is a run of commands, each a few control bits then its data
// bytes, closed by the end marker. Control bits come from control bytes,
// lowest bit first. A control byte is read when a command needs a bit and the
// current byte has none left, so it lies right where that bit is wanted:
// after the data bytes of the commands before, ahead of the data bytes of the
// command that needs it. A command begun at bit 7 takes its other bits from
// the next control byte, which comes before its own data. The stream begins
// with a control byte.
//
//   command        bits      data     makes
//   literal        1         V        the byte V
//   short copy     0 0 h l   D        2h + l + 2 bytes (2..5), 256 - D back (1..256)
//   long copy      0 1       A B      W = A + 256 B, W & 7 not 0: (W & 7) + 2 bytes
//                                     (3..9), 8192 - (W >> 3) back (1..8192)
//   extended copy  0 1       A B C    W & 7 = 0, W not 0: C + 1 bytes (1..256),
//                                     8192 - (W >> 3) back (1..8191)
//   end marker     0 1       00 00    nothing; the rest of its control byte is unused
//
// A copy takes its bytes one at a time, in order, each from `back` bytes
// before the current end of the output, so a copy with `back` below its
// count repeats the output's last `back` bytes. A copy reaching before the first output
// byte is ERR_REFERENCE; a stream that decodes to more than 1,073,741,824
// bytes is ERR_OVERRUN, like one whose commands run past the scan end.
#pragma once

#include <cstdint>

// The largest decoded size a stream may have; the scanner refuses more
// (ERR_OVERRUN) and the writers take no more.
inline constexpr std::uint32_t prs_max_decoded_size = 0x40000000;

// Walks the stream at `start` without reading at or beyond `end`. On success
// stores the compressed length and decoded size (each where non-null) and
// returns 0; otherwise ERR_ARG, ERR_REFERENCE or ERR_OVERRUN, outputs untouched.
[[nodiscard]] std::int32_t check_prs(const std::uint8_t* start, const std::uint8_t* end,
                                     std::uint32_t* length, std::uint32_t* size);

// Decodes a stream that check_prs accepted into `dst`, which must hold its
// decoded size. Returns 0, or ERR_ARG for a null argument.
std::int32_t dec_prs(const std::uint8_t* src, std::uint8_t* dst);
