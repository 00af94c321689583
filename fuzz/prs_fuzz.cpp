// Fuzz target for the PRS scanner and decoder. The input is the whole scan
// window, in a heap block of exactly its size; an accepted stream is decoded
// from a block of exactly its compressed length into one of exactly its
// decoded size, so ASan sees any byte read or written outside them. Both
// routines must agree with the plain reference decoder.
#include "prs.h"
#include "prs_reference.h"
#include "status.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "prs_fuzz: %s\n", what);
        std::abort();
    }
}

// Larger outputs cannot come from inputs of libFuzzer's usual sizes; skip
// decoding them rather than allocate without bound.
constexpr std::uint32_t max_decode = 64u << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto window = std::make_unique<std::uint8_t[]>(size);
    if (size != 0) {
        std::memcpy(window.get(), data, size);
    }
    constexpr std::uint32_t untouched = 0xA5A5A5A5;
    std::uint32_t length = untouched;
    std::uint32_t decoded = untouched;
    const std::int32_t status = check_prs(window.get(), window.get() + size, &length, &decoded);
    const auto ref = veltharion::prs_test::reference_decode({window.get(), size},
                                                            decoded < max_decode || status != 0);

    check(status == ref.status, "check_prs and the reference disagree on the status");
    if (status != 0) {
        check(length == untouched && decoded == untouched, "a rejection stored an output");
        return 0;
    }
    check(length == ref.length, "compressed length differs from the reference");
    check(decoded == ref.size, "decoded size differs from the reference");
    check(length >= 3 && length <= size, "compressed length outside the window");
    if (decoded > max_decode) {
        return 0;
    }

    const auto src = std::make_unique<std::uint8_t[]>(length);
    std::memcpy(src.get(), window.get(), length);
    const auto dst = std::make_unique<std::uint8_t[]>(decoded);
    check(dec_prs(src.get(), dst.get()) == 0, "dec_prs failed on an accepted stream");
    check(decoded == 0 || std::memcmp(dst.get(), ref.output.data(), decoded) == 0,
          "dec_prs output differs from the reference");
    return 0;
}
