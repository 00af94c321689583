// Fuzz target for the PRS writers. The first input byte chooses how many
// bytes above the minimum to ask prs_compress_fit for; the rest are the bytes
// to compress, and their first 512 the bytes to fit (fitting takes every
// count of every copy at every position, which under the fuzzer's
// instrumentation would otherwise take most of the time). Every stream made must pass check_prs
// with its own length and the input's size, from a heap block of exactly its length, and decode
// into a block of exactly that size to the input. The shortest stream is never longer than the test
// encoder's, and lies within the minimum and maximum that fitting reports; a fit either has the
// length asked for or is refused only where the length cannot be made by its own account.
#include "compress.h"
#include "prs.h"
#include "prs_encode.h"
#include "status.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t fit_bytes = 512;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "prs_compress_fuzz: %s\n", what);
        std::abort();
    }
}

void check_stream(const std::vector<std::uint8_t>& stream, const std::uint8_t* data,
                  std::size_t size) {
    const auto src = std::make_unique<std::uint8_t[]>(stream.size());
    std::memcpy(src.get(), stream.data(), stream.size());
    std::uint32_t length = 0;
    std::uint32_t decoded = 0;
    check(check_prs(src.get(), src.get() + stream.size(), &length, &decoded) == 0,
          "check_prs rejects a stream made");
    check(length == stream.size(), "compressed length differs from the stream's");
    check(decoded == size, "decoded size differs from the input's");
    const auto dst = std::make_unique<std::uint8_t[]>(size);
    check(dec_prs(src.get(), dst.get()) == 0, "dec_prs failed");
    check(size == 0 || std::memcmp(dst.get(), data, size) == 0, "decoded bytes differ");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t input_size) {
    if (input_size == 0) {
        return 0;
    }
    const std::size_t extra = input[0];
    const std::size_t size = input_size - 1;
    // The bytes in a block of their own, so that reads outside them are caught.
    const auto data = std::make_unique<std::uint8_t[]>(size);
    if (size != 0) {
        std::memcpy(data.get(), input + 1, size);
    }

    std::vector<std::uint8_t> shortest;
    check(prs_compress(data.get(), size, shortest) == 0, "prs_compress failed");
    check_stream(shortest, data.get(), size);
    const auto greedy = veltharion::prs_tools::prs_compress({data.get(), size});
    check(shortest.size() <= greedy.size(), "longer than the test encoder's stream");

    const std::size_t fit_size = std::min<std::size_t>(size, fit_bytes);
    if (fit_size != size) {
        check(prs_compress(data.get(), fit_size, shortest) == 0, "prs_compress failed");
    }
    std::vector<std::uint8_t> fitted;
    std::size_t lo = 0;
    std::size_t hi = 0;
    const std::size_t target = shortest.size() + extra;
    const std::int32_t status = prs_compress_fit(data.get(), fit_size, target, fitted, &lo, &hi);
    check(lo == shortest.size(), "fitting's minimum differs from prs_compress");
    check(lo <= hi, "maximum below the minimum");
    if (status == 0) {
        check(fitted.size() == target, "fitted stream of another length");
        check_stream(fitted, data.get(), fit_size);
    } else {
        check(status == ERR_ARG, "fitting failed other than by an unreachable length");
        check(fitted.empty(), "a refused fit left bytes");
        // The two ends are always reachable.
        check(target != lo && target != hi, "refused the minimum or the maximum");
    }
    if (extra == 0) {
        check(status == 0 && fitted == shortest, "a fit to the minimum differs from the shortest");
    }
    return 0;
}
