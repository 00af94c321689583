// PRS stream writers: the shortest stream for given bytes, and a stream of
// exactly a chosen length.
//
// Length of a stream: every command costs control bits and data bytes
// (literal 1 bit + 1 byte; short copy 4 + 1; compact long copy 2 + 2;
// extended long copy 2 + 3; end marker 2 + 2), and control bytes are opened
// only when a bit is needed, so a stream of B control bits and D data bytes
// is ceil(B / 8) + D bytes long. Both functions search over every parse with
// exact match lengths, keyed by input position and the number of bits taken
// from the current control byte.
//
// Reachable lengths. The shortest stream is the minimum. The longest one takes
// every byte alone, as an extended copy of count 1 where the byte occurred
// within the last 8,191 bytes and as a literal otherwise (no other parse has
// more bits or more data bytes); that is the maximum. Not every length in
// between can be made. From the longest stream the smallest step down is an
// extended copy of count 1 turned back into a literal, 2 or 3 bytes, so one
// less than the maximum is out of reach but in rare inputs, and three less
// often is too. Small inputs have gaps for want of choices: "AA" gives 5 and
// 7, not 6; "AAA" 5 to 10 but not 9; twelve bytes "A" 7 to 40 but not 38 or
// 39. Near the minimum one-byte steps abound (a compact copy written with an
// extended count).
//
// A stream of a chosen length is made as a lead of bytes each taken alone by
// its longest command, then the rest fitted within 7 bytes of its shortest:
// each byte more in the lead adds 0 to 5 bytes to the whole, so some lead
// comes within 7 of any length from the minimum to the maximum. This reaches
// the same lengths as a search over every parse on every input tried (the
// tests compare them exhaustively on small inputs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Replaces `out` with the shortest stream, end marker included, that decodes
// to the `size` bytes at `data` (null allowed when size is 0). Returns 0;
// ERR_ARG for null data with a non-zero size or a size above 1,073,741,824
// (what a stream may decode to); ERR_MEMORY when working memory (13 bytes
// per input byte besides the stream; 3.3 MiB for a 262,144-byte screen)
// cannot be had. On failure `out` is left empty.
[[nodiscard]] std::int32_t prs_compress(const std::uint8_t* data, std::size_t size,
                                        std::vector<std::uint8_t>& out);

// Replaces `out` with a stream of exactly `target` bytes that decodes to the
// `size` bytes at `data`. Stores the minimum and maximum stream lengths
// (see above) through `minimum` and `maximum`, each where non-null, whenever
// the arguments are valid, also when the target cannot be met. Returns 0;
// ERR_ARG for bad arguments as prs_compress, or when no stream of `target`
// bytes exists (below the minimum, above the maximum, or in a gap);
// ERR_MEMORY when working memory cannot be had. Besides what prs_compress
// takes, fitting keeps 8 bytes per position of the fitted part: 32 KiB as a
// rule, up to 8 per input byte where the first try fails.
// On failure `out` is left empty.
[[nodiscard]] std::int32_t prs_compress_fit(const std::uint8_t* data, std::size_t size,
                                            std::size_t target, std::vector<std::uint8_t>& out,
                                            std::size_t* minimum, std::size_t* maximum);
