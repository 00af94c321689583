// PRS stream writers for tests and sample-data tools; nothing here ships in
// the extractor, which only decodes.
//
// Two ways to make a stream:
//  - prs_compress() turns bytes into one complete stream (a hash-chain
//    matcher using literals, short copies and compact and extended long
//    copies, closed by the end marker).
//  - PrsBuilder writes exactly the commands it is told, so a test can place a
//    command at a chosen control bit, split a copy across control bytes or
//    build a stream the scanner must reject (bad distance, no end marker).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace veltharion::prs_tools {

// One complete stream, ending in the end marker, that decodes to `data`.
std::vector<std::uint8_t> prs_compress(std::span<const std::uint8_t> data);

// Command-by-command stream writer.
//
// Control bytes are placed the way the decoder finds them: a new control byte
// is reserved at the current end of the stream when a bit is needed and the
// current one is full, and a command's data bytes are appended right after
// its last control bit. So a command begun at bit 7 continues in the next
// control byte, with its data bytes after that byte.
//
// The command calls throw std::invalid_argument for a count or distance the
// command cannot encode. They do not check that a copy stays within the bytes
// produced so far: streams with bad references are wanted by tests. While
// tracking is on (the default) the builder also keeps the bytes the stream
// decodes to, as long as every copy stayed in range; turn it off to build
// streams that decode to more than memory allows.
class PrsBuilder {
  public:
    explicit PrsBuilder(bool track_output = true) : track_(track_output) {}

    // Control bits 1; data: the byte.
    void literal(std::uint8_t value);
    // Bits 0 1; compact count (3..9, distance 1..8192) when it fits, else the
    // extended count (1..256, distance 1..8191).
    void long_copy(std::uint32_t distance, std::uint32_t count);
    // Bits 0 1; data A B with count field count - 2. Count 3..9, distance 1..8192.
    void long_copy_compact(std::uint32_t distance, std::uint32_t count);
    // Bits 0 1; data A B C with count field 0 and C = count - 1.
    // Count 1..256, distance 1..8191.
    void long_copy_extended(std::uint32_t distance, std::uint32_t count);
    // Bits 0 0 h l; data D = 256 - distance. Count 2..5, distance 1..256.
    void short_copy(std::uint32_t distance, std::uint32_t count);
    // Bits 0 1; data 00 00.
    void end();

    // Raw pieces for malformed streams: one control bit, one data byte.
    void bit(bool value);
    void byte(std::uint8_t value);

    // Control bits already taken from the current control byte, 0..8; 8 (also
    // before the first bit) means the next bit opens a new control byte.
    [[nodiscard]] unsigned bits_used() const { return bits_used_; }
    // Bytes the commands so far produce.
    [[nodiscard]] std::uint64_t produced() const { return produced_; }
    // False once a copy reached before the first produced byte.
    [[nodiscard]] bool references_valid() const { return refs_ok_; }
    // Decoded bytes so far (empty when tracking is off); meaningful only
    // while references_valid().
    [[nodiscard]] const std::vector<std::uint8_t>& expected() const { return expected_; }
    // The stream so far.
    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return out_; }

    // Hands over the stream and leaves the builder empty. Does not add the
    // end marker: call end() first for a complete stream.
    std::vector<std::uint8_t> finish();

  private:
    void copy(std::uint32_t distance, std::uint32_t count);

    std::vector<std::uint8_t> out_;
    std::vector<std::uint8_t> expected_;
    std::size_t ctrl_pos_ = 0;
    unsigned bits_used_ = 8;
    std::uint64_t produced_ = 0;
    bool track_;
    bool refs_ok_ = true;
};

} // namespace veltharion::prs_tools
