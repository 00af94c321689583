// Input bytes per second of prs_compress (the shortest stream) beside the
// test encoder of tools/prs_encoder on the four 262,144-byte screens, with
// the stream sizes of both and the heap that one prs_compress call takes at
// its peak, counted by this program's operator new.
#include "compress.h"
#include "prs_encode.h"
#include "screens.h"

#include "median_flags.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Replaces the global new and delete with counting ones, compresses each screen once with both
// encoders for a size and heap table, then times the two encoders. The table comes first: main
// sets the peak to the current live count, makes one call and reads the rise, all before a timed
// benchmark runs. The counters go on counting during the timed part, so both encoders pay the same
// small cost per allocation.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

// Each block carries its size in front, so that delete knows what it frees.
constexpr std::size_t header = alignof(std::max_align_t);

// With a 16-byte header, a request for 100 bytes takes 116 from malloc and counts 100. Moving the
// result on by the strictest alignment keeps it aligned for ordinary types.
void* counted_new(std::size_t size) {
    void* raw = std::malloc(size + header);
    if (raw == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(raw) = size;
    // fetch_add returns the count before the addition, hence the second size.
    const std::size_t live = g_live.fetch_add(size) + size;
    std::size_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends once this thread has stored its figure or
    // another has stored one at least as high.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(raw) + header;
}

void counted_delete(void* p) {
    // Deleting null is legal, and there is no header in front of it to read.
    if (p == nullptr) {
        return;
    }
    void* raw = static_cast<char*>(p) - header;
    g_live.fetch_sub(*static_cast<std::size_t*>(raw));
    std::free(raw);
}

} // namespace

void* operator new(std::size_t size) {
    return counted_new(size);
}
void* operator new[](std::size_t size) {
    return counted_new(size);
}
void operator delete(void* p) noexcept {
    counted_delete(p);
}
void operator delete[](void* p) noexcept {
    counted_delete(p);
}
// The size passed in is not needed, as the header holds the one that was counted.
void operator delete(void* p, std::size_t) noexcept {
    counted_delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_delete(p);
}

namespace {

using veltharion::prs_tools::make_screen;
using veltharion::prs_tools::ScreenKind;
using Bytes = std::vector<std::uint8_t>;

struct Kind {
    const char* name;
    ScreenKind kind;
};
constexpr Kind kinds[] = {{"a_smooth", ScreenKind::smooth},
                          {"b_noisy", ScreenKind::noisy},
                          {"c_random", ScreenKind::random},
                          {"d_flat", ScreenKind::flat}};

const Bytes& screen(ScreenKind kind) {
    static const Bytes screens[] = {make_screen(ScreenKind::smooth), make_screen(ScreenKind::noisy),
                                    make_screen(ScreenKind::random), make_screen(ScreenKind::flat)};
    // The kind is used as an index, so the array's order must follow the enumerators' values.
    return screens[static_cast<int>(kind)];
}

void bm_prs_compress(benchmark::State& state, ScreenKind kind) {
    const Bytes& raw = screen(kind);
    Bytes out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(prs_compress(raw.data(), raw.size(), out));
        benchmark::ClobberMemory();
    }
    state.counters["stream"] = static_cast<double>(out.size());
    // Counts input bytes, not stream bytes, so that both encoders are rated on the same work.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(raw.size()));
}

void bm_test_encoder(benchmark::State& state, ScreenKind kind) {
    const Bytes& raw = screen(kind);
    Bytes out;
    for (auto _ : state) {
        out = veltharion::prs_tools::prs_compress(raw);
        benchmark::ClobberMemory();
    }
    state.counters["stream"] = static_cast<double>(out.size());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(raw.size()));
}

} // namespace

int main(int argc, char** argv) {
    std::printf("%-9s %12s %12s %8s %14s\n", "screen", "prs_compress", "test encoder", "ratio",
                "heap peak");
    for (const Kind& k : kinds) {
        const Bytes& raw = screen(k.kind);
        Bytes ours;
        // The screens exist by now and ours is empty, so neither adds to the rise measured from
        // here.
        const std::size_t before = g_live.load();
        g_peak.store(before);
        if (prs_compress(raw.data(), raw.size(), ours) != 0) {
            std::fprintf(stderr, "prs_compress failed on %s\n", k.name);
            return 1;
        }
        // If 3,000,000 bytes were live before and 3,500,000 at the highest, the call took 500,000,
        // printed as 0.48 MiB.
        const std::size_t peak = g_peak.load() - before;
        // Runs after the peak has been read, so its own allocations stay out of the figure.
        const Bytes theirs = veltharion::prs_tools::prs_compress(raw);
        // A ratio below 1 means the prs_compress stream is the shorter: 90,000 against 100,000
        // bytes prints 0.9000.
        std::printf("%-9s %12zu %12zu %8.4f %10.2f MiB\n", k.name, ours.size(), theirs.size(),
                    static_cast<double>(ours.size()) / static_cast<double>(theirs.size()),
                    static_cast<double>(peak) / (1024.0 * 1024.0));
        benchmark::RegisterBenchmark((std::string("prs_compress/") + k.name).c_str(),
                                     bm_prs_compress, k.kind)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("test_encoder/") + k.name).c_str(),
                                     bm_test_encoder, k.kind)
            ->Unit(benchmark::kMillisecond);
    }
    veltharion::bench::initialize_with_medians(argc, argv, 5);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
