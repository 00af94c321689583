#include "rebuild.h"

#include "compress.h"
#include "host_file.h"
#include "host_path.h"
#include "prs.h"
#include "run_context.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <optional>

namespace veltharion {
namespace {

// Disc files larger than this are not taken in whole (the runs read 500,000
// bytes of them at most).
constexpr std::uint64_t kFileLimit = 256u << 20;
constexpr std::uint32_t kChunk = 1u << 20;
// The time and memory of prs_compress_fit grow with every 64 bytes of
// excess over the shortest stream: a larger excess is met with a literal
// prefix, so that the rest is fitted with at most 63.
constexpr std::size_t kNearExcess = 63;
constexpr std::size_t kFarExcess = 63;

// Records where the staff run finds its screens.
class ScreenRecorder final : public RunObserver {
  public:
    explicit ScreenRecorder(std::vector<ScreenSlot>& slots) : slots_(slots) {}

    void file_loaded(const char* name, std::int32_t /*result*/) noexcept override {
        try {
            file_ = name != nullptr ? name : "";
        } catch (const std::bad_alloc&) {
            failed_ = true;
        }
    }
    void stream(std::uint32_t offset, std::uint32_t length, std::uint32_t /*size*/, StreamUse use,
                const char* picture) noexcept override {
        if (use != StreamUse::screen || picture == nullptr) {
            return;
        }
        try {
            slots_.push_back(ScreenSlot{file_, picture, offset, length});
        } catch (const std::bad_alloc&) {
            failed_ = true;
        }
    }
    [[nodiscard]] bool failed() const { return failed_; }

  private:
    std::vector<ScreenSlot>& slots_;
    std::string file_;
    bool failed_ = false;
};

// Takes the run's pictures and keeps none.
class NoPictures final : public PictureSink {
  public:
    std::int32_t put(const Picture& picture, std::string& file) noexcept override {
        try {
            file.assign(picture.name);
        } catch (const std::bad_alloc&) {
            return ERR_MEMORY;
        }
        return 0;
    }
};

// Blue, green and red of pixel i, whatever the picture's depth.
const std::uint8_t* pixel_colour(const PictureIn& picture, std::size_t i) {
    if (picture.indexed()) {
        return picture.palette.data() + 4 * std::size_t{picture.pixels[i]};
    }
    return picture.pixels.data() + 3 * i;
}

// The literal prefix of fit_stream: `count` bytes (a multiple of 8), each
// control byte all literals.
void put_literals(std::span<const std::uint8_t> data, std::size_t count,
                  std::vector<std::uint8_t>& out) {
    out.reserve(count / 8 * 9);
    for (std::size_t i = 0; i < count; i += 8) {
        out.push_back(0xFF);
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                   data.begin() + static_cast<std::ptrdiff_t>(i + 8));
    }
}

// Where the edited picture of `name` ("STAFFA_D1.BMP") lies in `folder`:
// the name as extraction writes it as BMP or as PNG.
enum class Found : std::uint8_t { absent, one, both };

Found find_picture(const std::string& folder, const std::string& name, std::string& path) {
    const std::string stem = name.substr(0, name.size() - 4);
    const std::string bmp = join_path(folder, stem + ".BMP");
    const std::string png = join_path(folder, stem + ".png");
    const bool has_bmp = host_facts(bmp).kind != HostKind::missing;
    const bool has_png = host_facts(png).kind != HostKind::missing;
    if (has_bmp && has_png) {
        path = bmp;
        return Found::both;
    }
    if (!has_bmp && !has_png) {
        return Found::absent;
    }
    path = has_bmp ? bmp : png;
    return Found::one;
}

// The edited title, when there is one, into TITLE.PRG in `files`.
void plan_title(DiscSource& disc, MessageSink& messages, const std::string& folder,
                std::map<std::string, FileChange>& files, RebuildPlan& plan,
                std::vector<std::string>& errors) {
    static constexpr const char* file = "TITLE.PRG";
    std::string path;
    const Found found = find_picture(folder, "TITLE.BMP", path);
    if (found == Found::absent) {
        return;
    }
    const std::string shown = name_of(path);
    if (found == Found::both) {
        errors.push_back(join_path(folder, "TITLE") +
                         ": both .BMP and .png are there; keep only the one to use");
        return;
    }
    PictureIn picture;
    std::string why;
    if (read_picture_file(path, picture, why) != 0) {
        errors.push_back(why);
        return;
    }
    auto [at, added] = files.try_emplace(file);
    FileChange& change = at->second;
    if (added) {
        change.file = file;
        if (!read_disc_file(disc, file, change.original, why)) {
            errors.push_back(why);
            files.erase(at);
            return;
        }
        change.rebuilt = change.original;
    }
    // The title run's own reading of the file, told to keep no picture.
    TitleLayout layout;
    std::vector<std::uint16_t> table(title_entries);
    NoPictures none;
    RunObserver quiet;
    const RunContext context{disc, none, messages, quiet};
    const auto n =
        static_cast<std::uint32_t>(std::min<std::size_t>(change.original.size(), title_file_limit));
    if (locate_title(context, change.original.data(), n, table.data(), layout) != 0) {
        errors.push_back(shown + ": the title cannot be found in " + disc.describe(file));
        return;
    }
    TitleChange title;
    std::vector<std::string> faults;
    if (title_from_picture(picture, layout, table, change.original, change.rebuilt, title,
                           faults) != 0) {
        for (const std::string& f : faults) {
            errors.push_back(shown + ": " + f);
        }
        return;
    }
    if (title.bytes != 0) {
        title.file = file;
        title.picture = shown;
        plan.titles.push_back(title);
    }
}

} // namespace

std::int32_t find_screens(DiscSource& disc, MessageSink& messages, std::vector<ScreenSlot>& slots) {
    ScreenRecorder recorder(slots);
    NoPictures pictures;
    const RunContext context{disc, pictures, messages, recorder};
    const std::int32_t status = extract_staff(context);
    if (recorder.failed()) {
        return errormes(messages, ERR_MEMORY, "find_screens");
    }
    return status;
}

std::int32_t screen_from_picture(const PictureIn& picture, std::span<const std::uint8_t> original,
                                 std::span<std::uint8_t> screen, std::string& error) {
    if (picture.width != visible_width || picture.height != visible_height) {
        error = "is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                " pixels, not " + std::to_string(visible_width) + " x " +
                std::to_string(visible_height);
        return ERR_ARG;
    }
    if (original.size() != screen_bytes || screen.size() != screen_bytes) {
        error = "the screen is not a full screen";
        return ERR_ARG;
    }
    std::memcpy(screen.data(), original.data(), screen_bytes);
    for (std::uint32_t y = 0; y < visible_height; ++y) {
        for (std::uint32_t x = 0; x < visible_width; ++x) {
            const std::uint8_t* bgr = pixel_colour(picture, std::size_t{y} * visible_width + x);
            std::uint8_t* stored = screen.data() + 2 * (std::size_t{y} * screen_width + x);
            const std::uint16_t word =
                encode_colour_word(bgr, static_cast<std::uint16_t>(stored[0] << 8));
            stored[0] = static_cast<std::uint8_t>(word >> 8);
            stored[1] = static_cast<std::uint8_t>(word);
        }
    }
    return 0;
}

std::int32_t fit_stream(std::span<const std::uint8_t> data, std::size_t target,
                        std::vector<std::uint8_t>& out, std::size_t* shortest) {
    out.clear();
    std::vector<std::uint8_t> scratch;
    if (const std::int32_t status = prs_compress(data.data(), data.size(), scratch); status != 0) {
        return status;
    }
    const std::size_t minimum = scratch.size();
    if (shortest != nullptr) {
        *shortest = minimum;
    }
    if (target < minimum) {
        return ERR_ARG;
    }
    if (target == minimum) {
        out = std::move(scratch);
        return 0;
    }
    // Far above the minimum (or in a gap): the first
    // `units` x 8 bytes as literals, eight to a control byte, which leaves
    // the rest a stream of its own from a fresh control byte, fitted to
    // what is left of the target.
    const auto fit_rest = [&](std::size_t units) -> std::int32_t {
        const std::size_t prefix = units * 8;
        if (units * 9 >= target) {
            return ERR_ARG;
        }
        const std::int32_t s = prs_compress_fit(data.data() + prefix, data.size() - prefix,
                                                target - units * 9, scratch, nullptr, nullptr);
        if (s == 0) {
            put_literals(data, prefix, out);
            out.insert(out.end(), scratch.begin(), scratch.end());
        }
        return s;
    };
    if (target - minimum <= kNearExcess) {
        std::size_t maximum = 0;
        const std::int32_t whole =
            prs_compress_fit(data.data(), data.size(), target, out, nullptr, &maximum);
        if (whole != ERR_ARG || target > maximum) {
            return whole;
        }
        // A gap: a few literal bytes in front change the parse.
        for (std::size_t units = 1; units <= 32 && units * 8 <= data.size(); ++units) {
            if (const std::int32_t s = fit_rest(units); s != ERR_ARG) {
                return s;
            }
        }
        return ERR_ARG;
    }
    // The cost of a prefix grows about linearly with it: a bracketed secant
    // search for one that leaves the rest an excess the fit takes at once.
    const auto cost = [&](std::size_t units, std::size_t& bytes) -> std::int32_t {
        const std::int32_t s =
            prs_compress(data.data() + units * 8, data.size() - units * 8, scratch);
        bytes = units * 9 + scratch.size();
        return s;
    };
    const std::size_t goal = target - (kFarExcess + 1) / 2;
    std::size_t low = 0;
    std::size_t low_cost = minimum;
    std::size_t high = data.size() / 8;
    std::size_t high_cost = 0;
    if (const std::int32_t s = cost(high, high_cost); s != 0) {
        return s;
    }
    std::size_t units = high;
    if (high_cost > target) {
        units = low;
        for (int round = 0; round < 40 && high - low > 1; ++round) {
            const double slope =
                static_cast<double>(high_cost - low_cost) / static_cast<double>(high - low);
            auto guess = low + static_cast<std::size_t>(
                                   static_cast<double>(goal - std::min(goal, low_cost)) /
                                   std::max(slope, 1e-9));
            guess = std::clamp(guess, low + 1, high - 1);
            std::size_t guess_cost = 0;
            if (const std::int32_t s = cost(guess, guess_cost); s != 0) {
                return s;
            }
            if (guess_cost <= target && target - guess_cost <= kFarExcess) {
                units = guess;
                break;
            }
            if (guess_cost <= target) {
                low = guess;
                low_cost = guess_cost;
                units = low;
            } else {
                high = guess;
                high_cost = guess_cost;
            }
        }
    }
    for (std::size_t tries = 0; tries < 8 && tries <= units; ++tries) {
        if (const std::int32_t s = fit_rest(units - tries); s != ERR_ARG) {
            return s;
        }
    }
    return ERR_ARG;
}

bool read_disc_file(DiscSource& disc, const std::string& name, std::vector<std::uint8_t>& bytes,
                    std::string& error) {
    bytes.clear();
    for (std::uint64_t offset = 0;;) {
        if (offset >= kFileLimit) {
            error = disc.describe(name) + ": larger than 256 MiB";
            return false;
        }
        bytes.resize(offset + kChunk);
        const DiscRead got = disc.read(name, bytes.data() + offset, kChunk, offset);
        if (got.status != DiscStatus::ok) {
            error = disc.describe(name) +
                    (got.status == DiscStatus::not_found ? ": not found" : ": read error");
            return false;
        }
        offset += got.count;
        if (got.count < kChunk) {
            bytes.resize(offset);
            return true;
        }
    }
}

std::int32_t plan_rebuild(DiscSource& disc, MessageSink& messages, const std::string& pictures,
                          bool fit, RebuildPlan& plan, std::vector<std::string>& errors) {
    std::vector<ScreenSlot> slots;
    if (find_screens(disc, messages, slots) != 0) {
        return -1;
    }
    std::map<std::string, FileChange> files;
    std::vector<std::uint8_t> original(screen_bytes);
    std::vector<std::uint8_t> screen(screen_bytes);
    std::vector<std::uint8_t> stream;
    // Screens to fit once every picture is known to fit.
    struct Pending {
        FileChange* change;
        std::size_t stream;
        std::vector<std::uint8_t> screen;
    };
    std::vector<Pending> pending;
    for (const ScreenSlot& slot : slots) {
        std::string path;
        const Found found = find_picture(pictures, slot.picture, path);
        if (found == Found::absent) {
            continue;
        }
        const std::string shown = path;
        if (found == Found::both) {
            const std::string stem = slot.picture.substr(0, slot.picture.size() - 4);
            errors.push_back(join_path(pictures, stem) +
                             ": both .BMP and .png are there; keep only the one to use");
            continue;
        }
        PictureIn picture;
        std::string why;
        if (read_picture_file(path, picture, why) != 0) {
            errors.push_back(why);
            continue;
        }
        auto [at, added] = files.try_emplace(slot.file);
        FileChange& change = at->second;
        if (added) {
            change.file = slot.file;
            if (!read_disc_file(disc, slot.file, change.original, why)) {
                errors.push_back(why);
                files.erase(at);
                continue;
            }
            change.rebuilt = change.original;
        }
        const std::vector<std::uint8_t>& bytes = change.original;
        std::uint32_t length = 0;
        std::uint32_t size = 0;
        if (slot.offset >= bytes.size() ||
            check_prs(bytes.data() + slot.offset, bytes.data() + bytes.size(), &length, &size) !=
                0 ||
            length != slot.length || size != screen_bytes) {
            errors.push_back(disc.describe(slot.file) + ": the screen at offset " +
                             std::to_string(slot.offset) + " reads differently the second time");
            continue;
        }
        static_cast<void>(dec_prs(bytes.data() + slot.offset, original.data()));
        if (screen_from_picture(picture, original, screen, why) != 0) {
            errors.push_back(shown + ": " + why);
            continue;
        }
        if (screen == original) {
            continue; // unchanged: the stream stays byte for byte
        }
        // Measured first: a picture that cannot fit, found anywhere, leaves
        // the fitting of all the others undone.
        std::int32_t status = prs_compress(screen.data(), screen.size(), stream);
        const std::size_t shortest = stream.size();
        if (status == ERR_MEMORY) {
            errors.push_back(shown + ": memory cannot be obtained to compress it");
            continue;
        }
        if (status != 0 || shortest > slot.length) {
            errors.push_back(shown + ": does not fit: its stream in " + disc.describe(slot.file) +
                             " at offset " + std::to_string(slot.offset) + " is " +
                             std::to_string(slot.length) + " bytes, the shortest for the picture " +
                             std::to_string(shortest));
            continue;
        }
        plan.streams.push_back(StreamChange{slot.file, shown, slot.offset, slot.length, shortest});
        if (fit) {
            pending.push_back(Pending{&change, plan.streams.size() - 1, screen});
        }
    }
    plan_title(disc, messages, pictures, files, plan, errors);
    for (const Pending& p : errors.empty() ? pending : std::vector<Pending>{}) {
        const StreamChange& s = plan.streams[p.stream];
        const std::int32_t status = fit_stream(p.screen, s.length, stream, nullptr);
        if (status != 0) {
            errors.push_back(s.picture + (status == ERR_MEMORY
                                              ? ": memory cannot be obtained to compress it"
                                              : ": no stream of exactly " +
                                                    std::to_string(s.length) + " bytes holds it"));
            continue;
        }
        std::copy(stream.begin(), stream.end(),
                  p.change->rebuilt.begin() + static_cast<std::ptrdiff_t>(s.offset));
    }
    if (!errors.empty()) {
        plan = RebuildPlan{};
        return -1;
    }
    if (fit) {
        for (auto& [name, change] : files) {
            if (change.rebuilt != change.original) {
                plan.files.push_back(std::move(change));
            }
        }
    }
    return 0;
}

} // namespace veltharion
