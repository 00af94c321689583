// Fuzz target for the VCDIFF decoder, apply_vcdiff, and the writer's deltas
// read back by it.
//
// Input: a flag byte, then
//   bit 0 clear: a 2-byte little-endian length L, L bytes of source (fewer
//     when the input ends first), and the rest is the patch. It is applied in
//     memory and through the streaming form (the source read in place, the
//     patch through reads that check their bounds, the target into a sink),
//     which must agree: the same status and message, and on success the
//     same bytes, of the size the result says. A failure has a message and
//     leaves the in-memory target empty; every read stays inside its input.
//   bit 0 set: the rest, up to 4 KiB, is a source; its first bytes, in
//     threes (offset and length of a change), give changes made from the
//     source's own bytes, and the writer's delta of them, in windows of
//     1 + (flag >> 1) bytes, must give the changed source back.
//
// Limits keep an input from asking for more than a little memory: windows
// of 256 KiB, 1 MiB of target in all.
#include "iso_sectors.h"
#include "vcdiff.h"
#include "vcdiff_apply.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

using veltharion::PatchLimits;
using veltharion::PatchResult;
using veltharion::PatchStatus;

[[noreturn]] void finding(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "fuzz finding: %s %s\n", what, detail.c_str());
    std::abort();
}

void require(bool ok, const char* what, const std::string& detail = {}) {
    if (!ok) {
        finding(what, detail);
    }
}

// Reads that must stay inside the bytes: the decoder is told the size.
class CheckedBytes final : public veltharion::ByteSource {
  public:
    explicit CheckedBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool read_at(std::uint64_t offset, std::span<std::uint8_t> dst) override {
        require(offset <= bytes_.size() && dst.size() <= bytes_.size() - offset,
                "a read past the input's end");
        if (!dst.empty()) {
            std::memcpy(dst.data(), bytes_.data() + offset, dst.size());
        }
        return true;
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

class Collect final : public veltharion::DeltaOut {
  public:
    bool write(std::span<const std::uint8_t> bytes) noexcept override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }
    std::vector<std::uint8_t> bytes_;
};

void apply_both_ways(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch) {
    PatchLimits limits;
    limits.target_window = 256u << 10;
    limits.delta_window = 256u << 10;
    limits.target_total = 1u << 20;
    std::vector<std::uint8_t> target;
    const PatchResult in_memory = veltharion::apply_vcdiff(source, patch, target, limits);
    CheckedBytes source_bytes(source);
    CheckedBytes patch_bytes(patch);
    Collect out;
    const PatchResult streamed = veltharion::apply_vcdiff(source_bytes, source.size(), patch_bytes,
                                                          patch.size(), out, limits);
    require(in_memory.status == streamed.status && in_memory.message == streamed.message,
            "the two forms disagree", in_memory.message + " | " + streamed.message);
    require(streamed.target_bytes == out.bytes_.size(), "target_bytes is not what the sink got");
    require(in_memory.windows == streamed.windows, "the windows counted differ");
    if (in_memory.status == PatchStatus::ok) {
        require(in_memory.message.empty(), "a message on success", in_memory.message);
        require(target == out.bytes_, "the two forms give different targets");
        require(target.size() <= limits.target_total, "a target past the limit");
    } else {
        require(!in_memory.message.empty(), "a failure without a message");
        require(target.empty(), "a failed target left in memory");
        require(in_memory.status != PatchStatus::write_error &&
                    in_memory.status != PatchStatus::read_error,
                "a read or write failure from memory", in_memory.message);
    }
}

void round_trip(std::uint8_t flag, std::span<const std::uint8_t> source) {
    std::vector<veltharion::DeltaChange> changes;
    std::vector<std::uint8_t> target(source.begin(), source.end());
    std::uint64_t end = 0;
    for (std::size_t i = 0; i + 3 <= std::min<std::size_t>(source.size(), 48); i += 3) {
        const std::uint64_t at = end + (source[i] + 256u * source[i + 1]) % 97u;
        const std::size_t length = source[i + 2] % 40u;
        if (at + length > source.size()) {
            break;
        }
        // The new bytes: the source's own, from its end backwards.
        const auto bytes = source.subspan(source.size() - length, length);
        changes.push_back({at, bytes});
        std::copy(bytes.begin(), bytes.end(), target.begin() + static_cast<std::ptrdiff_t>(at));
        end = at + length;
    }
    Collect delta;
    const std::uint32_t window = 1u + (flag >> 1);
    require(veltharion::write_vcdiff(source.size(), changes, delta, window) == 0,
            "the writer refused changes in order");
    std::vector<std::uint8_t> back;
    const PatchResult r = veltharion::apply_vcdiff(source, delta.bytes_, back);
    require(r.status == PatchStatus::ok, "the writer's delta refused", r.message);
    require(back == target, "the writer's delta gives another target");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> input(data, size);
    const std::uint8_t flag = input[0];
    if ((flag & 1) != 0) {
        round_trip(flag, input.subspan(1, std::min<std::size_t>(size - 1, 4096)));
        return 0;
    }
    const std::span<const std::uint8_t> rest = input.subspan(1);
    const std::size_t declared = rest.size() >= 2 ? rest[0] + 256u * rest[1] : 0u;
    const std::span<const std::uint8_t> after = rest.subspan(std::min<std::size_t>(2, rest.size()));
    const std::size_t source_size = std::min(declared, after.size());
    apply_both_ways(after.first(source_size), after.subspan(source_size));
    return 0;
}
