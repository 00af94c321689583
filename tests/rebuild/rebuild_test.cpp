// The pieces of --rebuild: components back to colour words, the screen an
// edited picture makes, and streams fitted to any length from the shortest up.
#include "disc_image.h"
#include "image.h"
#include "prs.h"
#include "rebuild.h"
#include "rebuild_fixture.h"
#include "rebuild_image.h"
#include "temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using veltharion::PictureIn;

// Runs all 32768 words with bit 15 clear through the extractor's decoder and back through
// nearest_level. Since no word is left out, the test proves that nearest_level undoes the decoder
// for each of the 32 levels in each of the three colours.
TEST(RebuildColours, EveryExtractedWordComesBack) {
    std::vector<std::uint8_t> words(2 * 32768);
    for (std::uint32_t w = 0; w < 32768; ++w) {
        // The decoder takes words high byte first, so 0x1234 is stored as 12 34.
        words[2 * w] = static_cast<std::uint8_t>(w >> 8);
        words[2 * w + 1] = static_cast<std::uint8_t>(w);
    }
    std::vector<std::uint8_t> bgr(3 * 32768);
    ASSERT_EQ(dec_ss_hc(words.data(), bgr.data(), 32768, 1), 0);
    for (std::uint32_t w = 0; w < 32768; ++w) {
        const std::uint8_t* c = bgr.data() + 3 * w;
        // Pixels come out blue, green, red, while the word holds blue in its top five bits. So
        // byte 0 is shifted by 10, byte 1 by 5 and byte 2 not at all: pure blue is 31 << 10 =
        // 0x7C00.
        const auto back = static_cast<std::uint32_t>(veltharion::nearest_level(c[0]) << 10 |
                                                     veltharion::nearest_level(c[1]) << 5 |
                                                     veltharion::nearest_level(c[2]));
        ASSERT_EQ(back, w);
    }
    // Between the levels: the nearest, ties up, the top clamped.
    EXPECT_EQ(veltharion::nearest_level(3), 0);
    // In steps of 8, 4 lies midway between 0 and 8 and goes up to level 1. In the same steps 255
    // would round to 32, which five bits cannot hold, hence the limit of 31.
    EXPECT_EQ(veltharion::nearest_level(4), 1);
    EXPECT_EQ(veltharion::nearest_level(251), 31);
    EXPECT_EQ(veltharion::nearest_level(255), 31);
}

// A screen is 512 x 256 words of two bytes, of which the picture covers the top left 352 x 224.
// The picture supplies only the 15 colour bits of that part; bit 15 there, and each whole word
// outside it, must come from the original screen.
TEST(RebuildScreen, KeepsBit15AndTheHiddenPart) {
    std::vector<std::uint8_t> original(veltharion::screen_bytes);
    // The fixed seed gives the same bytes on each run. Random content sets bit 15 in some words
    // and clears it in others, so a rebuild that forced it either way would fail.
    std::mt19937 random(3);
    for (auto& b : original) {
        b = static_cast<std::uint8_t>(random());
    }
    PictureIn picture;
    picture.width = 352;
    picture.height = 224;
    picture.bpp = 24;
    picture.pixels.assign(352 * 224 * 3, 0);
    picture.pixels[0] = 255; // pixel (0, 0): blue 31
    // Starts as zeros, unlike the original, so the hidden words match below only if
    // screen_from_picture copies them.
    std::vector<std::uint8_t> screen(veltharion::screen_bytes);
    std::string error;
    ASSERT_EQ(veltharion::screen_from_picture(picture, original, screen, error), 0) << error;
    for (std::uint32_t y = 0; y < 256; ++y) {
        for (std::uint32_t x = 0; x < 512; ++x) {
            // Rows are 512 words apart even though only 352 are visible: pixel (0, 1) starts at
            // byte 1024.
            const std::size_t i = 2 * (y * 512 + x);
            if (x < 352 && y < 224) {
                // The rest of the picture is black, so a visible word is 0x8000 or 0, after the
                // original's bit 15. Pixel (0, 0) adds 31 << 10 and is 0xFC00 or 0x7C00.
                const unsigned want =
                    (original[i] & 0x80u) << 8 | (x == 0 && y == 0 ? 31u << 10 : 0);
                ASSERT_EQ(unsigned(screen[i] << 8 | screen[i + 1]), want) << x << "," << y;
            } else {
                ASSERT_EQ(screen[i], original[i]);
                ASSERT_EQ(screen[i + 1], original[i + 1]);
            }
        }
    }
    // One pixel too narrow by its header fields alone; the size must be refused, and the message
    // must give the size that was found.
    picture.width = 351;
    EXPECT_EQ(veltharion::screen_from_picture(picture, original, screen, error), ERR_ARG);
    EXPECT_NE(error.find("351 x 224"), std::string::npos) << error;
}

// ---- The self-check: the rebuilt files extracted again must give back
// exactly the pictures the rebuild took; a step broken on purpose is caught.

using veltharion::test::MemoryDisc;

// SetUp leaves two edited pictures in a temporary directory, a painted screen and a recoloured
// title. check_with plans a rebuild from that directory, optionally with a step that damages the
// result, and hands the plan to the self-check.
class RebuildCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        originals = veltharion::test::pictures_of(disc);
        // A copy, so that `originals` keeps the pictures as extracted.
        veltharion::CapturedPicture a = originals.at("STAFFA_D1.BMP");
        veltharion::test::paint(a, 100, 40, 120, 50, 13, 250, 130);
        veltharion::test::write_bmp(a, dir.path() / "STAFFA_D1.BMP");
        // The title recoloured through its own 16-entry palette (by index).
        veltharion::CapturedPicture t = originals.at("TITLE.BMP");
        // Palette entries take four bytes, blue first, so byte 4 is the blue of entry 1. Flipping
        // 0x40 moves it by 64, far more than the rounding to five-bit levels can swallow.
        t.palette[4] ^= 0x40;
        veltharion::test::write_bmp(t, dir.path() / "TITLE.BMP");
        // The slots are taken from the unedited disc, and the tests use their offsets and lengths
        // to aim the damage. A failure here ends SetUp and keeps the test body from running.
        ASSERT_EQ(veltharion::find_screens(disc, quiet, slots), 0);
    }

    // The plan with `fault`, then the check of its files.
    std::string check_with(const veltharion::RebuildFault* fault) {
        veltharion::RebuildOptions options;
        options.fit = true;
        options.fault = fault;
        veltharion::RebuildPlan plan;
        std::vector<std::string> errors;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
        // string.
        EXPECT_EQ(veltharion::plan_rebuild(disc, quiet, dir.path().string(), options, plan, errors),
                  0)
            << (errors.empty() ? "" : errors.front());
        // One changed file for each edited picture: STAFFA.DAT for the screen, TITLE.PRG for the
        // title.
        EXPECT_EQ(plan.files.size(), 2u);
        std::string error;
        // An empty result means that the check passed; any text left in `error` counts only when
        // it failed.
        return veltharion::check_rebuilt_files(disc, plan, error) ? "" : error;
    }

    // Finds a picture's slot by name. An unknown name fails the test, but a reference must still
    // be returned, so the first slot stands in; `slots` must not be empty.
    const veltharion::ScreenSlot& slot_of(const std::string& picture) const {
        for (const veltharion::ScreenSlot& s : slots) {
            if (s.picture == picture) {
                return s;
            }
        }
        ADD_FAILURE() << picture;
        return slots.front();
    }

    // Holds the edited pictures and is the input directory of each plan.
    veltharion::test::TempDir dir;
    MemoryDisc disc{veltharion::test::sample_files()};
    veltharion::QuietMessages quiet;
    std::map<std::string, veltharion::CapturedPicture> originals;
    std::vector<veltharion::ScreenSlot> slots;
};

TEST_F(RebuildCheck, PassesWhatComesBack) {
    EXPECT_EQ(check_with(nullptr), "");
}

// Each case damages one changed file after the rebuild step and expects the self-check to name the
// picture that would suffer, not merely to fail.
TEST_F(RebuildCheck, CatchesABrokenStepAndNamesThePicture) {
    // The first byte the rebuild changed in a file, and where a picture's stream lies.
    const auto first_change = [](const veltharion::FileChange& f) {
        // Gives the offset of the first differing byte, or the original's size if nothing differs.
        // std::mismatch is given no end for the second range, so `rebuilt` must be at least as
        // long as `original`.
        return static_cast<std::size_t>(
            std::mismatch(f.original.begin(), f.original.end(), f.rebuilt.begin()).first -
            f.original.begin());
    };
    struct Case {
        const char* what;
        // Called with a changed file of the plan, so each damage tests the name first and leaves
        // the other file alone.
        std::function<void(veltharion::FileChange&)> damage;
        std::vector<std::string> said;
    };
    const std::uint32_t d2 = slot_of("STAFFA_D2.BMP").offset;
    // One past the last byte of the first screen's slot. The lambdas below capture these offsets
    // by reference, which works because they run before this scope ends.
    const std::uint32_t d1_end = slot_of("STAFFA_D1.BMP").offset + slot_of("STAFFA_D1.BMP").length;
    const std::vector<Case> cases = {
        {"the end marker of the fitted stream",
         [&](veltharion::FileChange& f) {
             if (f.file == "STAFFA.DAT") {
                 // The fitted stream fills its slot to the end, so the slot's last byte belongs to
                 // the end marker.
                 f.rebuilt[d1_end - 1] ^= 0x40;
             }
         },
         {"STAFFA_D1.BMP would not come out of the rebuilt disc files"}},
        {"the other screen of the file",
         [&](veltharion::FileChange& f) {
             if (f.file == "STAFFA.DAT") {
                 // This screen was not edited. The damage lies 40 bytes into its stream, so the
                 // check has to cover the pictures that share a changed file as well as the edited
                 // one.
                 f.rebuilt[d2 + 40] ^= 0x01;
             }
         },
         {"STAFFA_D2.BMP would not come out of the rebuilt disc files"}},
        {"the title's colour",
         [&](veltharion::FileChange& f) {
             if (f.file == "TITLE.PRG") {
                 // The recolour touched only blue, which sits in the high byte of the word for
                 // entry 1. The next byte is that word's low byte, so the damage stays in the same
                 // entry, which the message must name.
                 f.rebuilt[first_change(f) + 1] ^= 0x01;
             }
         },
         {"TITLE.BMP would not come out", "palette entry 1 would be"}},
    };
    for (const Case& c : cases) {
        // The options keep only a pointer to the fault, so it must outlive the call to check_with.
        const veltharion::RebuildFault fault{c.damage};
        const std::string error = check_with(&fault);
        for (const std::string& s : c.said) {
            EXPECT_NE(error.find(s), std::string::npos) << c.what << ": " << error;
        }
    }
}

// An image: its sectors as the writes would leave them are read through the
// image reader; a sector step broken on purpose is caught.
TEST_F(RebuildCheck, ReadsTheImageAsWritten) {
    const std::string iso = dir.write("sample.iso", veltharion::test::iso_of(disc.files()));
    std::string error;
    const std::unique_ptr<veltharion::DiscSource> image = veltharion::open_disc(iso, error);
    ASSERT_TRUE(image) << error;
    veltharion::RebuildOptions options;
    options.fit = true;
    veltharion::RebuildPlan plan;
    std::vector<std::string> errors;
    ASSERT_EQ(veltharion::plan_rebuild(*image, quiet, dir.path().string(), options, plan, errors),
              0);
    veltharion::RebuildImage target;
    veltharion::DiscKind kind;
    // The image is opened a second time through the overload that also fills in a RebuildImage,
    // which both the sector step and the image check take.
    ASSERT_TRUE(veltharion::open_disc(iso, error, kind, &target)) << error;
    // The intact pass comes first and shows that the check accepts good sectors; only then does
    // its refusal in the second pass mean anything.
    for (const bool broken : {false, true}) {
        std::vector<veltharion::SectorWrite> writes;
        const veltharion::SectorFault fault = [&](veltharion::SectorWrite& w) {
            if (broken) {
                w.bytes[1000] ^= 0x01;
            }
        };
        ASSERT_TRUE(veltharion::rewritten_sectors(target, plan.files, writes, error, fault));
        // Emptied so that the text examined below can come only from check_rebuilt_image.
        error.clear();
        EXPECT_EQ(veltharion::check_rebuilt_image(target, writes, plan, error), !broken) << error;
        if (broken) {
            EXPECT_NE(error.find(".BMP would not come out"), std::string::npos) << error;
        }
    }
}

// ---- Memory in proportion: of each disc file the rebuild reads what the
// runs read, however large the file says it is.

// The sample disc's files, each declared 255 MiB: past its own bytes a .DAT
// file goes on with end markers (streams of nothing, as the run passes
// over), the others with zeros. Counts how far into each file reads go.
class HugeFilesDisc final : public veltharion::DiscSource {
  public:
    // 255 << 20 is 267386880 bytes, hundreds of times the 500000 the test allows, so a read that
    // trusted the declared size would stand out at once.
    static constexpr std::uint64_t declared = 255ull << 20;

    // Answers like a disc that really held files of the declared size. A read is cut at that size:
    // 100 bytes asked for 10 before the end give 10, and at or past the end 0, still with status
    // ok.
    veltharion::DiscRead read(std::string_view name, std::uint8_t* dst, std::uint32_t size,
                              std::uint64_t offset) override {
        const auto at = files_.find(std::string(name));
        if (at == files_.end()) {
            return {veltharion::DiscStatus::not_found, 0};
        }
        const std::vector<std::uint8_t>& bytes = at->second;
        const bool dat = name.ends_with(".DAT");
        const auto n = static_cast<std::uint32_t>(
            offset >= declared ? 0 : std::min<std::uint64_t>(size, declared - offset));
        // Up to what the run reads, whole streams: k literals of 4 bytes,
        // then end markers of 3.
        const std::uint64_t k = bytes.size() < 500'000 ? (500'000 - bytes.size()) % 3 : 0;
        // The filler has to reach 500000 exactly at the end of a stream. A file of 499000 bytes
        // leaves 1000; 1000 % 3 is 1, so k is 1, and one literal of 4 bytes plus 332 markers of 3
        // make 1000.
        static constexpr std::uint8_t literal[4] = {0x05, 0x41, 0x00, 0x00};
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint64_t o = offset + i;
            // Wraps round to a huge number while `o` is still inside the file, which does no harm
            // because the first branch below then picks the file's own byte without looking at it.
            const std::uint64_t past = o - bytes.size();
            // The order of the branches matters: the file's own bytes first, then zeros for
            // anything but a .DAT file, then the k literals, and from there on markers of 02 00
            // 00.
            dst[i] = o < bytes.size()            ? bytes[o]
                     : !dat                      ? 0x00
                     : past < 4 * k              ? literal[past % 4]
                     : ((past - 4 * k) % 3 == 0) ? 0x02
                                                 : 0x00;
        }
        // Keeps the furthest end of any read, not a sum: 2048 bytes at 0 and then 2048 at 4096
        // give 6144.
        reach[std::string(name)] = std::max(reach[std::string(name)], offset + n);
        return {veltharion::DiscStatus::ok, n};
    }
    [[nodiscard]] std::string describe(std::string_view name) const override {
        return std::string(name);
    }
    // Public so that the test can empty it before each plan and read it afterwards.
    std::map<std::string, std::uint64_t> reach;

  private:
    veltharion::test::Files files_ = veltharion::test::sample_files();
};

// Plans a rebuild over the oversized files, with and without fitting, and limits both how far the
// reads go and how large the rebuilt files are.
TEST(RebuildMemory, ReadsOfEachFileWhatTheRunsRead) {
    HugeFilesDisc disc;
    veltharion::QuietMessages quiet;
    const std::map<std::string, veltharion::CapturedPicture> originals =
        veltharion::test::pictures_of(disc);
    std::string failure;
    const veltharion::RunPictures runs = veltharion::run_pictures(disc, failure);
    ASSERT_EQ(runs.staff, 0) << failure;
    ASSERT_EQ(runs.title, 0) << failure;
    veltharion::test::TempDir dir;
    for (const char* name : {"STAFFA_D1.BMP", "STAFFB_R1.BMP", "TITLE.BMP"}) {
        veltharion::CapturedPicture p = originals.at(name);
        // Screens have 24 bits a pixel and are painted; the title is indexed and is recoloured
        // through its palette instead.
        if (p.bpp == 24) {
            veltharion::test::paint(p, 10, 10, 50, 20, 0, 0, 255);
        } else {
            p.palette[4] ^= 0x40;
        }
        veltharion::test::write_bmp(p, dir.path() / name);
    }
    for (const bool fit : {false, true}) {
        // Extracting the pictures above also read the disc; emptying the record leaves only the
        // reads of this plan.
        disc.reach.clear();
        veltharion::RebuildOptions options;
        options.fit = fit;
        veltharion::RebuildPlan plan;
        std::vector<std::string> errors;
        ASSERT_EQ(veltharion::plan_rebuild(disc, quiet, dir.path().string(), options, plan, errors),
                  0)
            << (errors.empty() ? "" : errors.front());
        // The same three edited pictures give three changed files with fitting and none without
        // it, and the limits on reading hold both ways.
        EXPECT_EQ(plan.files.size(), fit ? 3u : 0u);
        for (const auto& [name, reach] : disc.reach) {
            EXPECT_LE(reach, name == "TITLE.PRG" ? 400'000u : 500'000u) << name;
        }
        for (const veltharion::FileChange& f : plan.files) {
            // The rebuilt copy, too, must stay at the part that was read and not grow to the
            // declared size.
            EXPECT_LE(f.rebuilt.size(), 500'000u) << f.file;
        }
    }
}

// ---- Images whose files share an extent, or lie in several

namespace fs = std::filesystem;

// Takes a set of files and an image laid out from them through the whole chain: edit pictures,
// plan, make the sector writes, check them. The tests vary only the layout of the image and the
// edits.
class RebuildImageLayout : public ::testing::Test {
  protected:
    // The rebuild of `edits` (picture name -> the block painted in it, by
    // its colour's red) into the image of `files`: the sectors step's error,
    // empty when it and the self-check pass.
    std::string rebuild(const veltharion::test::Files& files, const std::string& iso_bytes,
                        const std::map<std::string, std::uint8_t>& edits) {
        veltharion::test::MemoryDisc memory(files);
        // Extracted from the files in memory rather than from the image, so the edits do not
        // depend on the layout under test.
        const std::map<std::string, veltharion::CapturedPicture> originals =
            veltharion::test::pictures_of(memory);
        // A new directory for each call, so that pictures edited for an earlier case are not
        // picked up again. The image gets the same number in its name.
        const fs::path pictures = dir.path() / ("pictures" + std::to_string(++runs));
        fs::create_directories(pictures);
        for (const auto& [name, red] : edits) {
            veltharion::CapturedPicture p = originals.at(name);
            veltharion::test::paint(p, 60, 30, 90, 40, 200, 40, red);
            veltharion::test::write_bmp(p, pictures / name);
        }
        const std::string iso = dir.write("image" + std::to_string(runs) + ".iso", iso_bytes);
        std::string error;
        const std::unique_ptr<veltharion::DiscSource> image = veltharion::open_disc(iso, error);
        EXPECT_TRUE(image) << error;
        // EXPECT_TRUE does not stop the method, so it must leave here before the null pointer is
        // used.
        if (!image) {
            return error;
        }
        veltharion::RebuildOptions options;
        options.fit = true;
        veltharion::RebuildPlan plan;
        std::vector<std::string> errors;
        EXPECT_EQ(veltharion::plan_rebuild(*image, quiet, pictures.string(), options, plan, errors),
                  0);
        veltharion::RebuildImage target;
        veltharion::DiscKind kind;
        EXPECT_TRUE(veltharion::open_disc(iso, error, kind, &target)) << error;
        std::vector<veltharion::SectorWrite> writes;
        // The check runs only if the sectors could be made, so `error` comes from the first of the
        // two steps that failed.
        if (!veltharion::rewritten_sectors(target, plan.files, writes, error) ||
            !veltharion::check_rebuilt_image(target, writes, plan, error)) {
            return error;
        }
        // Without this, a rebuild that wrote no sector at all would look like a success to callers
        // that expect an empty string.
        return writes.empty() ? "nothing written" : "";
    }

    veltharion::test::TempDir dir;
    veltharion::QuietMessages quiet;
    int runs = 0;
};

// Two files whose records name one extent: refused, naming both, unless
// their edits agree.
TEST_F(RebuildImageLayout, FilesSharingAnExtent) {
    veltharion::test::Files files = veltharion::test::sample_files();
    // Both names will point at the same sectors, so the files in memory must hold the same bytes
    // for the pictures to match the image.
    files["STAFFB.DAT"] = files.at("STAFFA.DAT");
    const std::string iso = veltharion::test::iso_of(files, {{"STAFFB.DAT", "STAFFA.DAT"}});
    struct Case {
        const char* what;
        std::map<std::string, std::uint8_t> edits;
        std::string said;
    };
    // With one file edited, the other still wants its old bytes in the shared sectors. With red 90
    // against 150 each wants different new ones. With 90 in both, the sectors come out the same
    // and nothing conflicts.
    const std::vector<Case> cases = {
        {"one edited",
         {{"STAFFA_D1.BMP", 90}},
         "STAFFA.DAT and STAFFB.DAT share sectors of the image"},
        {"edited differently",
         {{"STAFFA_D1.BMP", 90}, {"STAFFB_D1.BMP", 150}},
         "STAFFA.DAT and STAFFB.DAT share sectors of the image (logical block"},
        {"edited alike", {{"STAFFA_D1.BMP", 90}, {"STAFFB_D1.BMP", 90}}, ""},
    };
    for (const Case& c : cases) {
        const std::string error = rebuild(files, iso, c.edits);
        if (c.said.empty()) {
            EXPECT_EQ(error, "") << c.what;
        } else {
            EXPECT_NE(error.find(c.said), std::string::npos) << c.what << ": " << error;
        }
    }
}

// A disc file recorded in two extents, the second lying first: read and
// rebuilt as one file.
TEST_F(RebuildImageLayout, MultiExtentFile) {
    const veltharion::test::Files& files = veltharion::test::sample_files();
    const std::string iso = veltharion::test::iso_of(files, {}, {"STAFFA.DAT", "STAFFB.PRG"});
    EXPECT_EQ(rebuild(files, iso, {{"STAFFA_D2.BMP", 90}, {"STAFFB_R1.BMP", 40}}), "");
}

// ---- The title's colours: one order of precedence, whatever the editor did
// to the palette; --nearest; and the zero bytes extraction finds the
// characters by.

class TitleColoursTest : public ::testing::Test {
  protected:
    // Loads what title_from_picture needs: the start of TITLE.PRG, the title's layout and
    // character table found in it, and the extracted title with its pixels unpacked to one index
    // each.
    void SetUp() override {
        const std::vector<std::uint8_t>& prg = veltharion::test::sample_files().at("TITLE.PRG");
        // Only the first 400000 bytes are kept, the same limit the memory test sets for this file;
        // std::min covers a shorter file.
        file.assign(prg.begin(), prg.begin() + static_cast<std::ptrdiff_t>(
                                                   std::min<std::size_t>(prg.size(), 400'000)));
        veltharion::CapturingSink sink;
        const veltharion::RunContext context{disc, sink, quiet, veltharion::no_observer()};
        table.resize(veltharion::title_entries);
        ASSERT_EQ(veltharion::locate_title(context, file.data(),
                                           static_cast<std::uint32_t>(file.size()), table.data(),
                                           layout),
                  0);
        title = veltharion::test::pictures_of(disc).at("TITLE.BMP");
        ASSERT_EQ(title.bpp, 4);
        for (std::uint32_t y = 0; y < title.height; ++y) {
            for (std::uint32_t x = 0; x < title.width; ++x) {
                // Two pixels share a byte, the left one in the high half: 0x2B gives 2 for even x
                // and 11 for odd x. Rows are width / 2 bytes with no padding.
                const std::uint8_t b = title.pixels[y * (title.width / 2) + x / 2];
                indices.push_back(static_cast<std::uint8_t>(x % 2 == 0 ? b >> 4 : b & 15));
            }
        }
    }

    // The title as an indexed picture of `entries` palette entries: entry
    // map[i] holds the title's colour i.
    veltharion::PictureIn indexed(std::uint32_t entries,
                                  const std::vector<std::uint8_t>& map) const {
        veltharion::PictureIn p;
        p.width = title.width;
        p.height = title.height;
        p.bpp = 8;
        p.palette_entries = entries;
        // Entries that the map does not name keep this filler.
        p.palette.assign(4 * std::size_t{entries}, 0x55);
        for (std::size_t i = 0; i < 16; ++i) {
            if (map[i] < entries) {
                std::copy_n(title.palette.begin() + 4 * static_cast<std::ptrdiff_t>(i), 4,
                            p.palette.begin() + 4 * std::ptrdiff_t{map[i]});
            }
        }
        for (const std::uint8_t i : indices) {
            p.pixels.push_back(map[i]);
        }
        return p;
    }
    // The title with its palette resolved into the pixels, leaving out the fourth byte of each
    // entry. With no indices left, the rebuild can match it by colour alone.
    veltharion::PictureIn true_colour() const {
        veltharion::PictureIn p;
        p.width = title.width;
        p.height = title.height;
        p.bpp = 24;
        for (const std::uint8_t i : indices) {
            p.pixels.insert(p.pixels.end(), title.palette.begin() + 4 * i,
                            title.palette.begin() + 4 * i + 3);
        }
        return p;
    }

    veltharion::test::MemoryDisc disc{veltharion::test::sample_files()};
    veltharion::QuietMessages quiet;
    std::vector<std::uint8_t> file;
    // The character number at each place of the title, row by row; 0 is the blank character.
    std::vector<std::uint16_t> table;
    veltharion::TitleLayout layout;
    veltharion::CapturedPicture title;
    std::vector<std::uint8_t> indices; // the title's pixels, top row first
};

std::vector<std::uint8_t> identity(std::size_t n) {
    std::vector<std::uint8_t> m(n);
    for (std::size_t i = 0; i < n; ++i) {
        m[i] = static_cast<std::uint8_t>(i);
    }
    return m;
}

// If all colours are found in the title's palette, they decide, however the picture's own palette
// is ordered. Failing that, a 16-entry palette is taken by index and recolours the title. Any
// other picture is refused unless nearest colours were asked for.
TEST_F(TitleColoursTest, FollowsOneOrderOfPrecedence) {
    const std::vector<std::uint8_t> same = identity(16);
    std::vector<std::uint8_t> reversed(16);
    for (std::size_t i = 0; i < 16; ++i) {
        reversed[i] = static_cast<std::uint8_t>(15 - i);
    }
    std::vector<std::uint8_t> again = identity(16); // the 16 colours again at 16 to 31
    for (std::uint8_t& i : again) {
        i = static_cast<std::uint8_t>(i + 16);
    }
    // The colours the title uses, to a palette of only those (an editor's -colors).
    std::vector<std::uint8_t> used(16, 255);
    // Numbers the colours in order of first appearance; 255 marks one not met yet.
    std::uint8_t next = 0;
    for (const std::uint8_t i : indices) {
        if (used[i] == 255) {
            used[i] = next++;
        }
    }
    for (std::uint8_t& i : used) {
        // Turns that order round, so that the indices differ from the title's own: with 10 colours
        // in use, the first one met moves from 0 to 9.
        i = i == 255 ? std::uint8_t{0} : static_cast<std::uint8_t>(next - 1 - i);
    }
    // A colour near colour 1 but none of the palette's, on the first pixel
    // of index 1 (as anti-aliasing leaves them).
    veltharion::PictureIn grey = true_colour();
    // Pixel (x, y) has the index y * width + x, which the expected message below divides back. The
    // title must use colour 1 for this to point at a pixel.
    const auto first1 =
        static_cast<std::size_t>(std::find(indices.begin(), indices.end(), 1) - indices.begin());
    // Room for '#', six hex digits and the terminating null.
    char shade[8];
    {
        std::uint8_t* p = grey.pixels.data() + 3 * first1;
        for (int i = 0; i < 3; ++i) {
            // Moves by 3, downwards near the top so that no byte wraps: 200 becomes 203 and 252
            // becomes 249.
            p[i] = static_cast<std::uint8_t>(p[i] < 250 ? p[i] + 3 : p[i] - 3);
        }
        // The pixel is stored blue first, the message writes red first.
        std::snprintf(shade, sizeof shade, "#%02X%02X%02X", p[2], p[1], p[0]);
    }
    const std::string at = "pixel (" + std::to_string(first1 % title.width) + ", " +
                           std::to_string(first1 / title.width) + ") is " + shade;
    veltharion::PictureIn recoloured = indexed(16, same);
    recoloured.palette[4 * 1] ^= 0x40;
    veltharion::PictureIn recoloured_256 = indexed(256, same);
    recoloured_256.palette[4 * 1] ^= 0x40;

    struct Case {
        const char* what;
        veltharion::PictureIn picture;
        bool nearest;
        std::int32_t status;
        veltharion::TitleColours rule;
        std::size_t colours; // palette words changed
        std::size_t took_nearest;
        std::vector<std::string> said;
    };
    using veltharion::TitleColours;
    const std::vector<Case> cases = {
        {"true colour", true_colour(), false, 0, TitleColours::by_colour, 0, 0, {}},
        {"a reversed palette", indexed(16, reversed), false, 0, TitleColours::by_colour, 0, 0, {}},
        {"a palette of the colours used, reordered",
         indexed(next, used),
         false,
         0,
         TitleColours::by_colour,
         0,
         0,
         {}},
        {"256 entries, the colours again past the depth",
         indexed(256, again),
         false,
         0,
         TitleColours::by_colour,
         0,
         0,
         {}},
        {"16 entries, one recoloured", recoloured, false, 0, TitleColours::by_index, 1, 0, {}},
        {"256 entries, one recoloured",
         recoloured_256,
         false,
         ERR_ARG,
         TitleColours::by_colour,
         0,
         0,
         {"has colour index 1, ", "which is no colour of the title's palette",
          "palette of 256 entries cannot be taken as the title's 16 colours", "--nearest"}},
        {"an anti-aliased pixel",
         grey,
         false,
         ERR_ARG,
         TitleColours::by_colour,
         0,
         0,
         {at + ", which is no colour of the title's palette", "without anti-aliasing", "TITLE.gpl",
          "--nearest", "these 1 pixels"}},
        {"an anti-aliased pixel, --nearest", grey, true, 0, TitleColours::nearest, 0, 1, {}},
        {"256 entries recoloured, --nearest",
         recoloured_256,
         true,
         0,
         TitleColours::nearest,
         0,
         static_cast<std::size_t>(std::count(indices.begin(), indices.end(), 1)),
         {}},
    };
    for (const Case& c : cases) {
        // The rebuilt bytes start as a copy of the file, because title_from_picture is given both
        // and changes only what the picture asks for.
        std::vector<std::uint8_t> rebuilt = file;
        veltharion::TitleChange change;
        veltharion::CapturedPicture expected;
        std::vector<std::string> errors;
        const std::int32_t status = veltharion::title_from_picture(
            c.picture, layout, table, file, rebuilt, c.nearest, change, expected, errors);
        // Joined, so that an expected piece may stand in any of the messages.
        std::string all;
        for (const std::string& e : errors) {
            all += e + "\n";
        }
        ASSERT_EQ(status, c.status) << c.what << ": " << all;
        for (const std::string& s : c.said) {
            EXPECT_NE(all.find(s), std::string::npos) << c.what << ": " << all;
        }
        // For a refused picture only the status and the messages count; the rule and the two
        // numbers in such a case are not looked at.
        if (status != 0) {
            continue;
        }
        EXPECT_EQ(change.rule, c.rule) << c.what;
        EXPECT_EQ(change.colours, c.colours) << c.what;
        EXPECT_EQ(change.nearest, c.took_nearest) << c.what;
        // What extraction gives from the rebuilt file is what the rebuild says.
        veltharion::test::Files files = disc.files();
        // Overwrites the start of TITLE.PRG in a fresh set of files and leaves any bytes past the
        // part that was loaded as they were.
        std::copy(rebuilt.begin(), rebuilt.end(), files.at("TITLE.PRG").begin());
        veltharion::test::MemoryDisc again_disc(files);
        EXPECT_TRUE(veltharion::test::pictures_of(again_disc).at("TITLE.BMP") == expected)
            << c.what;
        // Matching by colour changes nothing in the title, so here extraction must also give back
        // the original picture.
        if (c.rule == TitleColours::by_colour) {
            EXPECT_TRUE(expected == title) << c.what;
        }
    }
}

// Places of the blank character 0 drawn on: its bytes open the character
// data, where extraction looks for 256 zero bytes; refused, naming why.
TEST_F(TitleColoursTest, KeepsTheZeroBytesTheCharactersAreFoundBy) {
    std::vector<std::uint8_t> map = identity(16);
    veltharion::PictureIn picture = indexed(16, map);
    std::size_t blanks = 0;
    // Places run row by row and are 16 x 16 pixels. For k = layout.width + 2, row 1 and column 2,
    // the dot lands at x = 2 * 16 + 3 = 35 and y = 16 + 5 = 21.
    for (std::uint32_t k = 0; k < layout.width * layout.height; ++k) {
        if (table[k] == 0) {
            // Alike in every use, so that only the zero bytes are in the way.
            picture.pixels[(std::size_t{k / layout.width} * 16 + 5) * title.width +
                           std::size_t{k % layout.width} * 16 + 3] = 2;
            ++blanks;
        }
    }
    // With no blank place the picture would be unchanged and the refusal below would have no
    // cause.
    ASSERT_GT(blanks, 0u);
    std::vector<std::uint8_t> rebuilt = file;
    veltharion::TitleChange change;
    veltharion::CapturedPicture expected;
    std::vector<std::string> errors;
    EXPECT_EQ(veltharion::title_from_picture(picture, layout, table, file, rebuilt, false, change,
                                             expected, errors),
              ERR_ARG);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().find("would draw into the first 256 bytes of the characters"),
              std::string::npos)
        << errors.front();
    EXPECT_NE(errors.front().find("palette colour 0"), std::string::npos) << errors.front();
}

} // namespace
