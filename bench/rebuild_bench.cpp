// The whole rebuild of the sample disc with every one of its 13 screens and
// the title edited, into a folder, through the command as the program runs
// it (in-process, the console sent to /dev/null), beside the compression of
// the 13 changed screens alone: the shortest stream of each, as the rebuild
// would make the screens. The closing line gives the rebuild as a multiple
// of that.
#include "folder_disc.h"
#include "image.h"
#include "messages.h"
#include "options.h"
#include "picture_in.h"
#include "prs.h"
#include "rebuild.h"
#include "rebuild_command.h"
#include "run_context.h"
#include "sample_disc.h"

#include "compress.h"

#include "median_flags.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sd = veltharion::sample_disc;
using Bytes = std::vector<std::uint8_t>;

// Extracts the sample disc's pictures into a temporary folder, edits each of them, and times the
// rebuild command against bare compression of the resulting screens. Both benchmarks share one
// sample, made on first use and removed with its folder at exit. The reporter stores each
// benchmark's median in a global, and main divides the two after the run.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Owns the temporary folder: the other paths lie below root, and destroying the object deletes the
// tree.
struct Sample {
    fs::path root;
    fs::path disc;
    fs::path edited;
    fs::path out;
    std::vector<Bytes> screens; // the 13 screens as the rebuild makes them

    ~Sample() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor. If the folder was never made, root is empty and nothing is removed.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Runs `call` with standard output and error sent to /dev/null.
template <class Call> int quietly(Call&& call) {
    // Text still in the buffers belongs to the console and would otherwise end up in /dev/null.
    std::fflush(stdout);
    std::fflush(stderr);
    // These duplicates keep the real console reachable while descriptors 1 and 2 point elsewhere.
    const int out = ::dup(1);
    const int err = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const int status = call();
    // What the call printed must leave the buffers before the descriptors are put back, or it
    // would appear on the console after all.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(out);
    ::close(err);
    ::close(null);
    return status;
}

// The extracted pictures, every screen with a block painted over it and the
// title's colour 1 changed in its palette.
std::unique_ptr<Sample> make_sample() {
    auto s = std::make_unique<Sample>();
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a string of
    // its own that can be changed.
    std::string pattern = (fs::temp_directory_path() / "rebuild-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return nullptr;
    }
    s->root = pattern;
    s->disc = s->root / "disc";
    s->edited = s->root / "edited";
    s->out = s->root / "out";
    sd::write_files(sd::build(sd::standard_disc()), s->disc);
    fs::create_directories(s->edited);
    const fs::path extract = s->root / "extract";
    fs::create_directories(extract);
    {
        veltharion::FolderDisc disc(s->disc, fs::absolute(s->disc));
        veltharion::OutputSettings settings;
        settings.folder = s->edited;
        settings.quiet = true;
        veltharion::FileSink sink(settings);
        veltharion::StreamMessages messages(stderr, veltharion::MessageEncoding::utf8);
        const veltharion::RunContext context{disc, sink, messages, veltharion::no_observer()};
        // A null result makes sample() end the program; the unfinished sample removes its folder
        // on the way out.
        if (extract_staff(context) != 0 || extract_title(context) != 0) {
            return nullptr;
        }
    }
    for (const auto& entry : fs::directory_iterator(s->edited)) {
        std::string bmp = read_all(entry.path());
        if (entry.path().filename() == "TITLE.BMP") {
            // The pixel or palette data follows 54 bytes of headers, and a palette entry takes 4
            // bytes with blue first, so entry 1 starts at 58. Flipping one bit changes the value
            // whatever it was: 0x00 becomes 0x40 and 0xF0 becomes 0xB0.
            bmp[54 + 4] = static_cast<char>(bmp[54 + 4] ^ 0x40); // palette entry 1, blue
        } else {
            // A block of one colour (an edit that fits every screen's
            // stream); rows bottom-up of 352 x 3 bytes after the header.
            for (std::size_t y = 60; y < 160; ++y) {
                for (std::size_t x = 80; x < 280; ++x) {
                    // A row of 352 x 3 = 1,056 bytes is a multiple of 4, so BMP needs no padding
                    // and rows follow directly. The block's first pixel, x 80 and y 60, is at 54 +
                    // 63,360 + 240 = 63,654.
                    const std::size_t at = 54 + y * 352 * 3 + x * 3;
                    // BMP stores blue, green, red in that order.
                    bmp[at] = static_cast<char>(40);
                    bmp[at + 1] = static_cast<char>(180);
                    bmp[at + 2] = static_cast<char>(200);
                }
            }
        }
        // The edits keep the length, so the picture is replaced in place by one of the same size.
        write_all(entry.path(), bmp);
    }
    // The screens the rebuild makes of them.
    veltharion::FolderDisc disc(s->disc, fs::absolute(s->disc));
    veltharion::StreamMessages messages(stderr, veltharion::MessageEncoding::utf8);
    std::vector<veltharion::ScreenSlot> slots;
    if (veltharion::find_screens(disc, messages, slots) != 0) {
        return nullptr;
    }
    for (const veltharion::ScreenSlot& slot : slots) {
        const std::string file = read_all(s->disc / slot.file);
        Bytes original(veltharion::screen_bytes);
        // The disc's own screen is decoded first because screen_from_picture takes it together
        // with the edited picture.
        static_cast<void>(dec_prs(reinterpret_cast<const std::uint8_t*>(file.data()) + slot.offset,
                                  original.data()));
        veltharion::PictureIn picture;
        std::string error;
        if (veltharion::read_picture_file(s->edited / slot.picture, picture, error) != 0) {
            return nullptr;
        }
        Bytes screen(veltharion::screen_bytes);
        if (veltharion::screen_from_picture(picture, original, screen, error) != 0) {
            return nullptr;
        }
        s->screens.push_back(std::move(screen));
    }
    return s;
}

// Both benchmarks call this ahead of their timed loops, so making the sample does not count
// towards either figure.
Sample& sample() {
    static const std::unique_ptr<Sample> s = make_sample();
    if (!s) {
        std::fprintf(stderr, "rebuild_bench: the sample cannot be made\n");
        std::exit(1);
    }
    return *s;
}

// Medians in milliseconds, the unit both benchmarks are registered with, so their quotient needs
// no conversion. They stay 0 until a median is reported.
double g_rebuild = 0;
double g_compress = 0;

void bm_rebuild(benchmark::State& state) {
    Sample& s = sample();
    // argv holds pointers into these strings, so they are kept by name until the function ends.
    const std::string pictures = s.edited.string();
    const std::string disc = s.disc.string();
    const std::string out = s.out.string();
    const char* argv[] = {"veltharion-extract", "--rebuild", pictures.c_str(), "--disc",
                          disc.c_str(),         "-o",        out.c_str()};
    // The 7 is the number of entries in argv and must change with them.
    const veltharion::CommandLine command = veltharion::parse_command_line(7, argv);
    const veltharion::MessageStyle style{veltharion::MessageLanguage::english,
                                         veltharion::MessageEncoding::utf8, true};
    for (auto _ : state) {
        // Each iteration writes to the same output folder, so from the second one on the files of
        // the one before are already there. Redirecting the console is part of the measured time.
        const int status =
            quietly([&] { return veltharion::rebuild_command(command.options, style); });
        if (status != 0) {
            state.SkipWithError("the rebuild failed");
            break;
        }
    }
}

void bm_compress_alone(benchmark::State& state) {
    Sample& s = sample();
    Bytes stream;
    for (auto _ : state) {
        // One iteration covers the whole set of screens, to match one rebuild.
        for (const Bytes& screen : s.screens) {
            benchmark::DoNotOptimize(prs_compress(screen.data(), screen.size(), stream));
        }
        benchmark::ClobberMemory();
    }
}

class Ratio final : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Single runs and other aggregates are passed over, so with repetitions turned off no
            // ratio is printed.
            if (run.aggregate_name == "median") {
                // rfind from position 0 tests for a prefix: rebuild/13_screens_and_title_median
                // sets g_rebuild, and a name that starts otherwise sets g_compress.
                const std::string name = run.benchmark_name();
                (name.rfind("rebuild", 0) == 0 ? g_rebuild : g_compress) =
                    run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("rebuild/13_screens_and_title", bm_rebuild)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("compress_alone/13_screens", bm_compress_alone)
        ->Unit(benchmark::kMillisecond);
    veltharion::bench::initialize_with_medians(argc, argv, 5);
    Ratio reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Skips the line when the compression was filtered out or gave no median. With 120 ms against
    // 100 ms it prints 1.20.
    if (g_compress > 0) {
        std::printf("rebuild / compressing its 13 screens alone: %.2f\n", g_rebuild / g_compress);
    }
    return 0;
}
