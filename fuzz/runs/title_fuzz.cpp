// Fuzz target for the whole title run, extract_title, on an arbitrary
// TITLE.PRG served from memory.
//
// The character area is 315,648 bytes, far beyond what a fuzzer mutates
// well, so the input has two forms, chosen by bit 0 of its first byte:
//  - clear: the rest of the input is TITLE.PRG as it stands;
//  - set: a 2-byte little-endian length P, then P bytes of other data
//    (padded with 0x01 up to a multiple of 4), then a character area made
//    here (256 zero bytes, then the input's tail repeated), then the tail
//    itself as the table area and whatever follows it.
// Either way the run sees one file and nothing else of the input.
#include "driver.h"
#include "memory_disc.h"
#include "run_harness.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace {

constexpr std::size_t character_area_offset = 315'648;
constexpr std::size_t zero_run = 256;

std::span<const std::uint8_t> expand(const std::uint8_t* data, std::size_t size,
                                     std::vector<std::uint8_t>& file) {
    if (size < 3) {
        return {};
    }
    const std::size_t prefix = std::min(static_cast<std::size_t>(data[1] | data[2] << 8), size - 3);
    const std::span<const std::uint8_t> tail(data + 3 + prefix, size - 3 - prefix);
    file.assign(data + 3, data + 3 + prefix);
    file.resize((prefix + 3) & ~std::size_t{3}, 0x01);
    file.resize(file.size() + zero_run, 0);
    const std::size_t area_end = file.size() - zero_run + character_area_offset;
    while (file.size() < area_end) {
        if (tail.empty()) {
            file.resize(area_end, 0);
            break;
        }
        const std::size_t take = std::min(tail.size(), area_end - file.size());
        file.insert(file.end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(take));
    }
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltharion;
    if (size < 1) {
        return 0;
    }
    static std::vector<std::uint8_t> expanded;
    const std::span<const std::uint8_t> file =
        (data[0] & 1) != 0 ? expand(data, size, expanded)
                           : std::span<const std::uint8_t>(data + 1, size - 1);

    test::MemoryDisc disc;
    disc.add_view("TITLE.PRG", file);
    const std::int32_t result = extract_title(fuzz::context(disc));
    fuzz::require(result == 0 || result == -1, "run result neither 0 nor -1",
                  std::to_string(result));
    // The bitmap is written last: it exists exactly when the run succeeded.
    fuzz::require(std::filesystem::exists(fuzz::work_folder() / "TITLE.BMP") == (result == 0),
                  "TITLE.BMP does not match the run result");
    fuzz::check_and_clear_outputs();
    return 0;
}
