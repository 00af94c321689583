// The page's path through the core, natively: the sample disc's files held
// in memory as a FileSet (the page's disc host), opened with open_disc as
// the page opens them, both runs into a MemorySink, as BMP and as PNG. The
// same work the page's module does in node and in the browser
// (bench/web_bench.js), so that the WebAssembly figures have a native one
// beside them.
#include "disc_image.h"
#include "file_set.h"
#include "picture_sink.h"
#include "run_context.h"
#include "sample_disc.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace sd = veltharion::sample_disc;
using namespace veltharion;

class MemoryFiles final : public FileSetReader {
  public:
    std::vector<std::vector<std::uint8_t>> bytes;
    bool read(std::size_t index, std::uint64_t offset, std::span<std::uint8_t> dst) override {
        std::memcpy(dst.data(), bytes[index].data() + offset, dst.size());
        return true;
    }
};

class NoMessages final : public MessageSink {
  public:
    NoMessages()
        : MessageSink(MessageStyle{MessageLanguage::english, MessageEncoding::utf8, true}) {}
    void error_text(std::int32_t, std::string_view) noexcept override {}
};

void page_run(benchmark::State& state, PictureFormat format) {
    const sd::BuiltDisc built = sd::build(sd::standard_disc());
    MemoryFiles memory;
    std::vector<FileSetEntry> entries;
    for (const auto& [name, bytes] : built.files) {
        entries.push_back({name, bytes.size()});
        memory.bytes.emplace_back(bytes.begin(), bytes.end());
    }
    std::size_t made = 0;
    for (auto _ : state) {
        FileSet files(entries, memory);
        std::string error;
        DiscKind kind;
        const std::unique_ptr<DiscSource> disc =
            open_disc(files, disc_path_of_set(files), error, kind);
        MemorySink pictures(format);
        NoMessages messages;
        const RunContext context{*disc, pictures, messages, no_observer(), true};
        const std::int32_t status = extract_staff(context) | extract_title(context);
        benchmark::DoNotOptimize(status);
        made = pictures.files().size();
    }
    state.counters["pictures"] = static_cast<double>(made);
}

BENCHMARK_CAPTURE(page_run, bmp, PictureFormat::bmp)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page_run, png, PictureFormat::png)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
