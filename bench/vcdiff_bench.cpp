// apply_vcdiff on a 64 MiB image in memory, through the streaming form (a
// byte source and a sink), beside memcpy of the same bytes: the writer's
// patch of 100 changed sectors (copies of megabytes), and a fine-grained
// patch of a COPY of 48 bytes and an ADD of 16 in every 64 (xdelta3's kind
// for a scattered edit), whose copies go through the source cache, in
// windows of 1 MiB and of 64 bytes.
#include "iso_sectors.h"
#include "vcdiff.h"
#include "vcdiff_apply.h"
#include "vcdiff_craft.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using veltharion::test::Bytes;

constexpr std::size_t image_bytes = 64u << 20;

const Bytes& image() {
    static const Bytes bytes = [] {
        Bytes b(image_bytes);
        std::mt19937 random(64);
        for (auto& x : b) {
            x = static_cast<std::uint8_t>(random());
        }
        return b;
    }();
    return bytes;
}

class Discard final : public veltharion::DeltaOut {
  public:
    bool write(std::span<const std::uint8_t> bytes) noexcept override {
        benchmark::DoNotOptimize(bytes.data());
        total_ += bytes.size();
        return true;
    }
    std::uint64_t total_ = 0;
};

class VectorOut final : public veltharion::DeltaOut {
  public:
    bool write(std::span<const std::uint8_t> bytes) noexcept override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }
    Bytes bytes_;
};

Bytes writer_patch() {
    static const Bytes sector(2352, 0x5A);
    std::vector<veltharion::DeltaChange> changes;
    for (std::uint64_t i = 0; i < 100; ++i) {
        changes.push_back({i * (image_bytes / 100), sector});
    }
    VectorOut out;
    static_cast<void>(veltharion::write_vcdiff(image_bytes, changes, out));
    return out.bytes_;
}

// Windows of `window` bytes over the whole image, each a COPY of 48 bytes
// and an ADD of 16 in every 64.
Bytes fine_patch(std::uint32_t window) {
    std::vector<veltharion::test::CraftedWindow> windows;
    const Bytes fresh(16, 0xEE);
    for (std::uint64_t start = 0; start < image_bytes; start += window) {
        veltharion::test::CraftedWindow w;
        w.indicator = 1;
        w.segment_size = window;
        w.segment_at = start;
        w.target_size = window;
        for (std::uint32_t at = 0; at < window; at += 64) {
            w.parts.copy(48, 0, at);
            w.parts.add(fresh);
        }
        windows.push_back(std::move(w));
    }
    return veltharion::test::crafted_patch(windows);
}

void apply(benchmark::State& state, const Bytes& patch) {
    veltharion::SpanImageBytes source(image());
    veltharion::SpanImageBytes patch_bytes(patch);
    for (auto _ : state) {
        Discard out;
        const veltharion::PatchResult r =
            veltharion::apply_vcdiff(source, image_bytes, patch_bytes, patch.size(), out);
        if (r.status != veltharion::PatchStatus::ok || out.total_ != image_bytes) {
            state.SkipWithError(r.message.c_str());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image_bytes));
}

void BM_WriterPatch(benchmark::State& state) {
    static const Bytes patch = writer_patch();
    apply(state, patch);
}

void BM_FineGrainedPatch(benchmark::State& state) {
    static const Bytes patch = fine_patch(1u << 20);
    apply(state, patch);
}

// The same in windows of 64 bytes: what each window's start costs.
void BM_TinyWindowsPatch(benchmark::State& state) {
    static const Bytes patch = fine_patch(64);
    apply(state, patch);
}

void BM_Memcpy(benchmark::State& state) {
    Bytes to(image_bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), image().data(), image_bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image_bytes));
}

BENCHMARK(BM_WriterPatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FineGrainedPatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TinyWindowsPatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
