// Decoded bytes per second of dec_prs and check_prs on 262,144-byte screens,
// beside memcpy of the same bytes and zlib's uncompress of the same screen
// compressed at level 6. The closing table gives each figure as a ratio to
// zlib from the same run, which is what to compare across machines.
#include "prs.h"
#include "prs_encode.h"
#include "screens.h"

#include "median_flags.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using veltharion::prs_tools::make_screen;
using veltharion::prs_tools::prs_compress;
using veltharion::prs_tools::ScreenKind;
using Bytes = std::vector<std::uint8_t>;
// Builds each screen once in raw, PRS and zlib form, times four routines on these shared samples
// and sets their speeds against zlib's. The benchmark functions take their data from sample(),
// write into a Destination where they produce output, and report decoded bytes so that their rates
// compare. RatioReporter picks up those rates while the benchmarks run, under names such as
// dec_prs/a_smooth, and main prints the table from them afterwards.
constexpr std::size_t screen_bytes = veltharion::prs_tools::screen_bytes;

// One screen in three forms; raw is also what the decoders' output is compared with.
struct Sample {
    Bytes raw;
    Bytes prs;
    Bytes zlib;
};

// A destination for one screen whose address is 2,048 bytes past the
// source's modulo 4,096: source and destination that share their low
// address bits make loads wait on unrelated stores (4K aliasing), which
// would swing every figure of a run by where malloc happened to put things.
class Destination {
  public:
    // Example: a source at offset 100 in its page wants offset 2,148. If the block starts at
    // offset 3,000, the shift is (2,148 + 4,096 - 3,000) % 4,096 = 3,244, and 6,244 % 4,096 is
    // 2,148. Adding 4,096 keeps the unsigned subtraction from wrapping. The shift is at most
    // 4,095, so the 8,192 spare bytes leave room for a whole screen behind it.
    explicit Destination(const void* source) : block_(screen_bytes + 8192) {
        const auto src = reinterpret_cast<std::uintptr_t>(source) % 4096;
        const auto base = reinterpret_cast<std::uintptr_t>(block_.data());
        const auto want = (src + 2048) % 4096;
        data_ = block_.data() + (want + 4096 - base % 4096) % 4096;
    }
    [[nodiscard]] std::uint8_t* data() { return data_; }
    // Compares as many bytes as expected holds, which must not be more than the room after data_.
    [[nodiscard]] bool holds(const Bytes& expected) const {
        return std::memcmp(data_, expected.data(), expected.size()) == 0;
    }

  private:
    Bytes block_;
    // Points into block_, so it is valid as long as that vector keeps its storage.
    std::uint8_t* data_;
};

// Fills the cache on first use. Map nodes do not move, so a reference handed out earlier stays
// good when another kind is added.
Sample& sample(ScreenKind kind) {
    static std::map<ScreenKind, Sample> samples;
    auto it = samples.find(kind);
    if (it == samples.end()) {
        Sample s;
        s.raw = make_screen(kind);
        s.prs = prs_compress(s.raw);
        // zsize goes into compress2 as the room available, here zlib's worst case, and comes back
        // as the real length, to which the vector is then cut.
        uLongf zsize = compressBound(static_cast<uLong>(s.raw.size()));
        s.zlib.resize(zsize);
        if (compress2(s.zlib.data(), &zsize, s.raw.data(), static_cast<uLong>(s.raw.size()), 6) !=
            Z_OK) {
            std::abort();
        }
        s.zlib.resize(zsize);
        it = samples.emplace(kind, std::move(s)).first;
    }
    return it->second;
}

void bm_dec_prs(benchmark::State& state, ScreenKind kind) {
    const Sample& s = sample(kind);
    // The offset is set against the PRS stream, since that is the source this routine reads.
    Destination out(s.prs.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(dec_prs(s.prs.data(), out.data()));
        benchmark::ClobberMemory();
    }
    // Checked once after the loop, outside the timed part, on what the last iteration left.
    if (!out.holds(s.raw)) {
        state.SkipWithError("dec_prs output differs");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.raw.size()));
}

void bm_check_prs(benchmark::State& state, ScreenKind kind) {
    const Sample& s = sample(kind);
    std::uint32_t length = 0;
    std::uint32_t size = 0;
    for (auto _ : state) {
        const std::uint8_t* p = s.prs.data();
        // Makes the pointer opaque to the compiler, so that the check cannot be worked out once
        // and reused for later iterations.
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(check_prs(p, p + s.prs.size(), &length, &size));
    }
    // The check must have walked the whole stream and found the full decoded size, or the speed
    // would be that of an early exit.
    if (length != s.prs.size() || size != s.raw.size()) {
        state.SkipWithError("check_prs result differs");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.raw.size()));
}

void bm_memcpy(benchmark::State& state, ScreenKind kind) {
    const Sample& s = sample(kind);
    Destination out(s.raw.data());
    for (auto _ : state) {
        std::memcpy(out.data(), s.raw.data(), s.raw.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.raw.size()));
}

void bm_zlib(benchmark::State& state, ScreenKind kind) {
    const Sample& s = sample(kind);
    Destination out(s.zlib.data());
    for (auto _ : state) {
        // Set afresh in each iteration, because uncompress replaces the capacity in n with the
        // length it wrote.
        uLongf n = static_cast<uLongf>(screen_bytes);
        benchmark::DoNotOptimize(
            uncompress(out.data(), &n, s.zlib.data(), static_cast<uLong>(s.zlib.size())));
        benchmark::ClobberMemory();
    }
    if (!out.holds(s.raw)) {
        state.SkipWithError("zlib output differs");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.raw.size()));
}

struct Kind {
    const char* name;
    ScreenKind kind;
};
constexpr Kind kinds[] = {{"a_smooth", ScreenKind::smooth},
                          {"b_noisy", ScreenKind::noisy},
                          {"c_random", ScreenKind::random},
                          {"d_flat", ScreenKind::flat}};

// Keeps the bytes per second of each benchmark (the median when repeated)
// for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Means, deviations and other aggregates are left out of the table.
            if (run.run_type == Run::RT_Aggregate && !median) {
                continue;
            }
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) {
                continue;
            }
            std::string name = run.run_name.str();
            // A plain run is kept if it is the first of its name, and a median replaces it. Runs
            // of 5.0 and 5.2 GB/s followed by a median of 5.1 leave 5.1, while a single run
            // without aggregates still gives a figure.
            if (median || !rates_.count(name)) {
                rates_[name] = it->second.value;
            }
        }
    }

    void print_ratios() const {
        std::printf("\nratios to zlib uncompress on the same screen (GB/s in brackets)\n");
        std::printf("%-10s %18s %18s %18s %12s\n", "screen", "dec_prs", "check_prs", "memcpy",
                    "zlib (GB/s)");
        for (const Kind& k : kinds) {
            const double z = rate("zlib_uncompress", k.name);
            // Without a zlib rate there is nothing to divide by, so the row is dropped.
            if (z == 0) {
                continue; // filtered out
            }
            // A rate of 3e9 against a zlib rate of 1.5e9 gives 2.0x with 3.00 in brackets. The
            // text is returned as a string because buf ends with the call.
            const auto cell = [&](const char* routine) {
                char buf[64];
                const double r = rate(routine, k.name);
                std::snprintf(buf, sizeof buf, "%6.1fx (%6.2f)", z > 0 ? r / z : 0.0, r / 1e9);
                return std::string(buf);
            };
            std::printf("%-10s %18s %18s %18s %12.2f\n", k.name, cell("dec_prs").c_str(),
                        cell("check_prs").c_str(), cell("memcpy").c_str(), z / 1e9);
        }
    }

  private:
    // The key must be joined just as main joins the registered names; a benchmark that did not run
    // gives 0.
    [[nodiscard]] double rate(const char* routine, const char* kind) const {
        const auto it = rates_.find(std::string(routine) + "/" + kind);
        return it == rates_.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> rates_;
};

} // namespace

int main(int argc, char** argv) {
    for (const Kind& k : kinds) {
        benchmark::RegisterBenchmark((std::string("dec_prs/") + k.name).c_str(), bm_dec_prs,
                                     k.kind);
        benchmark::RegisterBenchmark((std::string("check_prs/") + k.name).c_str(), bm_check_prs,
                                     k.kind);
        benchmark::RegisterBenchmark((std::string("memcpy/") + k.name).c_str(), bm_memcpy, k.kind);
        benchmark::RegisterBenchmark((std::string("zlib_uncompress/") + k.name).c_str(), bm_zlib,
                                     k.kind);
        // Makes the sample before the benchmarks start and gives its stream sizes even for kinds
        // that a filter leaves out.
        const Sample& s = sample(k.kind);
        std::printf("%-9s prs %7zu bytes, zlib %7zu bytes\n", k.name, s.prs.size(), s.zlib.size());
    }
    veltharion::bench::initialize_with_medians(argc, argv, 9);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Has to follow the run, since rates_ is empty until then.
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
