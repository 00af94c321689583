// The whole extraction of the sample disc (all ten staff-roll files and the
// title), run in-process through the same functions the program calls with
// the console sent to /dev/null, beside the floor of the same work without
// the extraction: reading the same disc files into buffers of the runs' sizes
// and writing as many bytes into as many files of the same kind of folder.
//
// The stages of the run are measured one by one on the same data (reading,
// scanning, decoding, crop and colour conversion, tile drawing, writing), and
// the closing table gives each as a share of the whole run and the run as a
// multiple of the floor.
#include "driver.h"
#include "fileio.h"
#include "image.h"
#include "prs.h"
#include "sample_disc.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sd = veltharion::sample_disc;
using Bytes = std::vector<std::uint8_t>;

// Sets up the sample disc once, then times the whole extraction, a floor of plain file reads and
// writes, and six stages of the work on their own. prepare writes the disc, loads its files and
// lets scan record where the streams lie; the stages then work from those pointers. The reporter
// gathers the times by name during the run, and main prints the breakdown after it. The
// extraction, the floor and the writing stage run inside a RunScope, since they write to relative
// paths.
constexpr std::uint32_t staff_buffer = 500'000;
constexpr std::uint32_t title_buffer = 400'000;
// 512 x 256 pixels of 2 bytes each, the size that bm_crop_colour hands to cutimage.
constexpr std::uint32_t screen_size = 262'144;

// The order matters: scan takes even places as DAT files, odd ones as PRG files, and the last as
// the title.
const std::vector<std::string> disc_files = {"STAFFA.DAT", "STAFFA.PRG", "STAFFB.DAT", "STAFFB.PRG",
                                             "STAFFC.DAT", "STAFFC.PRG", "STAFFD.DAT", "STAFFD.PRG",
                                             "STAFFE.DAT", "STAFFE.PRG", "TITLE.PRG"};

// The sample disc on the host, and what the stages need of it.
struct Sample {
    fs::path root;
    fs::path disc;
    fs::path out;   // the run writes here
    fs::path floor; // the floor writes here
    sd::BuiltDisc built;
    // screens, tables and colours point into these buffers, so they must not be resized once scan
    // has run.
    std::vector<Bytes> loaded; // each disc file as the run loads it
    std::vector<std::uint32_t> loaded_size;
    std::vector<const std::uint8_t*> screens; // every screen stream
    // Offset in the loaded TITLE.PRG at which its first run of 256 zero bytes begins, counted in
    // steps of 4.
    std::uint32_t title_start = 0;            // s
    std::vector<const std::uint8_t*> tables;  // the two table streams
    const std::uint8_t* colours = nullptr;

    ~Sample() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// The scanning passes of the two runs over the loaded files, with no
// decoding; records where the screens and the tables are.
std::uint32_t scan(const Sample& s, std::vector<const std::uint8_t*>* screens,
                   std::vector<const std::uint8_t*>* tables, const std::uint8_t** colours) {
    std::uint32_t found = 0;
    std::uint32_t length = 0;
    std::uint32_t size = 0;
    // Leaves out the last file, the title, which is laid out differently and handled below.
    for (std::size_t f = 0; f + 1 < disc_files.size(); ++f) {
        const std::uint8_t* d = s.loaded[f].data();
        const std::uint32_t n = s.loaded_size[f];
        std::uint32_t at = 0;
        if (f % 2 == 0) {
            std::uint32_t k = 0;
            // A DAT file opens with streams back to back; k counts them up to the first place
            // where none is recognised.
            while (at < n && check_prs(d + at, d + n, &length, nullptr) == 0) {
                at += length;
                ++k;
            }
            // Rounds up to a multiple of 4 and steps over 4 bytes for each stream counted, modulo
            // 256. With at = 1,001 and k = 3 this gives 1,004 + 12 = 1,016.
            at = ((at + 3) & ~3u) + 4 * (k % 256);
            while (at < n) {
                // From here streams must follow one another to the end of the file; a gap ends the
                // scan with 0.
                if (check_prs(d + at, d + n, &length, &size) != 0) {
                    return 0;
                }
                // Streams of other sizes are walked over, and screens are counted even when no
                // list is wanted.
                if (size == screen_size && screens != nullptr) {
                    screens->push_back(d + at);
                }
                found += size == screen_size;
                at += length;
            }
        } else {
            std::uint32_t marker = 0;
            // The bound keeps the 8-byte comparison inside the file. If the marker is missing, the
            // start computed from it lies past n and the file yields no screens.
            while (marker + 8 <= n && std::memcmp(d + marker, "mode    ", 8) != 0) {
                marker += 4;
            }
            for (at = marker + 80; at < n;) {
                if (check_prs(d + at, d + n, &length, &size) != 0) {
                    // Unlike in a DAT file, a failed check is expected here: the search moves on
                    // by 32 bytes, for example from 480 to 512, until a stream is recognised.
                    at += 32;
                    continue;
                }
                if (size == screen_size && screens != nullptr) {
                    screens->push_back(d + at);
                }
                found += size == screen_size;
                at += length;
            }
        }
    }
    const std::uint8_t* d = s.loaded.back().data();
    const std::uint32_t n = s.loaded_size.back();
    std::uint32_t at = 0;
    while (at + 256 <= n) {
        const std::uint8_t* other =
            std::find_if(d + at, d + at + 256, [](std::uint8_t b) { return b != 0; });
        if (other == d + at + 256) {
            break;
        }
        // No window that starts at or before a non-zero byte can be all zero, so the search jumps
        // to the next multiple of 4 after it. A non-zero byte at 1,001 continues at 1,004.
        at = (static_cast<std::uint32_t>(other - d) + 4) & ~3u;
    }
    std::uint32_t q = at + 315'648;
    // Walks the streams until two that decode to 2,048 bytes have been found, passing over those
    // of other sizes.
    for (int t = 0; q < n && t < 2;) {
        // Each check sees at most 4,096 bytes, fewer near the end of the file.
        if (check_prs(d + q, d + std::min(q + 4096, n), &length, &size) != 0) {
            return 0;
        }
        if (size == 2048) {
            if (tables != nullptr) {
                tables->push_back(d + q);
            }
            ++t;
        }
        q += length;
    }
    // The colours start at the first multiple of 4 after the second table.
    if (colours != nullptr) {
        *colours = d + ((q + 3) & ~3u);
    }
    return found;
}

// The steps build on each other: the folder, the disc in it, the drive variable, the loaded files,
// and last the pointers into them.
void prepare(Sample& s) {
    std::string root = (fs::temp_directory_path() / "veltharion-bench-XXXXXX").string();
    if (::mkdtemp(root.data()) == nullptr) {
        std::abort();
    }
    s.root = root;
    s.disc = s.root / "disc";
    s.out = s.root / "out";
    s.floor = s.root / "floor";
    fs::create_directories(s.out);
    fs::create_directories(s.floor);
    s.built = sd::build(sd::standard_disc());
    sd::write_files(s.built, s.disc);
    ::setenv("VELTHARION_DRIVE_Q", s.disc.c_str(), 1);
    for (const std::string& name : disc_files) {
        const std::uint32_t cap = name == "TITLE.PRG" ? title_buffer : staff_buffer;
        const Bytes& file = s.built.files.at(name);
        // The buffer has the full size the run uses and is zero behind the file's data; a longer
        // file would be cut off at cap.
        Bytes b(cap);
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(file.size(), cap));
        std::memcpy(b.data(), file.data(), n);
        s.loaded.push_back(std::move(b));
        s.loaded_size.push_back(n);
    }
    scan(s, &s.screens, &s.tables, &s.colours);
    const std::uint8_t* start = s.loaded.back().data();
    // Looks for the same run of zeros as scan does, but moves 4 bytes at a time.
    while (std::any_of(start, start + 256, [](std::uint8_t b) { return b != 0; })) {
        start += 4;
    }
    s.title_start = static_cast<std::uint32_t>(start - s.loaded.back().data());
}

// Made once; the folders go when the program ends.
Sample& sample() {
    static Sample s;
    // The comma expression runs prepare once, when this static is initialised, and later calls go
    // straight to the return.
    static const bool ready = (prepare(s), true);
    static_cast<void>(ready);
    return s;
}

// Console output into /dev/null, and the working folder at `folder`, for a
// scope.
class RunScope {
  public:
    // Notes the current folder before anything changes, so that the destructor can return to it.
    explicit RunScope(const fs::path& folder) : previous_(fs::current_path()) {
        // Earlier console text must go out before descriptor 1 is redirected.
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int sink = ::open("/dev/null", O_WRONLY);
        ::dup2(sink, 1);
        ::close(sink);
        // The outputs are opened by bare file name and so land in this folder.
        fs::current_path(folder);
    }
    ~RunScope() {
        // Flushed while descriptor 1 still leads to /dev/null, so the run's buffered output does
        // not surface on the console.
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        fs::current_path(previous_);
    }
    // A copy would restore and close the same saved descriptor a second time.
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

  private:
    fs::path previous_;
    int saved_;
};

void bm_whole_run(benchmark::State& state) {
    Sample& s = sample();
    RunScope scope(s.out);
    for (auto _ : state) {
        // The single bar calls both functions even when one fails, and any non-zero status makes
        // the sum non-zero.
        if ((extract_staff("Q:\\") | extract_title("Q:\\")) != 0) {
            state.SkipWithError("the run failed");
            break;
        }
    }
}

void bm_floor(benchmark::State& state) {
    Sample& s = sample();
    RunScope scope(s.floor);
    // Names and contents are copied ahead of the loop, so the timed part holds just the file work.
    std::vector<std::pair<std::string, Bytes>> outputs;
    for (const auto& [name, bitmap] : s.built.outputs) {
        outputs.emplace_back(name, bitmap.file);
    }
    // Sized for the larger of the two caps, so it serves the title as well.
    auto buffer = std::make_unique<std::uint8_t[]>(staff_buffer);
    for (auto _ : state) {
        for (const std::string& name : disc_files) {
            const std::uint32_t cap = name == "TITLE.PRG" ? title_buffer : staff_buffer;
            std::FILE* f = std::fopen((s.disc / name).c_str(), "rb");
            benchmark::DoNotOptimize(std::fread(buffer.get(), 1, cap, f));
            std::fclose(f);
        }
        for (const auto& [name, bytes] : outputs) {
            // Each iteration truncates and rewrites the same files, as a repeated extraction into
            // one folder does.
            std::FILE* f = std::fopen(name.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
}

// ---- The stages

void bm_read(benchmark::State& state) {
    sample(); // the disc, as drive Q
    auto buffer = std::make_unique<std::uint8_t[]>(staff_buffer);
    for (auto _ : state) {
        for (const std::string& name : disc_files) {
            const std::uint32_t cap = name == "TITLE.PRG" ? title_buffer : staff_buffer;
            // Goes through the program's own file_in, where the floor uses bare fread, with the
            // same caps.
            benchmark::DoNotOptimize(file_in(("Q:\\" + name).c_str(), buffer.get(), 1, cap, 0));
        }
    }
}

void bm_scan(benchmark::State& state) {
    const Sample& s = sample();
    for (auto _ : state) {
        // Null lists make scan walk the streams without recording, and the count it returns keeps
        // the work from being optimised away.
        benchmark::DoNotOptimize(scan(s, nullptr, nullptr, nullptr));
    }
}

void bm_decode(benchmark::State& state) {
    const Sample& s = sample();
    auto screen = std::make_unique<std::uint8_t[]>(screen_size);
    std::uint8_t table[4096];
    for (auto _ : state) {
        for (const std::uint8_t* stream : s.screens) {
            // The screens are decoded one over another into a single buffer, as their contents are
            // not needed afterwards.
            dec_prs(stream, screen.get());
        }
        dec_prs(s.tables[0], table);
        // The second table goes directly behind the first, filling the 4,096 bytes.
        dec_prs(s.tables[1], table + 2048);
        benchmark::ClobberMemory();
    }
}

void bm_crop_colour(benchmark::State& state) {
    const Sample& s = sample();
    auto screen = std::make_unique<std::uint8_t[]>(screen_size);
    dec_prs(s.screens[0], screen.get());
    for (auto _ : state) {
        // The work does not depend on the pixels: the same buffer serves.
        for (std::size_t i = 0; i < s.screens.size(); ++i) {
            // Both steps work in place, crop first, so that the conversion handles 352 x 224
            // pixels instead of 512 x 256. At 3 bytes a pixel that makes 236,544 bytes, still
            // within the buffer's 262,144.
            benchmark::DoNotOptimize(
                cutimage(screen.get(), screen.get(), 512, 256, 352, 224, 0, 0, 16));
            benchmark::DoNotOptimize(dec_ss_hc(screen.get(), screen.get(), 352, 224));
        }
        benchmark::ClobberMemory();
    }
}

void bm_tiles(benchmark::State& state) {
    const Sample& s = sample();
    const std::uint8_t* chars = s.loaded.back().data() + s.title_start;
    // What is left of the file from the start of the characters, passed on as their size.
    const std::uint32_t chars_size = s.loaded_size.back() - s.title_start;
    // 2,048 entries of 2 bytes, room for both decoded tables of 2,048 bytes.
    std::uint16_t decoded[2048];
    dec_prs(s.tables[0], reinterpret_cast<std::uint8_t*>(decoded));
    dec_prs(s.tables[1], reinterpret_cast<std::uint8_t*>(decoded) + 2048);
    std::uint16_t table[2048];
    std::uint8_t palette[1024];
    auto picture = std::make_unique<std::uint8_t[]>(title_buffer);
    for (auto _ : state) {
        // The steps below change the table in place, so each iteration has to start from a fresh
        // copy of the decoded one.
        std::memcpy(table, decoded, sizeof table);
        auto* bytes = reinterpret_cast<std::uint8_t*>(table);
        std::uint16_t bpp = 0;
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        dec_ss_palette(s.colours, palette, 256);
        // The order is fixed by the data: opti_ss_pnb sets bpp and cut_0img sets w and h, and
        // dec_ss_tile needs all three. The first failure stops the chain.
        if (double_pnb(bytes, bytes) != 0 || opti_ss_pnb(table, &bpp, 2048) != 0 ||
            cut_0img(bytes, bytes, &w, &h, 64, 32, 16) != 0 ||
            dec_ss_tile(chars, picture.get(), table, 500'000, w, h, bpp, chars_size) != 0) {
            state.SkipWithError("the title did not draw");
            break;
        }
        benchmark::ClobberMemory();
    }
}

void bm_write(benchmark::State& state) {
    Sample& s = sample();
    RunScope scope(s.out);
    auto pixels = std::make_unique<std::uint8_t[]>(title_buffer);
    // The pixels are a constant filler; names, sizes and depths come from the disc's real outputs,
    // so the files have the right shape.
    std::memset(pixels.get(), 0x5A, title_buffer);
    std::uint8_t palette[1024] = {};
    for (auto _ : state) {
        for (const auto& [name, bitmap] : s.built.outputs) {
            // 24-bit pictures carry their colours in the pixels and get no palette.
            const std::uint8_t* pal = bitmap.bpp == 24 ? nullptr : palette;
            if (bmp_out(name.c_str(), pal, pixels.get(), bitmap.width, bitmap.height, bitmap.bpp) !=
                0) {
                state.SkipWithError("bmp_out failed");
                break;
            }
        }
    }
}

struct Stage {
    const char* name;
    void (*function)(benchmark::State&);
};
// The part before the slash decides the use: names with stage/ become rows of the breakdown, and
// the other two feed its headline.
constexpr Stage stages[] = {{"whole_run", bm_whole_run}, {"floor", bm_floor},
                            {"stage/read", bm_read},     {"stage/scan", bm_scan},
                            {"stage/decode", bm_decode}, {"stage/crop_colour", bm_crop_colour},
                            {"stage/tiles", bm_tiles},   {"stage/write", bm_write}};

// Keeps the time of each benchmark (the median when repeated) for the
// closing table.
class BreakdownReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) {
                continue;
            }
            // The function name alone is the key, because the full run name gets a suffix when
            // real time is used and would not match the stages table.
            const std::string& name = run.run_name.function_name;
            // The first plain run stands until a median arrives, so the table works with and
            // without repetitions.
            if (median || times_.count(name) == 0) {
                // The time comes in the run's own unit; dividing by units per second and
                // multiplying by 1,000 gives milliseconds. For 2,500 microseconds: 2,500 / 1e6 x
                // 1e3 = 2.5.
                times_[name] = run.GetAdjustedRealTime() /
                               benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            }
        }
    }

    void print_breakdown() const {
        const double whole = time("whole_run");
        const double floor = time("floor");
        // A benchmark that was filtered out has time 0, and the multiple is then printed as 0.00
        // instead of dividing by it.
        std::printf("\nwhole run %.3f ms, floor %.3f ms: the run takes %.2f times the floor\n",
                    whole, floor, floor > 0 ? whole / floor : 0.0);
        std::printf("%-20s %10s %10s\n", "stage", "ms", "of run");
        double sum = 0;
        for (const Stage& st : stages) {
            if (std::strncmp(st.name, "stage/", 6) == 0) {
                const double t = time(st.name);
                sum += t;
                // Adding 6 drops the stage/ prefix. A stage of 2.5 ms in a run of 10 ms shows as
                // 25.0%.
                std::printf("%-20s %10.3f %9.1f%%\n", st.name + 6, t,
                            whole > 0 ? 100 * t / whole : 0.0);
            }
        }
        // Stages are timed in isolation, so their sum need not come to exactly 100% of the run.
        std::printf("%-20s %10.3f %9.1f%%\n", "sum of stages", sum,
                    whole > 0 ? 100 * sum / whole : 0.0);
    }

  private:
    [[nodiscard]] double time(const char* name) const {
        const auto it = times_.find(name);
        return it == times_.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> times_; // milliseconds
};

} // namespace

int main(int argc, char** argv) {
    // Makes the disc before any benchmark starts, which keeps that cost out of the first one.
    const Sample& s = sample();
    std::printf("sample disc: %zu screens, %zu bitmaps, title characters at %u\n", s.screens.size(),
                s.built.outputs.size(), s.title_start);
    for (const Stage& st : stages) {
        // Wall-clock time is used because waiting for files does not show up as processor time.
        benchmark::RegisterBenchmark(st.name, st.function)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    BreakdownReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Needs the times gathered during the run, so it comes after it.
    reporter.print_breakdown();
    benchmark::Shutdown();
    return 0;
}
