// --rebuild run as a user runs it, on the sample disc as a folder and as
// images: unedited pictures give the files back byte for byte; edited ones
// come back out of the rebuilt files exactly, after the rounding of their
// components to the 32 levels; refused pictures leave nothing written. Its
// lines follow the locale (C.UTF-8 unless a test says otherwise).
// Rewritten raw sectors are checked against a bitwise EDC and the P and Q
// check equations (tests/support); patches are applied with xdelta3 and with
// --apply (xdelta3's too), and the rebuilt ISO is read with osirrox.
#include "child_process.h"
#include "compress.h"
#include "iconv_text.h"
#include "prs.h"
#include "prs_encode.h"
#include "sample_disc.h"
#include "sector_reference.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <ostream>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
namespace sd = veltharion::sample_disc;
namespace ref = veltharion::test::sector_reference;
using veltharion::test::read_file;
using veltharion::test::TempDir;

using Result = veltharion::test::Finished;

// The program in `work`, under the C.UTF-8 locale unless `env` names one.
Result run(const std::vector<std::string>& args, const fs::path& work,
           const std::vector<std::pair<std::string, std::string>>& env = {{"LC_ALL", "C.UTF-8"}}) {
    veltharion::test::ChildSpec job;
    job.program = VELTHARION_EXTRACT;
    job.args = args;
    job.cwd = work.string();
    job.env = env;
    const veltharion::test::ChildResult child = veltharion::test::run_child(job);
    return veltharion::test::finished(child);
}

int shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string q(const fs::path& p) {
    return "'" + p.string() + "'";
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What a folder rebuild writes: every file the runs read, changed or not.
const std::set<std::string> disc_files = {"STAFFA.DAT", "STAFFA.PRG", "STAFFB.DAT", "STAFFB.PRG",
                                          "STAFFC.DAT", "STAFFC.PRG", "STAFFD.DAT", "STAFFD.PRG",
                                          "STAFFE.DAT", "STAFFE.PRG", "TITLE.PRG"};

std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The extracted BMPs are bottom-up 24-bit: pixel (x, y) of the picture.
constexpr int picture_width = 352;
constexpr int picture_height = 224;
std::size_t pixel_at(const std::string& bmp, int x, int y) {
    const auto off = static_cast<std::uint8_t>(bmp[10]) | static_cast<std::uint8_t>(bmp[11]) << 8;
    return static_cast<std::size_t>(off) +
           static_cast<std::size_t>(picture_height - 1 - y) * picture_width * 3 +
           static_cast<std::size_t>(x) * 3;
}

// What extraction gives back for an edited picture: each component rounded
// to the nearest of 0, 8, ..., 248.
std::string rounded(std::string bmp) {
    for (int y = 0; y < picture_height; ++y) {
        for (int x = 0; x < picture_width * 3; ++x) {
            auto& c = bmp[pixel_at(bmp, 0, y) + static_cast<std::size_t>(x)];
            const int level = std::min(31, (static_cast<std::uint8_t>(c) + 4) >> 3);
            c = static_cast<char>(level * 8);
        }
    }
    return bmp;
}

// A 24-bit bottom-up BMP of any size, grey.
std::string small_bmp(int w, int h) {
    const int stride = (w * 3 + 3) & ~3;
    std::string f(54 + static_cast<std::size_t>(stride * h), '\x80');
    const auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            f[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
        }
    };
    f[0] = 'B';
    f[1] = 'M';
    put(2, static_cast<std::uint32_t>(f.size()), 4);
    put(6, 0, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(w), 4);
    put(22, static_cast<std::uint32_t>(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(30, 0, 4);
    put(34, static_cast<std::uint32_t>(stride * h), 4);
    put(38, 2835, 4);
    put(42, 2835, 4);
    put(46, 0, 4);
    put(50, 0, 4);
    return f;
}

// ---- The title: a 4-bit bottom-up BMP as extracted

struct Title {
    int width = 0;
    int height = 0;
    std::string palette;          // 16 entries of blue, green, red, 0
    std::vector<std::uint8_t> px; // indices, top row first
};

std::uint32_t le32(const std::string& s, std::size_t at);

Title read_title(const std::string& bmp) {
    Title t;
    t.width = static_cast<int>(le32(bmp, 18));
    t.height = static_cast<int>(le32(bmp, 22));
    t.palette = bmp.substr(54, 64);
    const std::size_t off = le32(bmp, 10);
    const auto stride = static_cast<std::size_t>((t.width / 2 + 3) & ~3);
    for (int y = 0; y < t.height; ++y) {
        for (int x = 0; x < t.width; ++x) {
            const auto b = static_cast<std::uint8_t>(
                bmp[off + static_cast<std::size_t>(t.height - 1 - y) * stride +
                    static_cast<std::size_t>(x / 2)]);
            t.px.push_back(x % 2 == 0 ? b >> 4 : b & 15);
        }
    }
    return t;
}

// The extracted title file with pixels and palette replaced.
std::string with_title(std::string bmp, const Title& t) {
    bmp.replace(54, 64, t.palette);
    const std::size_t off = le32(bmp, 10);
    const auto stride = static_cast<std::size_t>((t.width / 2 + 3) & ~3);
    for (int y = 0; y < t.height; ++y) {
        for (int x = 0; x < t.width; x += 2) {
            const std::size_t i = static_cast<std::size_t>(y * t.width + x);
            bmp[off + static_cast<std::size_t>(t.height - 1 - y) * stride +
                static_cast<std::size_t>(x / 2)] = static_cast<char>(t.px[i] << 4 | t.px[i + 1]);
        }
    }
    return bmp;
}

// The title as an 8-bit BMP of 256 palette entries (the title's 16 first,
// then grey), as editors save a 16-colour picture.
std::string title_8bit(const Title& t) {
    const auto stride = static_cast<std::size_t>((t.width + 3) & ~3);
    std::string f = small_bmp(1, 1).substr(0, 54);
    std::string palette = t.palette;
    for (int i = 16; i < 256; ++i) {
        palette += std::string(3, static_cast<char>(i)) + '\0';
    }
    f += palette;
    std::string rows(stride * static_cast<std::size_t>(t.height), '\0');
    for (int y = 0; y < t.height; ++y) {
        for (int x = 0; x < t.width; ++x) {
            rows[static_cast<std::size_t>(t.height - 1 - y) * stride +
                 static_cast<std::size_t>(x)] =
                static_cast<char>(t.px[static_cast<std::size_t>(y * t.width + x)]);
        }
    }
    f += rows;
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i) {
            f[at + i] = static_cast<char>(v >> (8 * i));
        }
    };
    put(2, static_cast<std::uint32_t>(f.size()));
    put(10, 54 + 1024);
    put(18, static_cast<std::uint32_t>(t.width));
    put(22, static_cast<std::uint32_t>(t.height));
    f[28] = 8;
    put(34, static_cast<std::uint32_t>(rows.size()));
    put(46, 256);
    return f;
}

// The title as a 24-bit BMP of its palette's colours.
std::string title_24bit(const Title& t) {
    std::string f = small_bmp(t.width, t.height);
    const auto stride = static_cast<std::size_t>((t.width * 3 + 3) & ~3);
    for (int y = 0; y < t.height; ++y) {
        for (int x = 0; x < t.width; ++x) {
            const std::size_t at = 54 + static_cast<std::size_t>(t.height - 1 - y) * stride +
                                   3 * static_cast<std::size_t>(x);
            f.replace(at, 3,
                      t.palette.substr(4 * t.px[static_cast<std::size_t>(y * t.width + x)], 3));
        }
    }
    return f;
}

// A character place of the trimmed title whose character another place
// uses too, in characters from the top left.
struct SharedPlace {
    int x = 0;
    int y = 0;
};

SharedPlace shared_place(const Title& title) {
    const sd::TitleArt art = sd::title_logo();
    int left = 64;
    int top = 32;
    std::map<std::uint16_t, int> uses;
    for (int i = 0; i < 64 * 32; ++i) {
        const sd::Cell& c = art.cells[static_cast<std::size_t>(i)];
        if (c.glyph != 0 || c.mirrored) {
            left = std::min(left, i % 64);
            top = std::min(top, i / 64);
            ++uses[c.glyph];
        }
    }
    for (int i = 0; i < 64 * 32; ++i) {
        const sd::Cell& c = art.cells[static_cast<std::size_t>(i)];
        if (c.glyph != 0 && c.mirrored && uses[c.glyph] > 1) {
            const SharedPlace p{i % 64 - left, i / 64 - top};
            if (p.x * 16 < title.width && p.y * 16 < title.height) {
                return p;
            }
        }
    }
    ADD_FAILURE() << "no shared character in the title";
    return {};
}

// ---- Raw sectors checked from first principles

// The 2,352 bytes at `offset` of `image`; a 2,336-byte Mode 2 sector framed
// as a raw one (sync, a zero address and mode 2 before it).
ref::Sector raw_sector(const std::string& image, std::size_t offset, std::size_t bytes) {
    ref::Sector s{};
    const std::size_t skip = s.size() - bytes;
    if (skip != 0) {
        std::fill(s.begin() + 1, s.begin() + 11, 0xFF);
        s[15] = 2;
    }
    for (std::size_t i = 0; i < bytes; ++i) {
        s[skip + i] = static_cast<std::uint8_t>(image[offset + i]);
    }
    return s;
}

std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

// ---- The sample disc, its pictures and the edits

class Rebuild : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        built_ = std::make_unique<sd::BuiltDisc>(sd::build(sd::standard_disc()));
        sd::write_files(*built_, at("disc"));
        ASSERT_EQ(run({"--disc", "disc", "--out", "pics", "--quiet"}, at("")).status, 0);
        ASSERT_EQ(
            run({"--disc", "disc", "--out", "pngs", "--format", "png", "--quiet"}, at("")).status,
            0);
        // A changed region of values between the levels; a redrawn screen.
        std::string a = read_file(at("pics/STAFFA_D1.BMP"));
        for (int y = 40; y < 90; ++y) {
            for (int x = 100; x < 220; ++x) {
                const std::size_t p = pixel_at(a, x, y);
                a[p] = 13;
                a[p + 1] = static_cast<char>(250);
                a[p + 2] = static_cast<char>(123 + (x / 30));
            }
        }
        write_bytes(at("edit1/STAFFA_D1.BMP"), a);
        write_bytes(at("edit2/STAFFA_D1.BMP"), a);
        std::string b = read_file(at("pics/STAFFB_R1.BMP"));
        for (int y = 0; y < picture_height; ++y) {
            for (int x = 0; x < picture_width; ++x) {
                const std::size_t p = pixel_at(b, x, y);
                const bool stripe = y / 16 % 3 == 0;
                b[p] = static_cast<char>(stripe ? 255 : 60);
                b[p + 1] = static_cast<char>(x / 2);
                b[p + 2] = 33;
            }
        }
        write_bytes(at("edit2/STAFFB_R1.BMP"), b);
    }
    static void TearDownTestSuite() {
        palette_.reset();
        built_.reset();
        dir_.reset();
    }

    static fs::path at(const std::string& name) { return dir_->path() / name; }

    static void make_images() {
        if (fs::exists(at("mode2/sample.cue"))) {
            return; // made by an earlier test
        }
        ASSERT_EQ(shell(std::string(XORRISO) + " -as mkisofs -o " + q(at("sample.iso")) + " " +
                        q(at("disc"))),
                  0);
        fs::create_directories(at("mode1"));
        fs::create_directories(at("mode2"));
        ASSERT_EQ(shell(std::string(MAKE_RAW_IMAGE) + " " + q(at("sample.iso")) + " " +
                        q(at("mode1/sample.bin"))),
                  0);
        ASSERT_EQ(shell(std::string(MAKE_RAW_IMAGE) + " --mode2 " + q(at("sample.iso")) + " " +
                        q(at("mode2/sample.bin"))),
                  0);
        // Mode 2 Form 1 sectors whose headers say Mode 1, as some rippers write them.
        std::string marked = read_file(at("mode2/sample.bin"));
        for (std::size_t s = 0; s + 2352 <= marked.size(); s += 2352) {
            marked[s + 15] = 1;
        }
        write_bytes(at("mode2_marked1/sample.bin"), marked);
    }

    // The disc folder copied to `folder`, with `file` replaced by `bytes`.
    static void disc_with(const std::string& folder, const std::string& file,
                          const sd::Bytes& bytes) {
        fs::create_directories(at(folder));
        for (const auto& e : fs::directory_iterator(at("disc"))) {
            fs::copy_file(e.path(), at(folder) / e.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
        write_bytes(at(folder) / file, std::string(bytes.begin(), bytes.end()));
    }

    // The disc folder with `replaced` files laid over it, extracted to `into`.
    static void extract_over(const fs::path& replaced, const std::string& into) {
        const fs::path merged = at(into + "_disc");
        fs::create_directories(merged);
        for (const auto& e : fs::directory_iterator(at("disc"))) {
            fs::copy_file(e.path(), merged / e.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
        for (const auto& e : fs::directory_iterator(replaced)) {
            fs::copy_file(e.path(), merged / e.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
        ASSERT_EQ(run({"--disc", merged.string(), "--out", into, "--quiet"}, at("")).status, 0);
    }

    // Every picture of `folder` is the edited one rounded, or the original.
    static void expect_pictures(const fs::path& folder, const fs::path& edits) {
        for (const auto& e : fs::directory_iterator(at("pics"))) {
            const std::string name = e.path().filename().string();
            const fs::path edited = edits / name;
            const std::string want =
                fs::exists(edited) ? rounded(read_file(edited)) : read_file(e.path());
            EXPECT_TRUE(read_file(folder / name) == want) << name;
        }
    }

    // TITLE.PRG with bit 15 set on the odd colours, and the title's most
    // used colour also at the index of the second most used, at
    // palette_disc; its title extracted to palette_pics. Made once.
    struct PaletteDisc {
        sd::TitleArt art;
        int kept = 0;
        int twice = 0;
    };
    static const PaletteDisc& palette_disc() {
        if (palette_) {
            return *palette_;
        }
        auto made = std::make_unique<PaletteDisc>();
        const Title standard = read_title(read_file(at("pics/TITLE.BMP")));
        std::array<std::size_t, 16> uses{};
        for (const std::uint8_t p : standard.px) {
            ++uses[p];
        }
        std::array<int, 16> order{};
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return uses[static_cast<std::size_t>(a)] > uses[static_cast<std::size_t>(b)];
        });
        made->art = sd::title_logo();
        made->kept = order[0];
        made->twice = order[1];
        made->art.colours[static_cast<std::size_t>(made->twice)] =
            made->art.colours[static_cast<std::size_t>(made->kept)];
        for (std::size_t c = 1; c < 16; c += 2) {
            made->art.colours[c] = static_cast<std::uint16_t>(made->art.colours[c] | 0x8000);
        }
        disc_with("palette_disc", "TITLE.PRG", sd::build_file(sd::title_file(made->art), nullptr));
        EXPECT_EQ(
            run({"--disc", "palette_disc", "--out", "palette_pics", "--quiet"}, at("")).status, 0);
        palette_ = std::move(made);
        return *palette_;
    }

    static std::unique_ptr<TempDir> dir_;
    static std::unique_ptr<sd::BuiltDisc> built_;
    static std::unique_ptr<PaletteDisc> palette_;
};

std::unique_ptr<TempDir> Rebuild::dir_;
std::unique_ptr<sd::BuiltDisc> Rebuild::built_;
std::unique_ptr<Rebuild::PaletteDisc> Rebuild::palette_;

TEST_F(Rebuild, UneditedPicturesChangeNothing) {
    for (const std::string pictures : {"pics", "pngs"}) {
        const Result list = run({"--rebuild", pictures, "--disc", "disc", "--list"}, at(""));
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(list.out, "nothing would change\n");
        // The folder still receives the disc's files, as they are.
        const Result r = run({"--rebuild", pictures, "--disc", "disc", "--out", "same"}, at(""));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(files_in(at("same")), disc_files);
        for (const std::string& name : disc_files) {
            EXPECT_TRUE(read_file(at("same") / name) == read_file(at("disc") / name)) << name;
        }
        EXPECT_TRUE(r.out.ends_with("nothing changed: the disc's files copied as they are\n"))
            << r.out;
        EXPECT_EQ(r.out.find("rebuilt >"), std::string::npos) << r.out;
    }
}

TEST_F(Rebuild, FolderRoundTrip) {
    const Result list = run({"--rebuild", "edit2", "--disc", "disc", "--list"}, at(""));
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_FALSE(fs::exists(at("out2")));
    // Where the changed streams lie, as the listing tells it.
    const std::regex line(R"((STAFF\w\.\w+): stream at offset (\d+) \(0x[0-9A-F]+\), (\d+) bytes)");
    std::vector<std::smatch> found;
    for (auto it = std::sregex_iterator(list.out.begin(), list.out.end(), line);
         it != std::sregex_iterator(); ++it) {
        found.push_back(*it);
    }
    ASSERT_EQ(found.size(), 2u) << list.out;
    EXPECT_EQ(found[0][1], "STAFFA.DAT");
    EXPECT_EQ(found[1][1], "STAFFB.PRG");

    const Result r = run({"--rebuild", "edit2", "--disc", "disc", "-o", "out2"}, at(""));
    ASSERT_EQ(r.status, 0) << r.err;
    // Every file the runs read: the others as they are.
    ASSERT_EQ(files_in(at("out2")), disc_files);
    for (const std::string& name : disc_files) {
        if (name != "STAFFA.DAT" && name != "STAFFB.PRG") {
            EXPECT_TRUE(read_file(at("out2") / name) == read_file(at("disc") / name)) << name;
        }
    }
    for (const auto& m : found) {
        const std::string before = read_file(at("disc") / m[1].str());
        const std::string after = read_file(at("out2") / m[1].str());
        ASSERT_EQ(after.size(), before.size());
        const std::size_t offset = std::stoul(m[2].str());
        const std::size_t length = std::stoul(m[3].str());
        EXPECT_EQ(after.substr(0, offset), before.substr(0, offset));
        EXPECT_EQ(after.substr(offset + length), before.substr(offset + length));
        EXPECT_NE(after.substr(offset, length), before.substr(offset, length));
    }
    // The folder is a disc the extraction takes as it is.
    ASSERT_EQ(run({"out2", "--out", "again2", "--quiet"}, at("")).status, 0);
    expect_pictures(at("again2"), at("edit2"));
    // A second rebuild into it, of one picture only, leaves nothing stale:
    // STAFFB.PRG is the disc's again.
    const Result again = run({"--rebuild", "edit1", "--disc", "disc", "-o", "out2"}, at(""));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("copied > " + (fs::path("out2") / "STAFFB.PRG").string() + "\n"),
              std::string::npos)
        << again.out;
    EXPECT_TRUE(read_file(at("out2") / "STAFFB.PRG") == read_file(at("disc") / "STAFFB.PRG"));
}

TEST_F(Rebuild, RefusedPicturesWriteNothing) {
    // Noise on every pixel: its stream cannot fit the slot.
    std::string noise = read_file(at("pics/STAFFA_R1.BMP"));
    std::mt19937 random(7);
    for (std::size_t i = 54; i < noise.size(); ++i) {
        noise[i] = static_cast<char>(random());
    }
    std::string damaged = read_file(at("pics/STAFFC_R1.BMP"));
    damaged.resize(damaged.size() / 2);
    struct Case {
        std::string file;
        std::string bytes;
        std::string second; // another file beside it, for the name given twice
        std::vector<std::string> said;
    };
    // The title: one use only of a character used twice redrawn, colours
    // of no palette entry, an index past 16 colours.
    const std::string title_bmp = read_file(at("pics/TITLE.BMP"));
    const Title title = read_title(title_bmp);
    const SharedPlace shared = shared_place(title);
    Title one_use = title;
    std::uint8_t& changed =
        one_use.px[static_cast<std::size_t>((shared.y * 16 + 5) * title.width + shared.x * 16 + 3)];
    changed = static_cast<std::uint8_t>((changed + 1) & 15);
    std::string unmapped = title_24bit(title);
    unmapped.replace(54 +
                         static_cast<std::size_t>(title.height - 1 - 3) *
                             static_cast<std::size_t>((title.width * 3 + 3) & ~3) +
                         15,
                     3, "\x01\x02\x03");
    Title past = title;
    past.px[static_cast<std::size_t>(2 * title.width + 7)] = 16;
    const std::vector<Case> cases = {
        {"STAFFA_R1.BMP", noise, "", {"STAFFA_R1.BMP", "does not fit", "shortest"}},
        {"TITLE.BMP", small_bmp(100, 60), "", {"TITLE.BMP", "100 x 60"}},
        {"TITLE.BMP",
         with_title(title_bmp, one_use),
         "",
         {"TITLE.BMP: character places",
          "(" + std::to_string(shared.x) + ", " + std::to_string(shared.y) + ") at pixel"}},
        {"TITLE.BMP", unmapped, "", {"TITLE.BMP: pixel (5, 3) is #030201"}},
        {"TITLE.BMP", title_8bit(past), "", {"TITLE.BMP: pixel (7, 2) has colour index 16"}},
        {"STAFFB_D1.BMP", small_bmp(100, 60), "", {"STAFFB_D1.BMP", "100 x 60"}},
        {"STAFFC_R1.BMP", damaged, "", {"STAFFC_R1.BMP"}},
        {"STAFFD_D1.BMP", read_file(at("pics/STAFFD_D1.BMP")), "STAFFD_D1.png", {"STAFFD_D1"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = "refused" + std::to_string(n++);
        write_bytes(at(folder) / c.file, c.bytes);
        // An edit that would fit, to show that nothing at all is written.
        fs::copy_file(at("edit1/STAFFA_D1.BMP"), at(folder) / "STAFFA_D1.BMP");
        if (!c.second.empty()) {
            fs::copy_file(at("pngs") / c.second, at(folder) / c.second);
        }
        const Result r =
            run({"--rebuild", folder, "--disc", "disc", "-o", folder + "_out"}, at(""));
        EXPECT_EQ(r.status, 1) << c.file;
        for (const std::string& s : c.said) {
            EXPECT_NE(r.err.find(s), std::string::npos) << c.file << ": " << r.err;
        }
        EXPECT_FALSE(fs::exists(at(folder + "_out"))) << c.file;
    }
    // --nearest takes a colour just off the pixel's own as that one, and says so.
    std::string near = title_24bit(title);
    const std::size_t near_at = 54 +
                                static_cast<std::size_t>(title.height - 1 - 3) *
                                    static_cast<std::size_t>((title.width * 3 + 3) & ~3) +
                                15;
    for (std::size_t i = near_at; i < near_at + 3; ++i) {
        const auto c = static_cast<std::uint8_t>(near[i]);
        near[i] = static_cast<char>(c < 250 ? c + 3 : c - 3);
    }
    write_bytes(at("near/TITLE.BMP"), near);
    const Result without = run({"--rebuild", "near", "--disc", "disc", "--list"}, at(""));
    EXPECT_EQ(without.status, 1);
    EXPECT_NE(without.err.find("--nearest"), std::string::npos) << without.err;
    for (const std::vector<std::string>& output :
         {std::vector<std::string>{"--list"}, std::vector<std::string>{"-o", "near_out"}}) {
        std::vector<std::string> args = {"--rebuild", "near", "--disc", "disc", "--nearest"};
        args.insert(args.end(), output.begin(), output.end());
        const Result r = run(args, at(""));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("TITLE.BMP: 1 pixels of no palette colour took the nearest one "
                             "(--nearest)"),
                  std::string::npos)
            << r.err;
    }
    // The slot's length and the shortest length are both said.
    const Result r = run({"--rebuild", "refused0", "--disc", "disc", "--list"}, at(""));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(
        std::regex_search(r.err, std::regex(R"(is \d+ bytes, the shortest for the picture \d+)")))
        << r.err;
    // The disc folder itself is never the output.
    const Result same = run({"--rebuild", "edit1", "--disc", "disc", "-o", "disc"}, at(""));
    EXPECT_EQ(same.status, 1);
    EXPECT_TRUE(
        read_file(at("disc/STAFFA.DAT")) ==
        std::string(built_->files.at("STAFFA.DAT").begin(), built_->files.at("STAFFA.DAT").end()));
    EXPECT_EQ(run({"--rebuild", "edit1", "--disc", "disc"}, at("")).status, 2);
}

TEST_F(Rebuild, TitleRoundTrip) {
    const std::string original = read_file(at("pics/TITLE.BMP"));
    const Title title = read_title(original);
    // Unedited as 256 colours and as true colour: nothing changes.
    write_bytes(at("title8/TITLE.BMP"), title_8bit(title));
    write_bytes(at("title24/TITLE.BMP"), title_24bit(title));
    for (const std::string folder : {"title8", "title24"}) {
        const Result r = run({"--rebuild", folder, "--disc", "disc", "--list"}, at(""));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "nothing would change\n") << folder;
    }
    // Two colours between the levels, and the pixels redrawn alike in every
    // use of their characters: indices 1 and 2 exchanged, 3 drawn as 4.
    Title edit = title;
    edit.palette.replace(4, 3, "\x0D\xFA\x7B");
    edit.palette.replace(20, 3, "\x03\x81\xFF");
    for (std::uint8_t& p : edit.px) {
        p = p == 1 ? 2 : p == 2 ? 1 : p == 3 ? 4 : p;
    }
    write_bytes(at("title_edit/TITLE.BMP"), with_title(original, edit));
    const Result list = run({"--rebuild", "title_edit", "--disc", "disc", "--list"}, at(""));
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(std::regex_search(
        list.out,
        std::regex(R"(^TITLE\.PRG: title from TITLE\.BMP, 2 palette entries and [1-9]\d* )"
                   R"(character places changed, [1-9]\d* bytes rewritten in place\n$)")))
        << list.out;
    const Result r = run({"--rebuild", "title_edit", "--disc", "disc", "-o", "title_out"}, at(""));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(files_in(at("title_out")), disc_files);
    EXPECT_EQ(fs::file_size(at("title_out/TITLE.PRG")), fs::file_size(at("disc/TITLE.PRG")));
    extract_over(at("title_out"), "title_again");
    for (std::size_t i = 0; i < edit.palette.size(); ++i) {
        if (i % 4 != 3) {
            const int level = std::min(31, (static_cast<std::uint8_t>(edit.palette[i]) + 4) >> 3);
            edit.palette[i] = static_cast<char>(level * 8);
        }
    }
    EXPECT_TRUE(read_file(at("title_again/TITLE.BMP")) == with_title(original, edit));
    // The screens come out as they were.
    for (const auto& e : fs::directory_iterator(at("pics"))) {
        const std::string name = e.path().filename().string();
        if (name != "TITLE.BMP") {
            EXPECT_TRUE(read_file(at("title_again") / name) == read_file(e.path())) << name;
        }
    }
}

// The title as editors save it: Pillow with the palette reversed (black
// leaves index 0) or cut to the colours used, and as true colour. Every
// colour is still one of the title's: mapped by colour, nothing changes.
TEST_F(Rebuild, TitleFromEditorsThatReorderThePalette) {
    const std::string script = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
n = len(im.getpalette()) // 3
im.remap_palette(list(reversed(range(n)))).save(sys.argv[2] + '/reversed/TITLE.png')
im.save(sys.argv[2] + '/optimised/TITLE.png', optimize=True)
im.convert('RGB').save(sys.argv[2] + '/rgb/TITLE.png')
)";
    for (const char* folder : {"reversed", "optimised", "rgb"}) {
        fs::create_directories(at("editors") / folder);
    }
    write_bytes(at("editors/script.py"), script);
    ASSERT_EQ(shell("/usr/bin/python3 " + q(at("editors/script.py")) + " " +
                    q(at("pics/TITLE.BMP")) + " " + q(at("editors"))),
              0);
    for (const char* folder : {"reversed", "optimised", "rgb"}) {
        const Result r = run(
            {"--rebuild", (at("editors") / folder).string(), "--disc", "disc", "--list"}, at(""));
        EXPECT_EQ(r.status, 0) << folder << ": " << r.err;
        EXPECT_EQ(r.out, "nothing would change\n") << folder;
    }
}

// Cue sheets as rippers and editors write them: the new sheet is the old one
// byte for byte with only the image's name replaced, and gives the edits.
TEST_F(Rebuild, CueSheetsOfAnyLineEndNameTheRebuiltImage) {
    make_images();
    struct Case {
        const char* name;
        std::string sheet;
        std::string named; // the name as the sheet writes it
    };
    const std::vector<Case> cases = {
        {"bom_crlf",
         "\xEF\xBB\xBF"
         "FILE \"sample.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 "
         "00:00:00\r\n",
         "\"sample.bin\""},
        {"cr_only", "FILE \"sample.bin\" BINARY\r  TRACK 01 MODE1/2352\r    INDEX 01 00:00:00\r",
         "\"sample.bin\""},
        {"bare_lower_tabs", "file\tsample.bin binary\n\ttrack 01 mode1/2352\n\tindex 01 00:00:00",
         "sample.bin"},
    };
    for (const Case& c : cases) {
        const fs::path folder = at("cues") / c.name;
        fs::create_directories(folder);
        fs::copy_file(at("mode1/sample.bin"), folder / "sample.bin");
        write_bytes(folder / "sample.cue", c.sheet);
        const Result r = run({"--rebuild", "edit1", "--disc", (folder / "sample.cue").string(),
                              "-o", (folder / "new.bin").string()},
                             at(""));
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        std::string want = c.sheet;
        want.replace(want.find(c.named), c.named.size(), "\"new.bin\"");
        EXPECT_EQ(read_file(folder / "new.cue"), want) << c.name;
        const std::string back = std::string("cue_back_") + c.name;
        ASSERT_EQ(
            run({"--disc", (folder / "new.cue").string(), "--out", back, "--quiet"}, at("")).status,
            0)
            << c.name;
        expect_pictures(at(back), at("edit1"));
    }
}

// Picture names in any case and either ending's case, as disc names are
// matched; every other file of the folder named once as passed over.
TEST_F(Rebuild, PictureNamesInAnyCaseAndWhatIsPassedOver) {
    const std::string edited = read_file(at("edit1/STAFFA_D1.BMP"));
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files; // name, bytes
        int status;
        std::vector<std::string> said; // on standard error
    };
    const std::vector<Case> cases = {
        {"lower case", {{"staffa_d1.bmp", edited}}, 0, {}},
        {"lower ending", {{"STAFFA_D1.bmp", edited}}, 0, {}},
        {"upper PNG", {{"STAFFA_D1.PNG", edited}}, 0, {}}, // read by its content
        {"others beside it",
         {{"staffa_d1.bmp", edited},
          {"notes.txt", "x"},
          {"STAFFZ_D1.BMP", edited},
          {"STAFFA_D1.jpg", "x"}},
         0,
         {"passed over: others_beside_it/notes.txt: no picture of the disc has this name\n",
          "passed over: others_beside_it/STAFFZ_D1.BMP: no picture of the disc has this name\n",
          "passed over: others_beside_it/STAFFA_D1.jpg: only .bmp and .png files are put back "
          "(save it as STAFFA_D1.png)\n"}},
        {"one picture twice",
         {{"staffa_d1.bmp", edited}, {"STAFFA_D1.BMP", edited}},
         1,
         {"STAFFA_D1.BMP, staffa_d1.bmp are all STAFFA_D1.BMP; keep only the one to use"}},
    };
    for (const Case& c : cases) {
        std::string folder = c.what;
        std::replace(folder.begin(), folder.end(), ' ', '_');
        for (const auto& [name, bytes] : c.files) {
            write_bytes(at(folder) / name, bytes);
        }
        const Result r =
            run({"--rebuild", folder, "--disc", "disc", "-o", folder + "_out"}, at(""));
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        for (const std::string& s : c.said) {
            EXPECT_NE(r.err.find(s), std::string::npos) << c.what << ": " << r.err;
            // Once only.
            EXPECT_EQ(r.err.find(s), r.err.rfind(s)) << c.what;
        }
        if (c.status == 0) {
            EXPECT_EQ(files_in(at(folder + "_out")), disc_files) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(at(folder + "_out"))) << c.what;
        }
    }
}

// What stands under a picture's name but is no picture file is refused,
// naming it, and never waited on: a FIFO, an empty file, a link to nothing,
// a folder.
TEST_F(Rebuild, SpecialFilesUnderPictureNamesAreRefused) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "not a regular file (a FIFO or a device)"},
        {"empty", [](const fs::path& p) { write_bytes(p, ""); }, "an empty file, not a picture"},
        {"dangling", [](const fs::path& p) { fs::create_symlink("nowhere.bmp", p); },
         "a link to a file that is not there"},
        {"folder", [](const fs::path& p) { fs::create_directories(p); },
         "a folder, not a picture file"},
    };
    for (const Case& c : cases) {
        const fs::path folder = at(std::string("special_") + c.what);
        fs::create_directories(folder);
        c.make(folder / "STAFFA_D1.BMP");
        veltharion::test::ChildSpec job;
        job.program = VELTHARION_EXTRACT;
        job.args = {"--rebuild", folder.string(), "--disc", "disc", "-o", folder.string() + "_out"};
        job.cwd = at("").string();
        job.deadline = std::chrono::milliseconds(20'000);
        const veltharion::test::ChildResult r = veltharion::test::run_child(job);
        ASSERT_FALSE(r.timed_out) << c.what;
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_NE(r.err.find("STAFFA_D1.BMP: " + c.said), std::string::npos)
            << c.what << ": " << r.err;
        EXPECT_FALSE(fs::exists(folder.string() + "_out")) << c.what;
    }
}

// One progress line per edited picture on standard error when that is a
// terminal (script(1) gives the program one), none under -q or --json and
// none into a pipe.
TEST_F(Rebuild, ProgressLinesOnlyOnATerminal) {
    const std::string line1 = "[1/2] " + (fs::path("edit2") / "STAFFA_D1.BMP").string();
    const std::string line2 = "[2/2] " + (fs::path("edit2") / "STAFFB_R1.BMP").string();
    const auto on_terminal = [&](const std::string& extra) {
        const std::string command =
            std::string(VELTHARION_EXTRACT) + " --rebuild edit2 disc -o tty_out " + extra;
        const int status = std::system(("cd " + q(at("")) + " && script -qec " + q(command) +
                                        " /dev/null > " + q(at("tty.txt")) + " 2>&1")
                                           .c_str());
        EXPECT_EQ(status, 0) << extra;
        return read_file(at("tty.txt"));
    };
    const std::string shown = on_terminal("");
    EXPECT_NE(shown.find(line1), std::string::npos) << shown;
    EXPECT_NE(shown.find(line2), std::string::npos) << shown;
    for (const char* terse : {"-q", "--json"}) {
        const std::string quiet = on_terminal(terse);
        EXPECT_EQ(quiet.find("[1/2]"), std::string::npos) << terse << ": " << quiet;
    }
    const Result piped = run({"--rebuild", "edit2", "disc", "-o", "pipe_out"}, at(""));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
}

// ---- Slots of every length from the shortest stream up

// A STAFFA.DAT of three leading streams and then the one stream given.
sd::Bytes staffa_dat(const sd::Bytes& stream) {
    return sd::build_file(sd::dat_file(3, {sd::raw(stream)}), nullptr);
}

// A stream of `data` made of literals, but for `pairs` bytes pairs that
// repeat the two before them, each written as an extended copy of count 2:
// the same control bits and one byte more each. For a screen:
// 294,915 + pairs bytes.
sd::Bytes literal_stream(const sd::Bytes& data, std::size_t pairs) {
    veltharion::prs_tools::PrsBuilder stream(false);
    for (std::size_t i = 0; i < data.size();) {
        if (pairs > 0 && i >= 2 && i + 1 < data.size() && data[i] == data[i - 2] &&
            data[i + 1] == data[i - 1]) {
            stream.long_copy_extended(2, 2);
            i += 2;
            --pairs;
        } else {
            stream.literal(data[i++]);
        }
    }
    stream.end();
    return stream.finish();
}

// A picture goes into a slot exactly as long as its shortest stream, and
// into slots far above it: as long as the screen in literals (the rest of
// the stream then holds nothing) and past that (the literal prefix shorter
// by one to seven control bytes).
TEST_F(Rebuild, SlotsFromTheShortestStreamUp) {
    const sd::Bytes original = sd::screen_words(sd::Screen{sd::Scene::gradient, "STAFFA_D1"});
    // The edit: a word of another colour at (200, 100), bit 15 kept.
    sd::Bytes edited = original;
    const std::size_t word = 2 * (100 * 512 + 200);
    edited[word] = static_cast<std::uint8_t>((original[word] & 0x80) | 0x15);
    edited[word + 1] = 0x6B;
    ASSERT_NE(edited, original);
    std::vector<std::uint8_t> shortest;
    ASSERT_EQ(prs_compress(edited.data(), edited.size(), shortest), 0);
    // The picture of the edit, as extraction gives it.
    disc_with("slot_edit_disc", "STAFFA.DAT", staffa_dat(shortest));
    ASSERT_EQ(run({"--disc", "slot_edit_disc", "--out", "slot_edit", "--quiet"}, at("")).status, 0);
    fs::create_directories(at("slot_pics"));
    fs::copy_file(at("slot_edit/STAFFA_D1.BMP"), at("slot_pics/STAFFA_D1.BMP"));

    std::vector<std::uint8_t> exact;
    std::size_t least = 0;
    ASSERT_EQ(
        prs_compress_fit(original.data(), original.size(), shortest.size(), exact, &least, nullptr),
        0)
        << "the original's shortest stream is " << least << " bytes, the edit's "
        << shortest.size();
    struct Slot {
        const char* name;
        sd::Bytes stream; // of the original screen
    };
    const std::vector<Slot> slots = {
        {"the shortest", exact},
        {"all literals", literal_stream(original, 0)},
        {"one byte more", literal_stream(original, 1)},
        {"105 bytes more", literal_stream(original, 105)},
    };
    const std::size_t offset = staffa_dat({}).size();
    for (const Slot& slot : slots) {
        SCOPED_TRACE(slot.name);
        const std::string disc = std::string("slot_disc_") + slot.name;
        const std::string out = std::string("slot_out_") + slot.name;
        disc_with(disc, "STAFFA.DAT", staffa_dat(slot.stream));
        const Result r = run({"--rebuild", "slot_pics", "--disc", disc, "-o", out}, at(""));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string rebuilt = read_file(at(out) / "STAFFA.DAT");
        ASSERT_EQ(rebuilt.size(), offset + slot.stream.size());
        const std::vector<std::uint8_t> bytes(rebuilt.begin(), rebuilt.end());
        std::uint32_t length = 0;
        std::uint32_t size = 0;
        ASSERT_EQ(check_prs(bytes.data() + offset, bytes.data() + bytes.size(), &length, &size), 0);
        EXPECT_EQ(length, slot.stream.size());
        ASSERT_EQ(size, edited.size());
        std::vector<std::uint8_t> back(size);
        static_cast<void>(dec_prs(bytes.data() + offset, back.data()));
        EXPECT_TRUE(back == edited);
    }
}

struct ImageKind {
    const char* name;
    const char* disc;  // as given to --disc
    const char* image; // the file holding the sectors
    bool raw;
    bool form1 = false; // Mode 2 Form 1 sectors, whatever their mode byte
};

void PrintTo(const ImageKind& kind, std::ostream* os) {
    *os << kind.name;
}

class RebuildImage : public Rebuild, public ::testing::WithParamInterface<ImageKind> {};

TEST_P(RebuildImage, IdentityRoundTripAndPatch) {
    make_images();
    const ImageKind& kind = GetParam();
    const std::string original = read_file(at(kind.image));

    const std::string same = std::string(kind.name) + "_same.bin";
    ASSERT_EQ(run({"--rebuild", "pics", "--disc", kind.disc, "-o", same}, at("")).status, 0);
    EXPECT_TRUE(read_file(at(same)) == original);

    const std::string out = std::string(kind.name) + "_edit.bin";
    const Result r = run({"--rebuild", "edit1", "--disc", kind.disc, "-o", out}, at(""));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rebuilt = read_file(at(out));
    ASSERT_EQ(rebuilt.size(), original.size());
    EXPECT_FALSE(rebuilt == original);

    // Read back through the tool.
    const std::string back = std::string(kind.name) + "_back";
    std::string disc_back = out;
    if (std::string(kind.disc).ends_with(".cue")) {
        disc_back = std::string(kind.name) + "_edit.cue";
        EXPECT_EQ(read_file(at(disc_back)),
                  std::regex_replace(read_file(at(kind.disc)), std::regex("\"sample.bin\""),
                                     "\"" + out + "\""));
    }
    ASSERT_EQ(run({"--disc", disc_back, "--out", back, "--quiet"}, at("")).status, 0);
    expect_pictures(at(back), at("edit1"));

    // Every rewritten raw sector carries a valid EDC and parity.
    std::size_t rewritten = 0;
    for (std::size_t s = 0; kind.raw && s + 2352 <= rebuilt.size(); s += 2352) {
        if (rebuilt.compare(s, 2352, original, s, 2352) == 0) {
            continue;
        }
        ++rewritten;
        ref::Sector sector = raw_sector(rebuilt, s, 2352);
        const std::size_t head = kind.form1 ? 24 : 16; // sync, header and subheader kept
        EXPECT_TRUE(
            std::equal(sector.begin(), sector.begin() + static_cast<std::ptrdiff_t>(head),
                       original.begin() + static_cast<std::ptrdiff_t>(s),
                       [](std::uint8_t x, char y) { return x == static_cast<std::uint8_t>(y); }))
            << s;
        // The layout decides the coding, whatever the mode byte says; Form 1
        // parity sets the header aside.
        sector[15] = kind.form1 ? 2 : 1;
        EXPECT_TRUE(kind.form1 ? ref::mode2_form1_holds(sector) : ref::mode1_holds(sector)) << s;
    }
    EXPECT_TRUE(!kind.raw || rewritten > 0);

    // The patch turns the original into the rebuilt image.
    const std::string patch = std::string(kind.name) + ".vcdiff";
    ASSERT_EQ(run({"--rebuild", "edit1", "--disc", kind.disc, "--patch", patch}, at("")).status, 0);
    EXPECT_LT(fs::file_size(at(patch)), original.size() / 4);
    ASSERT_EQ(shell("xdelta3 -d -f -s " + q(at(kind.image)) + " " + q(at(patch)) + " " +
                    q(at(patch + ".out"))),
              0);
    EXPECT_TRUE(read_file(at(patch + ".out")) == rebuilt);

    // --apply gives the same image from that patch, and from xdelta3's with
    // and without its checksums.
    const std::string size = std::to_string(rebuilt.size()) + " bytes";
    const Result applied = run({"--apply", patch, "--disc", kind.image, "-o", "applied"}, at(""));
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(applied.out, "patched > applied (" + size + ")\n");
    EXPECT_TRUE(read_file(at("applied")) == rebuilt);
    // In Japanese, and with -n over the file now there.
    const Result kept = run({"--apply", patch, kind.image, "-o", "applied", "-n", "--language",
                             "ja", "--encoding", "utf-8"},
                            at(""));
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.out, "kept > applied（既にあるため置き換えませんでした）\n");
    for (const std::string checksums : {"", "-n"}) {
        const std::string theirs = patch + ".xdelta3" + checksums;
        ASSERT_EQ(shell("xdelta3 -e -S none -f " + checksums + " -s " + q(at(kind.image)) + " " +
                        q(at(out)) + " " + q(at(theirs))),
                  0);
        const Result got =
            run({"--apply", theirs, "--disc", kind.image, "-o", theirs + ".bin"}, at(""));
        ASSERT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out.find("checksums checked") != std::string::npos, checksums.empty())
            << got.out;
        EXPECT_TRUE(read_file(at(theirs + ".bin")) == rebuilt) << theirs;
    }
    // A different image is caught by xdelta3's checksums, and nothing is written.
    std::string other = original;
    other[other.size() / 2] ^= 0x40;
    write_bytes(at("other.bin"), other);
    const Result wrong =
        run({"--apply", patch + ".xdelta3", "--disc", "other.bin", "-o", "wrong.bin"}, at(""));
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("other.bin: not the image " + patch + ".xdelta3 was made for"),
              std::string::npos)
        << wrong.err;
    EXPECT_FALSE(fs::exists(at("wrong.bin")));
    // Never over the image, nor the patch.
    for (const std::string& input : {std::string(kind.image), patch}) {
        const std::string before = read_file(at(input));
        const Result refused = run({"--apply", patch, "--disc", kind.image, "-o", input}, at(""));
        EXPECT_EQ(refused.status, 1) << input;
        EXPECT_NE(refused.err.find("itself; give a new file"), std::string::npos) << refused.err;
        EXPECT_TRUE(read_file(at(input)) == before) << input;
    }
    // A device is written in place, never replaced by a file (as root, the
    // folder /dev would take one beside it).
    const Result device = run({"--apply", patch, "--disc", kind.image, "-o", "/dev/null"}, at(""));
    EXPECT_EQ(device.status, 0) << device.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // Never over the input image, nor the .bin its cue sheet names.
    EXPECT_EQ(run({"--rebuild", "edit1", "--disc", kind.disc, "-o", kind.image}, at("")).status, 1);
    EXPECT_TRUE(read_file(at(kind.image)) == original);

    if (!kind.raw) {
        // osirrox reads the rebuilt file system: its STAFFA.DAT gives the edit.
        const fs::path files = at("osirrox");
        ASSERT_EQ(shell(std::string(XORRISO) + " -osirrox on -indev " + q(at(out)) +
                        " -extract / " + q(files)),
                  0);
        fs::create_directories(at("osirrox_one"));
        fs::copy_file(files / "STAFFA.DAT", at("osirrox_one/STAFFA.DAT"));
        extract_over(at("osirrox_one"), "osirrox_back");
        expect_pictures(at("osirrox_back"), at("edit1"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RebuildImage,
    ::testing::Values(ImageKind{"iso", "sample.iso", "sample.iso", false},
                      ImageKind{"mode1", "mode1/sample.cue", "mode1/sample.bin", true},
                      ImageKind{"mode2", "mode2/sample.bin", "mode2/sample.bin", true, true},
                      ImageKind{"mode2_marked1", "mode2_marked1/sample.bin",
                                "mode2_marked1/sample.bin", true, true}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- The command line of every mode, as the rebuild takes it

// Messages in the locale's language and encoding, or as --language and
// --encoding say: the program's own refusal, a run's failure, the line of a
// rebuild that changes nothing.
struct RebuildLocale {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> args;
    const char* encoding; // of the Japanese lines; null: English
};

void PrintTo(const RebuildLocale& locale, std::ostream* os) {
    *os << locale.name;
}

class RebuildLocales : public Rebuild, public ::testing::WithParamInterface<RebuildLocale> {
  protected:
    Result in_locale(std::vector<std::string> args) {
        args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
        return run(args, at(""), GetParam().env);
    }
    // `utf8` as the locale's lines are written, or `english`.
    std::string said(const std::string& english, const std::string& utf8) const {
        const char* encoding = GetParam().encoding;
        return encoding == nullptr ? english : veltharion::test::from_utf8(utf8, encoding);
    }
};

TEST_P(RebuildLocales, LinesFollowTheLocale) {
    if (!fs::exists(at("broken"))) {
        fs::copy(at("disc"), at("broken"));
        fs::remove(at("broken/STAFFC.PRG"));
    }
    const Result refused = in_locale({"--rebuild", "no_such", "disc", "-o", "locale_out"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "veltharion-extract: --rebuild no_such: " +
                               said("no such folder", "そのようなフォルダはありません") + "\n");

    const Result failed = in_locale({"--rebuild", "edit1", "--disc", "broken", "--list"});
    EXPECT_EQ(failed.status, 1);
    const std::string named = (fs::path("broken") / "STAFFC.PRG").string();
    EXPECT_EQ(
        failed.err,
        said("Error: file not found: " + named, "Error!  ファイルが見つかりません。> " + named) +
            "\nveltharion-extract: " + said("nothing written", "何も書き込んでいません") + "\n");
    EXPECT_EQ(failed.out, "");

    const Result same = in_locale({"--rebuild", "pics", "disc", "--list"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, said("nothing would change", "変わるところはありません") + "\n");
    EXPECT_FALSE(fs::exists(at("locale_out")));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, RebuildLocales,
    ::testing::Values(
        RebuildLocale{"c_utf8", {{"LC_ALL", "C.UTF-8"}}, {}, nullptr},
        RebuildLocale{"ja_utf8", {{"LC_ALL", ""}, {"LANG", "ja_JP.UTF-8"}}, {}, "UTF-8"},
        RebuildLocale{"ja_eucjp", {{"LC_ALL", ""}, {"LANG", "ja_JP.EUC-JP"}}, {}, "EUC-JP"},
        RebuildLocale{
            "ja_utf8_language_en", {{"LC_ALL", "ja_JP.UTF-8"}}, {"--language", "en"}, nullptr},
        // As the rebuild's --encoding always meant: Japanese in it.
        RebuildLocale{
            "c_encoding_shift_jis", {{"LC_ALL", "C"}}, {"--encoding", "shift_jis"}, "CP932"},
        RebuildLocale{"c_language_ja_encoding_eucjp",
                      {{"LC_ALL", "C.UTF-8"}},
                      {"--language", "ja", "--encoding", "euc-jp"},
                      "EUC-JP"}),
    [](const auto& test) { return std::string(test.param.name); });

// The disc as a plain argument, -q and --json, as the extraction takes them.
TEST_F(Rebuild, PlainDiscQuietAndJson) {
    const Result plain = run({"--rebuild", "edit2", "disc", "-o", "plain_out"}, at(""));
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Every file the runs read, in their order: the changed ones rebuilt,
    // the others copied.
    std::string lines;
    for (const std::string name :
         {"STAFFA.DAT", "STAFFA.PRG", "STAFFB.DAT", "STAFFB.PRG", "STAFFC.DAT", "STAFFC.PRG",
          "STAFFD.DAT", "STAFFD.PRG", "STAFFE.DAT", "STAFFE.PRG", "TITLE.PRG"}) {
        const bool changed = name == "STAFFA.DAT" || name == "STAFFB.PRG";
        lines +=
            (changed ? "rebuilt > " : "copied > ") + (fs::path("plain_out") / name).string() + "\n";
    }
    EXPECT_EQ(plain.out, lines);
    const Result quiet =
        run({"--rebuild", "edit1", "--disc", "disc", "-o", "quiet_out", "-q"}, at(""));
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(files_in(at("quiet_out")), disc_files);

    // The document of a rebuild and of its --list, read by Python.
    const Result json = run({"--rebuild", "edit2", "disc", "-o", "json_out", "--json"}, at(""));
    ASSERT_EQ(json.status, 0) << json.err;
    write_bytes(at("rebuild.json"), json.out);
    const Result listed = run({"--rebuild", "edit2", "disc", "--list", "--json"}, at(""));
    ASSERT_EQ(listed.status, 0) << listed.err;
    write_bytes(at("rebuild_list.json"), listed.out);
    const std::string check =
        "import json, sys\n"
        "r = json.load(open(sys.argv[1]))\n"
        "l = json.load(open(sys.argv[2]))\n"
        "assert r['report'] == 'rebuild' and l['report'] == 'rebuild_list', (r, l)\n"
        "assert r['disc'] == 'disc' and r['disc_kind'] == 'folder' and r['out'] == 'json_out'\n"
        "assert [s['file'] for s in r['streams']] == ['STAFFA.DAT', 'STAFFB.PRG'], r\n"
        "assert r['streams'] == l['streams'] and l['files'] == [] and l['out'] is None\n"
        "assert all(s['shortest'] <= s['length'] for s in r['streams'])\n"
        "assert [(f['file'], f['what']) for f in r['files'] if f['what'] == 'disc_file'] == "
        "[('json_out/STAFFA.DAT', 'disc_file'), ('json_out/STAFFB.PRG', 'disc_file')], r\n"
        "assert len([f for f in r['files'] if f['what'] == 'copied_disc_file']) == 9, r\n"
        "assert r['failures'] == [] and r['exit_status'] == 0 and l['exit_status'] == 0\n";
    write_bytes(at("check_rebuild.py"), check);
    EXPECT_EQ(shell("cd " + q(at("")) +
                    " && /usr/bin/python3 check_rebuild.py rebuild.json "
                    "rebuild_list.json"),
              0)
        << json.out << listed.out;

    // A refusal is in the document too, with status 1.
    const Result refused = run({"--rebuild", "no_such", "disc", "-o", "x", "--json"}, at(""));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("\"failures\": [\n    \"--rebuild no_such: no such folder\"\n  ]"),
              std::string::npos)
        << refused.out;
    EXPECT_NE(refused.out.find("\"exit_status\": 1\n}\n"), std::string::npos) << refused.out;
}

} // namespace

// ---- Images beyond the identity round trip

// --out NAME.img beside the input sheet NAME.cue: the new sheet would
// replace the input's. Refused, and the sheet and its image stay as they were.
TEST_F(Rebuild, OutputBesideTheInputSheetLeavesTheSheet) {
    make_images();
    const std::string sheet = read_file(at("mode1/sample.cue"));
    const std::string image = read_file(at("mode1/sample.bin"));
    const Result r =
        run({"--rebuild", "edit1", "--disc", "mode1/sample.cue", "-o", "mode1/sample.img"}, at(""));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(read_file(at("mode1/sample.cue")), sheet);
    EXPECT_TRUE(read_file(at("mode1/sample.bin")) == image);
    EXPECT_FALSE(fs::exists(at("mode1/sample.img")));
}

// The new sheet names its image as seen from the sheet's folder, however
// --out was typed.
TEST_F(Rebuild, RebuiltSheetNamesTheImageFromItsFolder) {
    make_images();
    const std::string sheet = read_file(at("mode1/sample.cue"));
    fs::create_directories(at("named/deeper"));
    fs::create_directories(at("named_absolute"));
    for (const std::string& out :
         {std::string("named/deeper/game.bin"), (at("named_absolute") / "game.bin").string()}) {
        const Result r =
            run({"--rebuild", "edit1", "--disc", "mode1/sample.cue", "-o", out}, at(""));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(at("") / fs::path(out).replace_extension(".cue")),
                  std::regex_replace(sheet, std::regex("\"sample.bin\""), "\"game.bin\""))
            << out;
    }
}

// A data track that starts 150 sectors into its file (INDEX 01 00:02:00,
// the pregap stored before it): the sectors rewritten are the track's, as
// in the image without the pregap, and the pregap stays as it was.
TEST_F(Rebuild, TrackStartingPastTheFileStart) {
    make_images();
    std::string pregap(150 * 2352, '\0');
    for (std::size_t i = 0; i < pregap.size(); ++i) {
        pregap[i] = static_cast<char>(i * 7 + 1);
    }
    write_bytes(at("pregap/game.bin"), pregap + read_file(at("mode1/sample.bin")));
    write_bytes(at("pregap/game.cue"), "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                                       "    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n");
    const Result r =
        run({"--rebuild", "edit1", "--disc", "pregap/game.cue", "-o", "pregap_edit.bin"}, at(""));
    ASSERT_EQ(r.status, 0) << r.err;
    const Result plain =
        run({"--rebuild", "edit1", "--disc", "mode1/sample.cue", "-o", "pregap_plain.bin"}, at(""));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string rebuilt = read_file(at("pregap_edit.bin"));
    EXPECT_TRUE(rebuilt.substr(0, pregap.size()) == pregap);
    EXPECT_TRUE(rebuilt.substr(pregap.size()) == read_file(at("pregap_plain.bin")));
}

// An image of 2,336-byte Mode 2 sectors (no sync, no header): every sector
// rewritten carries the EDC and parity of Mode 2 Form 1, checked framed as
// a raw sector.
TEST_F(Rebuild, Mode2SectorsOf2336Bytes) {
    make_images();
    const std::string raw = read_file(at("mode2/sample.bin"));
    std::string image;
    for (std::size_t s = 0; s + 2352 <= raw.size(); s += 2352) {
        image += raw.substr(s + 16, 2336);
    }
    write_bytes(at("m2336/sample.bin"), image);
    const Result r =
        run({"--rebuild", "edit1", "--disc", "m2336/sample.bin", "-o", "m2336_edit.bin"}, at(""));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rebuilt = read_file(at("m2336_edit.bin"));
    ASSERT_EQ(rebuilt.size(), image.size());
    std::size_t rewritten = 0;
    for (std::size_t s = 0; s + 2336 <= rebuilt.size(); s += 2336) {
        if (rebuilt.compare(s, 2336, image, s, 2336) != 0) {
            ++rewritten;
            EXPECT_TRUE(ref::mode2_form1_holds(raw_sector(rebuilt, s, 2336))) << s;
        }
    }
    EXPECT_GT(rewritten, 0u);
}

// The copy goes in chunks of 1 MiB: in an image over 2 MiB, a rewritten
// sector that straddles the 2 MiB mark (raw sector 891, at 2,095,632) comes
// out whole. A file in front moves STAFFA.DAT's edited blocks there; the
// image must be the one its patch makes.
TEST_F(Rebuild, SectorAcrossTheCopyChunks) {
    disc_with("chunk_disc", "AAPAD.BIN", sd::pattern(850 * 2048, 9));
    ASSERT_EQ(shell(std::string(XORRISO) + " -as mkisofs -o " + q(at("chunk.iso")) + " " +
                    q(at("chunk_disc"))),
              0);
    fs::create_directories(at("chunk"));
    ASSERT_EQ(
        shell(std::string(MAKE_RAW_IMAGE) + " " + q(at("chunk.iso")) + " " + q(at("chunk/c.bin"))),
        0);
    const Result r =
        run({"--rebuild", "edit1", "--disc", "chunk/c.bin", "-o", "chunk_edit.bin"}, at(""));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(
        run({"--rebuild", "edit1", "--disc", "chunk/c.bin", "--patch", "chunk.vcdiff"}, at(""))
            .status,
        0);
    ASSERT_EQ(shell("xdelta3 -d -f -s " + q(at("chunk/c.bin")) + " " + q(at("chunk.vcdiff")) + " " +
                    q(at("chunk_patched.bin"))),
              0);
    const std::string original = read_file(at("chunk/c.bin"));
    const std::string patched = read_file(at("chunk_patched.bin"));
    ASSERT_GT(original.size(), std::size_t{2} << 20);
    const std::size_t across = (std::size_t{2} << 20) / 2352 * 2352;
    ASSERT_NE(patched.compare(across, 2352, original, across, 2352), 0)
        << "no rewritten sector holds the 2 MiB mark: the file in front needs another size";
    EXPECT_TRUE(read_file(at("chunk_edit.bin")) == patched);
}

// ---- The title's palette: bit 15, and a colour held twice

// A true-colour title of the palette's colours: a pixel of the colour held
// at two indices keeps the index it had, so nothing changes.
TEST_F(Rebuild, TitleColourHeldTwiceKeepsItsIndex) {
    const PaletteDisc& disc = palette_disc();
    const Title title = read_title(read_file(at("palette_pics/TITLE.BMP")));
    ASSERT_NE(std::count(title.px.begin(), title.px.end(), disc.twice), 0);
    ASSERT_EQ(title.palette.substr(4 * static_cast<std::size_t>(disc.twice), 3),
              title.palette.substr(4 * static_cast<std::size_t>(disc.kept), 3));
    write_bytes(at("palette_twice/TITLE.BMP"), title_24bit(title));
    const Result r =
        run({"--rebuild", "palette_twice", "--disc", "palette_disc", "--list"}, at(""));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "nothing would change\n");
}

// New colours for all 16 entries: each word written takes them and keeps
// the bit 15 it had.
TEST_F(Rebuild, TitleColoursKeepBit15) {
    const PaletteDisc& disc = palette_disc();
    const std::string bmp = read_file(at("palette_pics/TITLE.BMP"));
    Title edit = read_title(bmp);
    for (std::size_t c = 0; c < 16; ++c) {
        // Blue, green and red on the levels: 8 times 31 - c, c + 3 and 2c.
        edit.palette[4 * c] = static_cast<char>(8 * (31 - c));
        edit.palette[4 * c + 1] = static_cast<char>(8 * (c + 3));
        edit.palette[4 * c + 2] = static_cast<char>(16 * c);
    }
    write_bytes(at("palette_new/TITLE.BMP"), with_title(bmp, edit));
    const Result r =
        run({"--rebuild", "palette_new", "--disc", "palette_disc", "-o", "palette_out"}, at(""));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string before = read_file(at("palette_disc/TITLE.PRG"));
    const std::string after = read_file(at("palette_out/TITLE.PRG"));
    const sd::Bytes table = sd::colour_table(disc.art);
    const std::size_t at_table = before.find(std::string(table.begin(), table.end()));
    ASSERT_NE(at_table, std::string::npos);
    for (std::size_t c = 0; c < 16; ++c) {
        const auto word =
            static_cast<std::size_t>(static_cast<std::uint8_t>(after[at_table + 2 * c]) << 8 |
                                     static_cast<std::uint8_t>(after[at_table + 2 * c + 1]));
        const std::size_t want =
            (disc.art.colours[c] & 0x8000u) | (31 - c) << 10 | (c + 3) << 5 | 2 * c;
        EXPECT_EQ(word, want) << c;
    }
    EXPECT_EQ(after.substr(at_table + 32, 512 - 32), before.substr(at_table + 32, 512 - 32));
}
