// Fuzz target for the whole staff-roll run, extract_staff, on arbitrary
// STAFF?.DAT and STAFF?.PRG contents served from memory.
//
// Input: one flag byte, a 2-byte little-endian length L, then L bytes of the
// .DAT file and the rest as the .PRG file (L is cut to what is there). Flag
// bit 0 clear: only letter A is on the disc, so the run ends at the missing
// STAFFB.DAT; set: every letter A to E gets the same pair.
#include "driver.h"
#include "memory_disc.h"
#include "run_harness.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltharion;
    if (size < 3) {
        return 0;
    }
    const bool all_letters = (data[0] & 1) != 0;
    const std::size_t dat_length =
        std::min(static_cast<std::size_t>(data[1] | data[2] << 8), size - 3);
    const std::span<const std::uint8_t> dat(data + 3, dat_length);
    const std::span<const std::uint8_t> prg(data + 3 + dat_length, size - 3 - dat_length);

    test::MemoryDisc disc;
    for (char letter = 'A'; letter <= (all_letters ? 'E' : 'A'); ++letter) {
        disc.add_view(std::string("STAFF") + letter + ".DAT", dat);
        disc.add_view(std::string("STAFF") + letter + ".PRG", prg);
    }
    const std::int32_t result = extract_staff(fuzz::context(disc));
    fuzz::require(result == 0 || result == -1, "run result neither 0 nor -1",
                  std::to_string(result));
    fuzz::require(result == -1 || all_letters, "run succeeded with letters missing");
    fuzz::check_and_clear_outputs();
    return 0;
}
