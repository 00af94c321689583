// --title-aids run as a user runs it, on the sample disc's title (16
// colours) and on a title of 256 colours: the GIMP palette parses and holds
// the title's palette (checked in Python with Pillow), the Adobe colour
// table's bytes are the palette's, and the places picture is the title with
// exactly the places that share character bytes tinted, one tint a group.
// The groups are worked out here from the sample title's own art (a
// character used in two places, plainly or mirrored), not by the program's
// code.
#include "child_process.h"
#include "picture_in.h"
#include "place_sharing.h"
#include "python_check.h"
#include "sample_disc.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sd = veltharion::sample_disc;
using veltharion::test::read_file;
using veltharion::test::TempDir;

using Result = veltharion::test::Finished;

Result extract(const std::vector<std::string>& args, const fs::path& work) {
    veltharion::test::ChildSpec job;
    job.program = VELTHARION_EXTRACT;
    job.args = args;
    job.cwd = work.string();
    job.env.emplace_back("LC_ALL", "C.UTF-8");
    const veltharion::test::ChildResult child = veltharion::test::run_child(job);
    return veltharion::test::finished(child);
}

std::string python(const std::string& script, const std::vector<std::string>& args) {
    return veltharion::test::python_check(std::string(VELTHARION_TEST_SCRIPTS) + "/" + script,
                                          args);
}

// The table of shared places: for each place of the trimmed title, its
// group (numbered by first place, 0 for a place alone), from the art; and
// the art's cell of each place.
std::vector<std::uint32_t> shared_places(const sd::TitleArt& art, std::uint32_t& width,
                                         std::vector<sd::Cell>* cells = nullptr) {
    constexpr std::uint32_t grid_width = 64;
    constexpr std::uint32_t grid_height = 32;
    std::uint32_t c0 = grid_width, c1 = 0, r0 = grid_height, r1 = 0;
    for (std::uint32_t r = 0; r < grid_height; ++r) {
        for (std::uint32_t c = 0; c < grid_width; ++c) {
            if (art.cells[r * grid_width + c].glyph != 0) {
                c0 = std::min(c0, c);
                c1 = std::max(c1, c);
                r0 = std::min(r0, r);
                r1 = std::max(r1, r);
            }
        }
    }
    width = c1 - c0 + 1;
    std::vector<std::uint16_t> glyphs;
    std::map<std::uint16_t, int> uses;
    for (std::uint32_t r = r0; r <= r1; ++r) {
        for (std::uint32_t c = c0; c <= c1; ++c) {
            // Each glyph has characters of its own: places share bytes
            // exactly when they show one glyph (blank included).
            glyphs.push_back(art.cells[r * grid_width + c].glyph);
            ++uses[glyphs.back()];
            if (cells != nullptr) {
                cells->push_back(art.cells[r * grid_width + c]);
            }
        }
    }
    std::map<std::uint16_t, std::uint32_t> number;
    std::vector<std::uint32_t> groups;
    for (const std::uint16_t g : glyphs) {
        if (uses[g] < 2) {
            groups.push_back(0);
            continue;
        }
        if (number.count(g) == 0) {
            const auto next = static_cast<std::uint32_t>(number.size() + 1);
            number[g] = next;
        }
        groups.push_back(number[g]);
    }
    return groups;
}

// The places picture: every pixel of a place alone as the title shows it,
// every other halfway between the title and its group's tint.
void expect_places(const fs::path& png, const sd::Bitmap& title, const sd::TitleArt& art,
                   bool has_clear) {
    std::uint32_t width = 0;
    const std::vector<std::uint32_t> groups = shared_places(art, width);
    veltharion::PictureIn places;
    std::string error;
    ASSERT_EQ(veltharion::read_picture_file(png, places, error), 0) << error;
    ASSERT_EQ(places.bpp, 24);
    ASSERT_EQ(places.width, title.width);
    ASSERT_EQ(places.height, title.height);
    std::size_t clear = 0;
    std::size_t tinted = 0;
    for (std::uint32_t y = 0; y < places.height; ++y) {
        for (std::uint32_t x = 0; x < places.width; ++x) {
            const std::size_t i = std::size_t{y} * places.width + x;
            const std::uint32_t group = groups[(y / 16) * width + x / 16];
            const std::uint8_t* rgb = title.rgb.data() + 3 * i;
            std::uint8_t want[3] = {rgb[2], rgb[1], rgb[0]}; // blue, green, red
            if (group != 0) {
                const veltharion::Tint t = veltharion::group_tint(group);
                want[0] = static_cast<std::uint8_t>((want[0] + t.blue) / 2);
                want[1] = static_cast<std::uint8_t>((want[1] + t.green) / 2);
                want[2] = static_cast<std::uint8_t>((want[2] + t.red) / 2);
            }
            ++(group == 0 ? clear : tinted);
            const std::uint8_t* got = places.pixels.data() + 3 * i;
            ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2])
                << "pixel (" << x << ", " << y << "), group " << group;
        }
    }
    // The sample title has both kinds, and its groups' tints all differ.
    EXPECT_GT(tinted, 0u);
    EXPECT_EQ(clear > 0, has_clear);
    std::set<std::uint32_t> tints;
    std::set<std::uint32_t> numbers(groups.begin(), groups.end());
    numbers.erase(0);
    for (const std::uint32_t g : numbers) {
        const veltharion::Tint t = veltharion::group_tint(g);
        tints.insert(std::uint32_t{t.red} << 16 | std::uint32_t{t.green} << 8 | t.blue);
    }
    EXPECT_EQ(tints.size(), numbers.size());
}

// The Adobe colour table: 256 RGB triples (the palette, then black), the
// count of colours and 0xFFFF (no transparent colour), big-endian.
void expect_colour_table(const std::string& act, const std::string& bmp, std::uint32_t colours) {
    ASSERT_EQ(act.size(), 772u);
    for (std::uint32_t c = 0; c < 256; ++c) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            // The BMP's palette follows its 54-byte headers: blue, green, red, 0.
            const char want = c < colours ? bmp[54 + 4 * c + 2 - k] : '\0';
            EXPECT_EQ(act[3 * c + k], want) << "entry " << c << ", component " << k;
        }
    }
    EXPECT_EQ(static_cast<std::uint8_t>(act[768]), colours >> 8);
    EXPECT_EQ(static_cast<std::uint8_t>(act[769]), colours & 0xFF);
    EXPECT_EQ(act.substr(770), "\xFF\xFF");
}

class TitleAids : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::make_unique<TempDir>();
        built_ = sd::build(sd::standard_disc());
        sd::write_files(built_, at("disc"));
    }
    fs::path at(const std::string& name) const { return dir_->path() / name; }

    std::unique_ptr<TempDir> dir_;
    sd::BuiltDisc built_;
};

TEST_F(TitleAids, BesideTheTitleInEitherFormat) {
    for (const std::string format : {"bmp", "png"}) {
        const std::string out = "aids_" + format;
        const Result r =
            extract({"disc", "-o", out, "--format", format, "--title-aids"}, dir_->path());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string title = format == "png" ? "TITLE.png" : "TITLE.BMP";
        const std::string tail = "done > " + out + "/" + title + "\ndone > " + out +
                                 "/TITLE.gpl\ndone > " + out + "/TITLE.act\ndone > " + out +
                                 "/TITLE_places.png\n";
        EXPECT_TRUE(r.out.ends_with(tail)) << r.out;
        EXPECT_EQ(r.err, "15 pictures written, 0 kept, 0 failed, in " + out +
                             "\n2 palette files written, 0 kept\n");
    }
    const sd::Bitmap& title = built_.outputs.at("TITLE.BMP");
    const sd::TitleArt art = sd::title_logo();
    const std::string bmp(title.file.begin(), title.file.end());
    ASSERT_TRUE(read_file(at("aids_bmp/TITLE.BMP")) == bmp);
    EXPECT_EQ(python("check_gpl.py", {at("aids_bmp/TITLE.gpl"), at("aids_bmp/TITLE.BMP")}), "");
    expect_colour_table(read_file(at("aids_bmp/TITLE.act")), bmp, 16);
    expect_places(at("aids_bmp/TITLE_places.png"), title, art, true);
    // The format changes the title's file only.
    for (const std::string name : {"TITLE.gpl", "TITLE.act", "TITLE_places.png"}) {
        EXPECT_TRUE(read_file(at("aids_bmp") / name) == read_file(at("aids_png") / name)) << name;
    }
    // Without the option there are none.
    ASSERT_EQ(extract({"disc", "-o", "plain", "-q"}, dir_->path()).status, 0);
    EXPECT_FALSE(fs::exists(at("plain/TITLE.gpl")));
    EXPECT_FALSE(fs::exists(at("plain/TITLE_places.png")));
}

TEST_F(TitleAids, A256ColourTitle) {
    const sd::TitleArt art = sd::title_block(8, 41, 30);
    sd::Disc disc;
    disc.files["TITLE.PRG"] = sd::title_file(art);
    const sd::BuiltDisc built = sd::build(disc);
    sd::write_files(built, at("disc8"));
    // The staff run finds no STAFFA.DAT; the title run goes on.
    const Result r = extract({"disc8", "-o", "aids8", "--title-aids", "-q"}, dir_->path());
    EXPECT_EQ(r.status, 1);
    const sd::Bitmap& title = built.outputs.at("TITLE.BMP");
    ASSERT_EQ(title.bpp, 8);
    EXPECT_EQ(python("check_gpl.py", {at("aids8/TITLE.gpl"), at("aids8/TITLE.BMP")}), "");
    expect_colour_table(read_file(at("aids8/TITLE.act")),
                        std::string(title.file.begin(), title.file.end()), 256);
    expect_places(at("aids8/TITLE_places.png"), title, art, false);
}

TEST_F(TitleAids, KeptReportedAndRefusedWithList) {
    ASSERT_EQ(extract({"disc", "-o", "once", "--title-aids", "-q"}, dir_->path()).status, 0);
    const Result again = extract({"disc", "-o", "once", "--title-aids", "-n"}, dir_->path());
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("kept > once/TITLE.gpl (already there, not replaced)\n"),
              std::string::npos);
    EXPECT_TRUE(again.err.ends_with("\n0 palette files written, 2 kept\n")) << again.err;

    const Result json = extract({"disc", "-o", "j", "--title-aids", "--json"}, dir_->path());
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find(R"({"file": "j/TITLE.gpl", "status": "written", "bytes": )"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(R"("width": null, "height": null, "bits_per_pixel": null)"),
              std::string::npos);
    EXPECT_NE(json.out.find(R"({"file": "j/TITLE_places.png", "status": "written")"),
              std::string::npos);

    const Result list = extract({"disc", "--list", "--title-aids"}, dir_->path());
    EXPECT_EQ(list.status, 2);
    EXPECT_NE(list.err.find("--title-aids has no use with --list"), std::string::npos);
}

// ---- The rebuild names the same groups and counts the places it changes

// The 4-bit title BMP with the pixel (x, y) given the next colour index.
std::string with_pixel_changed(std::string bmp, std::uint32_t x, std::uint32_t y) {
    const auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 4; i-- > 0;) {
            v = v << 8 | static_cast<std::uint8_t>(bmp[at + i]);
        }
        return v;
    };
    const std::uint32_t width = le32(18);
    const std::uint32_t height = le32(22);
    const std::size_t stride = (width / 2 + 3) & ~std::size_t{3};
    char& byte = bmp[le32(10) + (height - 1 - y) * stride + x / 2];
    const unsigned b = static_cast<std::uint8_t>(byte);
    const unsigned shift = x % 2 == 0 ? 4 : 0;
    const unsigned index = ((b >> shift) + 1) & 15u;
    byte = static_cast<char>((b & ~(15u << shift)) | index << shift);
    return bmp;
}

std::string hex(const veltharion::Tint& t) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", t.red, t.green, t.blue);
    return text;
}

TEST_F(TitleAids, TheRebuildNamesTheGroupsAndCountsThePlacesItChanges) {
    ASSERT_EQ(extract({"disc", "-o", "pics", "-q"}, dir_->path()).status, 0);
    const std::string bmp = read_file(at("pics/TITLE.BMP"));
    const sd::TitleArt art = sd::title_logo();
    std::uint32_t width = 0;
    std::vector<sd::Cell> cells;
    const std::vector<std::uint32_t> groups = shared_places(art, width, &cells);
    // A place alone; a group all of whose places show their glyph plainly.
    std::uint32_t alone = 0;
    while (groups[alone] != 0 || cells[alone].glyph == 0) {
        ++alone;
    }
    std::map<std::uint32_t, std::vector<std::uint32_t>> members;
    std::set<std::uint32_t> mirrored;
    for (std::uint32_t k = 0; k < groups.size(); ++k) {
        members[groups[k]].push_back(k);
        if (cells[k].mirrored) {
            mirrored.insert(groups[k]);
        }
    }
    std::uint32_t plain = 1;
    while (mirrored.count(plain) != 0) {
        ++plain;
    }
    ASSERT_TRUE(members.count(plain) != 0);
    const std::vector<std::uint32_t>& group = members[plain];
    const auto edit = [&](const std::string& folder, const std::vector<std::uint32_t>& places) {
        std::string edited = bmp;
        for (const std::uint32_t k : places) {
            edited = with_pixel_changed(edited, k % width * 16 + 5, k / width * 16 + 9);
        }
        fs::create_directories(at(folder));
        std::FILE* f = std::fopen((at(folder) / "TITLE.BMP").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(edited.data(), 1, edited.size(), f), edited.size());
        std::fclose(f);
    };
    edit("one", {alone});
    const Result one = extract({"--rebuild", "one", "--disc", "disc", "--list"}, dir_->path());
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "TITLE.PRG: title from TITLE.BMP, 0 palette entries and 1 character places "
                       "changed, 1 bytes rewritten in place\n");

    // Every place of the group redrawn alike: they all change, by the one
    // byte they share.
    edit("alike", group);
    const Result alike = extract({"--rebuild", "alike", "--disc", "disc", "--list"}, dir_->path());
    EXPECT_EQ(alike.status, 0) << alike.err;
    EXPECT_EQ(alike.out, "TITLE.PRG: title from TITLE.BMP, 0 palette entries and " +
                             std::to_string(group.size()) +
                             " character places changed, 1 bytes rewritten in place\n");

    // One place of the group redrawn: refused, with the group named as the
    // places picture tints it.
    const std::uint32_t grouped = group.back();
    edit("clash", {grouped});
    const Result clash = extract({"--rebuild", "clash", "--disc", "disc", "--list"}, dir_->path());
    EXPECT_EQ(clash.status, 1);
    const std::string named = "group " + std::to_string(groups[grouped]) + " (" +
                              hex(veltharion::group_tint(groups[grouped])) + ")";
    EXPECT_NE(clash.err.find("draw both uses alike (" + named + ")"), std::string::npos)
        << clash.err;
    EXPECT_NE(clash.err.find("the places in conflict are in " + named + " of TITLE_places.png"),
              std::string::npos)
        << clash.err;
}

} // namespace
