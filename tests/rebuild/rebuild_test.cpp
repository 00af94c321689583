// The pieces of --rebuild: components back to colour words, the screen an
// edited picture makes, and streams fitted to any length from the shortest up.
#include "disc_image.h"
#include "image.h"
#include "prs.h"
#include "rebuild.h"
#include "rebuild_fixture.h"
#include "rebuild_image.h"
#include "temp_dir.h"

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using veltharion::PictureIn;

TEST(RebuildColours, EveryExtractedWordComesBack) {
    std::vector<std::uint8_t> words(2 * 32768);
    for (std::uint32_t w = 0; w < 32768; ++w) {
        words[2 * w] = static_cast<std::uint8_t>(w >> 8);
        words[2 * w + 1] = static_cast<std::uint8_t>(w);
    }
    std::vector<std::uint8_t> bgr(3 * 32768);
    ASSERT_EQ(dec_ss_hc(words.data(), bgr.data(), 32768, 1), 0);
    for (std::uint32_t w = 0; w < 32768; ++w) {
        const std::uint8_t* c = bgr.data() + 3 * w;
        const auto back = static_cast<std::uint32_t>(veltharion::nearest_level(c[0]) << 10 |
                                                     veltharion::nearest_level(c[1]) << 5 |
                                                     veltharion::nearest_level(c[2]));
        ASSERT_EQ(back, w);
    }
    // Between the levels: the nearest, ties up, the top clamped.
    EXPECT_EQ(veltharion::nearest_level(3), 0);
    EXPECT_EQ(veltharion::nearest_level(4), 1);
    EXPECT_EQ(veltharion::nearest_level(251), 31);
    EXPECT_EQ(veltharion::nearest_level(255), 31);
}

TEST(RebuildScreen, KeepsBit15AndTheHiddenPart) {
    std::vector<std::uint8_t> original(veltharion::screen_bytes);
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
    std::vector<std::uint8_t> screen(veltharion::screen_bytes);
    std::string error;
    ASSERT_EQ(veltharion::screen_from_picture(picture, original, screen, error), 0) << error;
    for (std::uint32_t y = 0; y < 256; ++y) {
        for (std::uint32_t x = 0; x < 512; ++x) {
            const std::size_t i = 2 * (y * 512 + x);
            if (x < 352 && y < 224) {
                const unsigned want =
                    (original[i] & 0x80u) << 8 | (x == 0 && y == 0 ? 31u << 10 : 0);
                ASSERT_EQ(unsigned(screen[i] << 8 | screen[i + 1]), want) << x << "," << y;
            } else {
                ASSERT_EQ(screen[i], original[i]);
                ASSERT_EQ(screen[i + 1], original[i + 1]);
            }
        }
    }
    picture.width = 351;
    EXPECT_EQ(veltharion::screen_from_picture(picture, original, screen, error), ERR_ARG);
    EXPECT_NE(error.find("351 x 224"), std::string::npos) << error;
}

// ---- The self-check: the rebuilt files extracted again must give back
// exactly the pictures the rebuild took; a step broken on purpose is caught.

using veltharion::test::MemoryDisc;

class RebuildCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        originals = veltharion::test::pictures_of(disc);
        veltharion::CapturedPicture a = originals.at("STAFFA_D1.BMP");
        veltharion::test::paint(a, 100, 40, 120, 50, 13, 250, 130);
        veltharion::test::write_bmp(a, dir.path() / "STAFFA_D1.BMP");
        // The title recoloured through its own 16-entry palette (by index).
        veltharion::CapturedPicture t = originals.at("TITLE.BMP");
        t.palette[4] ^= 0x40;
        veltharion::test::write_bmp(t, dir.path() / "TITLE.BMP");
        ASSERT_EQ(veltharion::find_screens(disc, quiet, slots), 0);
    }

    // The plan with `fault`, then the check of its files.
    std::string check_with(const veltharion::RebuildFault* fault) {
        veltharion::RebuildOptions options;
        options.fit = true;
        options.fault = fault;
        veltharion::RebuildPlan plan;
        std::vector<std::string> errors;
        EXPECT_EQ(veltharion::plan_rebuild(disc, quiet, dir.path(), options, plan, errors), 0)
            << (errors.empty() ? "" : errors.front());
        EXPECT_EQ(plan.files.size(), 2u);
        std::string error;
        return veltharion::check_rebuilt_files(disc, plan, error) ? "" : error;
    }

    const veltharion::ScreenSlot& slot_of(const std::string& picture) const {
        for (const veltharion::ScreenSlot& s : slots) {
            if (s.picture == picture) {
                return s;
            }
        }
        ADD_FAILURE() << picture;
        return slots.front();
    }

    veltharion::test::TempDir dir;
    MemoryDisc disc{veltharion::test::sample_files()};
    veltharion::KeptMessages quiet;
    std::map<std::string, veltharion::CapturedPicture> originals;
    std::vector<veltharion::ScreenSlot> slots;
};

TEST_F(RebuildCheck, PassesWhatComesBack) {
    EXPECT_EQ(check_with(nullptr), "");
}

TEST_F(RebuildCheck, CatchesABrokenStepAndNamesThePicture) {
    // The first byte the rebuild changed in a file, and where a picture's stream lies.
    const auto first_change = [](const veltharion::FileChange& f) {
        return static_cast<std::size_t>(
            std::mismatch(f.original.begin(), f.original.end(), f.rebuilt.begin()).first -
            f.original.begin());
    };
    struct Case {
        const char* what;
        std::function<void(veltharion::FileChange&)> damage;
        std::vector<std::string> said;
    };
    const std::uint32_t d2 = slot_of("STAFFA_D2.BMP").offset;
    const std::uint32_t d1_end = slot_of("STAFFA_D1.BMP").offset + slot_of("STAFFA_D1.BMP").length;
    const std::vector<Case> cases = {
        {"the end marker of the fitted stream",
         [&](veltharion::FileChange& f) {
             if (f.file == "STAFFA.DAT") {
                 f.rebuilt[d1_end - 1] ^= 0x40;
             }
         },
         {"STAFFA_D1.BMP would not come out of the rebuilt disc files"}},
        {"the other screen of the file",
         [&](veltharion::FileChange& f) {
             if (f.file == "STAFFA.DAT") {
                 f.rebuilt[d2 + 40] ^= 0x01;
             }
         },
         {"STAFFA_D2.BMP would not come out of the rebuilt disc files"}},
        {"the title's colour",
         [&](veltharion::FileChange& f) {
             if (f.file == "TITLE.PRG") {
                 f.rebuilt[first_change(f) + 1] ^= 0x01;
             }
         },
         {"TITLE.BMP would not come out", "palette entry 1 would be"}},
    };
    for (const Case& c : cases) {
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
    ASSERT_EQ(veltharion::plan_rebuild(*image, quiet, dir.path(), options, plan, errors), 0);
    veltharion::RebuildImage target;
    ASSERT_TRUE(veltharion::open_rebuild_image(iso, target, error)) << error;
    for (const bool broken : {false, true}) {
        std::vector<veltharion::SectorWrite> writes;
        const veltharion::SectorFault fault = [&](veltharion::SectorWrite& w) {
            if (broken) {
                w.bytes[1000] ^= 0x01;
            }
        };
        ASSERT_TRUE(veltharion::rewritten_sectors(target, plan.files, writes, error, fault));
        error.clear();
        EXPECT_EQ(veltharion::check_rebuilt_image(target, writes, plan, error), !broken) << error;
        if (broken) {
            EXPECT_NE(error.find(".BMP would not come out"), std::string::npos) << error;
        }
    }
}

} // namespace
