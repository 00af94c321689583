// The benchmarks' default flags: medians of interleaved repetitions, since
// the machines they run on are shared and a ratio is only as good as both
// its figures. Flags given on the command line come later and win.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace veltharion::bench {

// benchmark::Initialize with `repetitions` interleaved repetitions reported
// as their aggregates, before the command line's own flags.
inline void initialize_with_medians(int argc, char** argv, int repetitions) {
    static std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, {repeat.data(), interleave, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

} // namespace veltharion::bench
