// The bounded root-directory reader on hand-made images: the damage that
// made the earlier library read outside its buffers or allocate without
// bound, Rock Ridge and Joliet names, and the sector layouts found by search.
#include "disc.h"
#include "disc_image.h"
#include "iso_craft.h"
#include "iso_root.h"
#include "iso_sectors.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

namespace iso = veltharion::test::iso;
using veltharion::RootListing;
using veltharion::RootStatus;
using veltharion::SectorLayout;
using veltharion::test::TempDir;

// Image bytes in memory that count what is read.
class Counted final : public veltharion::ByteSource {
  public:
    explicit Counted(const std::string& bytes)
        : inner_(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) {}
    bool read_at(std::uint64_t offset, std::span<std::uint8_t> dst) override {
        read_ += dst.size();
        return inner_.read_at(offset, dst);
    }
    std::uint64_t read_ = 0;

  private:
    veltharion::SpanImageBytes inner_;
};

struct Read {
    RootStatus status;
    RootListing listing;
    std::uint64_t bytes_read;
};

Read read_root(const std::string& image) {
    Counted bytes(image);
    SectorLayout layout{};
    EXPECT_TRUE(veltharion::find_sector_layout(bytes, layout));
    Read r{};
    r.status = veltharion::read_iso_root(bytes, layout, r.listing);
    r.bytes_read = bytes.read_;
    EXPECT_EQ(r.listing.names.size(), r.listing.entries.size());
    return r;
}

// Fills a block up to `record`'s start so that it ends exactly at the block's end.
std::string ending_at_block_end(const std::string& before, const std::string& record) {
    std::string filler_records = before;
    // Filler records of 34 bytes, then one sized to leave exactly the room.
    std::size_t room = 2048 - filler_records.size() - record.size();
    while (room >= 34 + 34) {
        filler_records += iso::record("F", 40, 1);
        room -= 34;
    }
    if (room > 0) {
        const std::string pad(room - 34, '\0');
        filler_records += iso::record("G", 40, 1, false, pad);
    }
    return filler_records + record;
}

// ---- Findings: damage at the block's end, and sizes without bound

TEST(IsoRoot, RecordsThatRunPastTheirBlockAreRefused) {
    const std::string dots = iso::dots(18);
    // A name length of 200 in a 40-byte record at the block's very end.
    std::string long_name = iso::record("ABCDEFG", 30, 5);
    long_name[32] = static_cast<char>(200);
    struct Case {
        const char* label;
        std::string block;
    };
    const Case cases[] = {
        {"name length past the block's end", ending_at_block_end(dots, long_name)},
        {"name length past its record", dots + long_name + iso::record("NEXT.DAT;1", 30, 5)},
        {"record length past the block's end",
         ending_at_block_end(dots, iso::record("LAST.DAT;1", 30, 5, false, {}, 60).substr(0, 20))},
        {"record shorter than its fixed part", dots + iso::record("A", 30, 5, false, {}, 20)},
        {"zero name length", dots +
                                 [] {
                                     std::string r = iso::record("A", 30, 5);
                                     r[32] = 0;
                                     return r;
                                 }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(c.block.size() <= 2048, true);
        iso::Image image;
        image.root = {c.block};
        const Read r = read_root(iso::build(image));
        EXPECT_EQ(r.status, RootStatus::unreadable);
        EXPECT_TRUE(r.listing.names.empty());
    }
}

// Rock Ridge damage leaves the record's ISO 9660 name; many empty SL
// entries are passed over without keeping anything.
TEST(IsoRoot, DamagedRockRidgeEntriesFallBackToTheIsoName) {
    std::string many_sl;
    for (int i = 0; i < 40; ++i) {
        many_sl += iso::susp("SL", std::string(1, '\0'));
    }
    std::string nm_past_area = iso::nm_entry("long-rock-name.dat");
    nm_past_area[2] = static_cast<char>(120); // the NM length runs past the record
    std::string zero_length = iso::susp("SL", "");
    zero_length[2] = 0;
    struct Case {
        const char* label;
        std::string system_use;
        bool at_block_end;
        const char* name;
    };
    const Case cases[] = {
        {"NM past the block's end", nm_past_area, true, "A.DAT;1"},
        {"NM past its record", nm_past_area, false, "A.DAT;1"},
        {"many empty SL entries, then NM", many_sl + iso::nm_entry("rock.dat"), true, "rock.dat"},
        {"a zero-length entry", zero_length + iso::nm_entry("rock.dat"), false, "A.DAT;1"},
        {"NM continued but never ended", iso::nm_entry("half", 1), false, "A.DAT;1"},
        {"NM in parts", iso::nm_entry("par", 1) + iso::nm_entry("ts.dat"), false, "parts.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string record = iso::record("A.DAT;1", 30, 5, false, c.system_use);
        const std::string dots = iso::dots(18, iso::sp_entry());
        iso::Image image;
        image.root = {c.at_block_end ? ending_at_block_end(dots, record)
                                     : dots + record + iso::record("B.DAT;1", 31, 6)};
        const Read r = read_root(iso::build(image));
        ASSERT_EQ(r.status, RootStatus::ok);
        EXPECT_EQ(r.listing.from, veltharion::RootNames::rock_ridge);
        ASSERT_FALSE(r.listing.names.empty());
        EXPECT_EQ(r.listing.names.back() == "B.DAT;1" ? r.listing.names.front()
                                                      : r.listing.names.back(),
                  c.name);
    }
}

// A root declared larger than 4 MiB is refused before a byte of it is read,
// however little of it the image holds.
TEST(IsoRoot, RootsLargerThanFourMiBAreRefusedUnread) {
    struct Case {
        std::uint32_t declared;
        RootStatus want;
    };
    const Case cases[] = {
        {0xFFFFF800u, RootStatus::too_large},       // the sparse 5 GB image's root
        {64u * 1024 * 1024, RootStatus::too_large}, // two million minimal records
        {4u * 1024 * 1024 + 1, RootStatus::too_large},
        {4u * 1024 * 1024, RootStatus::unreadable}, // allowed, but the image ends first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declared);
        iso::Image image;
        image.root = {iso::dots(18) + iso::record("STAFFA.DAT;1", 30, 5)};
        image.declared = c.declared;
        const Read r = read_root(iso::build(image));
        EXPECT_EQ(r.status, c.want);
        if (c.want == RootStatus::too_large) {
            // The descriptors and the marker check of the root's first block.
            EXPECT_LE(r.bytes_read, 8u * 2048);
        }
    }

    const TempDir dir;
    iso::Image image;
    image.root = {iso::dots(18)};
    image.declared = 0xFFFFF800u;
    const std::string path = dir.write("huge-root.iso", iso::build(image));
    std::string error;
    EXPECT_EQ(veltharion::open_disc(path, error), nullptr);
    EXPECT_EQ(error, path + ": the image's root directory is larger than 4 MiB");
}

// Records the block holds past the root's declared size are not the root's.
TEST(IsoRoot, RecordsPastTheDeclaredSizeAreNotListed) {
    const std::string first = iso::dots(18) + iso::record("A.DAT;1", 30, 5);
    iso::Image image;
    image.root = {first + iso::record("B.DAT;1", 31, 5)};
    image.declared = static_cast<std::uint32_t>(first.size());
    const Read r = read_root(iso::build(image));
    ASSERT_EQ(r.status, RootStatus::ok);
    EXPECT_EQ(r.listing.names, std::vector<std::string>{"A.DAT;1"});
}

// Rock Ridge is taken only from an SP entry whose check bytes are BE EF.
TEST(IsoRoot, SuspMarkerNeedsItsCheckBytes) {
    struct Case {
        std::string check;
        const char* name;
    };
    const Case cases[] = {
        {"\xBE\xEF", "rock.dat"},
        {"\xBE\xEE", "A.DAT;1"},
        {"\xBF\xEF", "A.DAT;1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iso::Image image;
        image.root = {iso::dots(18, iso::susp("SP", c.check + std::string(1, '\0'))) +
                      iso::record("A.DAT;1", 30, 5, false, iso::nm_entry("rock.dat"))};
        const Read r = read_root(iso::build(image));
        ASSERT_EQ(r.status, RootStatus::ok);
        EXPECT_EQ(r.listing.names, std::vector<std::string>{c.name});
    }
}

// A file system of other than 2,048-byte logical blocks is not read.
TEST(IsoRoot, LogicalBlocksMustBe2048Bytes) {
    for (const std::uint16_t block_size : std::initializer_list<std::uint16_t>{2048, 512, 4096}) {
        SCOPED_TRACE(block_size);
        iso::Image image;
        image.root = {iso::dots(18) + iso::record("A.DAT;1", 30, 5)};
        std::string bytes = iso::build(image);
        const std::size_t field = 16 * 2048 + 128; // both-endian
        bytes[field] = bytes[field + 3] = static_cast<char>(block_size & 0xFF);
        bytes[field + 1] = bytes[field + 2] = static_cast<char>(block_size >> 8);
        const Read r = read_root(bytes);
        EXPECT_EQ(r.status, block_size == 2048 ? RootStatus::ok : RootStatus::unreadable);
    }
}

// ---- Names

TEST(IsoRoot, NamesComeFromRockRidgeJolietOrIso9660) {
    // é, then U+1F600 as a surrogate pair, then a lone high surrogate.
    const std::string joliet_name = iso::ucs2({'a', 0xE9, 0xD83D, 0xDE00, '.', 'd', 0xD800});
    struct Case {
        const char* label;
        bool rock;
        bool joliet;
        std::string joliet_record;
        veltharion::RootNames from;
        const char* name;
    };
    const Case cases[] = {
        {"plain", false, false, {}, veltharion::RootNames::iso9660, "STAFFA.DAT;1"},
        {"Joliet", false, true, iso::record(joliet_name, 30, 5), veltharion::RootNames::joliet,
         "a\xC3\xA9\xF0\x9F\x98\x80.d\xEF\xBF\xBD"},
        // A Joliet root that cannot be read leaves the primary names.
        {"damaged Joliet", false, true,
         [] {
             std::string r = iso::record(std::string_view("\0a", 2), 30, 5);
             r[32] = 100; // the name runs past its record
             return r;
         }(),
         veltharion::RootNames::iso9660, "STAFFA.DAT;1"},
        {"Rock Ridge before Joliet", true, true, iso::record(joliet_name, 30, 5),
         veltharion::RootNames::rock_ridge, "staffa.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        iso::Image image;
        const std::uint32_t root = c.joliet ? 19 : 18;
        image.root = {iso::dots(root, c.rock ? iso::sp_entry() : std::string()) +
                      iso::record("STAFFA.DAT;1", 30, 5, false,
                                  c.rock ? iso::nm_entry("staffa.dat") : std::string()) +
                      iso::record("SUB", 29, 2048, true)};
        if (c.joliet) {
            image.joliet_root = {iso::dots(root + 1) + c.joliet_record};
        }
        const Read r = read_root(iso::build(image));
        ASSERT_EQ(r.status, RootStatus::ok);
        EXPECT_EQ(r.listing.from, c.from);
        ASSERT_FALSE(r.listing.names.empty());
        EXPECT_EQ(r.listing.names.front(), c.name);
        EXPECT_EQ(r.listing.entries.front().extent, 30u);
        EXPECT_EQ(r.listing.entries.front().size, 5u);
        EXPECT_FALSE(r.listing.entries.front().directory);
    }
}

// An NM name may go on in a continuation area; one that points outside its
// block, a chain of them without end, or a name over 255 bytes in all gives
// the ISO 9660 name.
TEST(IsoRoot, ContinuationAreasAreFollowedWithinBounds) {
    struct Case {
        const char* label;
        std::uint32_t offset; // of the area named by the record's CE entry
        std::uint32_t length;
        std::string area; // written at `offset` of the area's block, when it fits
        std::string name;
    };
    const std::string rest = iso::nm_entry("name.dat");
    const std::string self_chain = iso::ce_entry(iso::root_extent({}) + 1, 0, 28);
    const Case cases[] = {
        {"inside its block", 100, 40, rest, "continued-name.dat"},
        {"past its block", 2040, 40, rest, "A.DAT;1"},
        {"offset past its block", 0xFFFFFFF0u, 40, rest, "A.DAT;1"},
        {"a chain without end", 0, 28, self_chain, "A.DAT;1"},
        {"over 255 bytes", 0, 255, iso::nm_entry(std::string(250, 'n')), "A.DAT;1"},
        {"255 bytes", 0, 250, iso::nm_entry(std::string(245, 'n')),
         "continued-" + std::string(245, 'n')},
        {"256 bytes", 0, 251, iso::nm_entry(std::string(246, 'n')), "A.DAT;1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        iso::Image image;
        image.root = {std::string()};
        const std::uint32_t area_block = iso::extra_extent(image);
        ASSERT_EQ(area_block, iso::root_extent({}) + 1);
        std::string area(2048, '\0');
        if (c.offset < 2048) {
            area.replace(c.offset, std::min<std::size_t>(c.area.size(), 2048 - c.offset), c.area);
        }
        image.extra = {area};
        image.root = {iso::dots(18, iso::sp_entry()) +
                      iso::record("A.DAT;1", 30, 5, false,
                                  iso::nm_entry("continued-", 1) +
                                      iso::ce_entry(area_block, c.offset, c.length))};
        const Read r = read_root(iso::build(image));
        ASSERT_EQ(r.status, RootStatus::ok);
        ASSERT_EQ(r.listing.names.size(), 1u);
        EXPECT_EQ(r.listing.names[0], c.name);
    }
}

// Images as xorriso writes them: Joliet names where the image has no Rock
// Ridge, Rock Ridge names where it has both.
TEST(IsoRoot, XorrisoJolietImagesGiveJolietNames) {
    const TempDir dir;
    std::filesystem::create_directories(dir.path() / "disc");
    dir.write("disc/lower.dat", "lower");
    dir.write("disc/A long name.dat", "long");
    struct Case {
        const char* options;
        veltharion::RootNames from;
    };
    for (const Case& c : {Case{"-joliet --norock", veltharion::RootNames::joliet},
                          Case{"-joliet", veltharion::RootNames::rock_ridge}}) {
        SCOPED_TRACE(c.options);
        const std::string image = (dir.path() / "j.iso").string();
        std::filesystem::remove(image);
        ASSERT_EQ(std::system((std::string(XORRISO) + " -as mkisofs " + c.options + " -o '" +
                               image + "' '" + (dir.path() / "disc").string() + "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        std::ifstream in(image, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const Read r = read_root(bytes);
        ASSERT_EQ(r.status, RootStatus::ok);
        EXPECT_EQ(r.listing.from, c.from);
        EXPECT_EQ(r.listing.names, (std::vector<std::string>{"A long name.dat", "lower.dat"}));
        std::string error;
        const std::unique_ptr<veltharion::DiscSource> source = veltharion::open_disc(image, error);
        ASSERT_NE(source, nullptr) << error;
        EXPECT_EQ(source->describe("LOWER.DAT;1"), image + " (lower.dat)");
    }
}

// ---- Multi-extent files: one record an extent, all but the last flagged;
// read as one file, in the order of its records, wherever its extents lie.
TEST(IsoRoot, MultiExtentFileIsOneFile) {
    iso::Image image;
    const auto flagged = [](std::string record) {
        record[25] = static_cast<char>(record[25] | 0x80);
        return record;
    };
    image.root = {iso::dots(18) + flagged(iso::record("BIG.DAT;1", 22, 2048)) +
                  flagged(iso::record("BIG.DAT;1", 20, 2048)) + iso::record("BIG.DAT;1", 24, 100) +
                  iso::record("NEXT.DAT;1", 25, 3)};
    ASSERT_EQ(iso::extra_extent(image), 19u);
    const std::string a(2048, 'a');
    const std::string b(2048, 'b');
    const std::string c(100, 'c');
    image.extra = {std::string(), b, std::string(), a, std::string(), c, "xyz"};
    const std::string bytes = iso::build(image);
    const Read r = read_root(bytes);
    ASSERT_EQ(r.status, RootStatus::ok);
    ASSERT_EQ(r.listing.names, (std::vector<std::string>{"BIG.DAT;1", "NEXT.DAT;1"}));
    const veltharion::RootEntry& big = r.listing.entries.front();
    EXPECT_EQ(big.size, 4196u);
    ASSERT_EQ(big.sections.size(), 3u);
    EXPECT_EQ(big.sections[1].block, 20u);
    EXPECT_TRUE(r.listing.entries.back().sections.empty());

    const TempDir dir;
    std::string error;
    const std::unique_ptr<veltharion::DiscSource> source =
        veltharion::open_disc(dir.write("multi.iso", bytes), error);
    ASSERT_NE(source, nullptr) << error;
    std::string got(5000, '\0');
    veltharion::DiscRead read =
        source->read("BIG.DAT", reinterpret_cast<std::uint8_t*>(got.data()), 5000, 0);
    EXPECT_EQ(read.status, veltharion::DiscStatus::ok);
    EXPECT_EQ(got.substr(0, read.count), a + b + c);
    // Across the joins, from an offset inside the first extent.
    read = source->read("BIG.DAT", reinterpret_cast<std::uint8_t*>(got.data()), 2100, 2000);
    EXPECT_EQ(read.count, 2100u);
    EXPECT_EQ(got.substr(0, 2100), std::string(48, 'a') + b + std::string(4, 'c'));
}

// ---- Sector layouts

// The same file system in a 2,336-byte Mode 2 image, and shifted by whole
// sectors (found by the search of nearby sectors), gives the same file.
TEST(IsoSectors, LayoutsFoundByContentGiveTheSameFile) {
    iso::Image image;
    const std::string content = "the file's bytes, in block 20";
    image.root = {iso::dots(18) +
                  iso::record("FILE.DAT;1", 20, static_cast<std::uint32_t>(content.size()))};
    image.extra = {std::string(), content};
    ASSERT_EQ(iso::extra_extent(image) + 1, 20u);
    const std::string plain = iso::build(image);
    std::string mode2;
    for (std::size_t at = 0; at < plain.size(); at += 2048) {
        mode2 += std::string(8, '\0') + plain.substr(at, 2048) + std::string(280, '\0');
    }
    struct Case {
        const char* label;
        std::string bytes;
        const char* kind;
    };
    const Case cases[] = {
        {"2,336-byte sectors", mode2, "raw image (2,336-byte sectors, Mode 2)"},
        {"two sectors more at the start", std::string(2 * 2048, '\0') + plain,
         "disc image (file system found off its usual place)"},
        {"three sectors fewer at the start", plain.substr(3 * 2048),
         "disc image (file system found off its usual place)"},
        {"2,336-byte sectors, one more", std::string(2336, '\0') + mode2,
         "disc image (file system found off its usual place)"},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.write("image.bin", c.bytes);
        std::string error;
        std::string kind;
        const std::unique_ptr<veltharion::DiscSource> source =
            veltharion::open_disc(path, error, &kind);
        ASSERT_NE(source, nullptr) << error;
        EXPECT_EQ(kind, c.kind);
        std::string got(100, '\0');
        const veltharion::DiscRead read =
            source->read("FILE.DAT", reinterpret_cast<std::uint8_t*>(got.data()), 100, 0);
        EXPECT_EQ(read.status, veltharion::DiscStatus::ok);
        EXPECT_EQ(got.substr(0, read.count), content);
    }
}

// The 2,048-byte blocks of `plain` as raw 2,352-byte sectors of `mode` (1 or
// 2, Mode 2 with a Form 1 subheader), with `submode` in sector 16's
// subheader and `header_mode` in its header. EDC and ECC are left zero:
// the layout is told without them.
std::string raw_sectors(const std::string& plain, int mode, std::uint8_t header_mode,
                        std::uint8_t submode = 0x08) {
    std::string out;
    for (std::size_t at = 0, n = 0; at < plain.size(); at += 2048, ++n) {
        std::string sector(2352, '\0');
        sector.replace(1, 10, std::string(10, '\xFF'));
        sector[15] = static_cast<char>(n == 16 ? header_mode : mode);
        std::size_t data = 16;
        if (mode == 2) {
            sector[18] = sector[22] = static_cast<char>(n == 16 ? submode : 0x08);
            data = 24;
        }
        sector.replace(data, 2048, plain.substr(at, 2048));
        out += sector;
    }
    return out;
}

// The descriptor is searched for from its usual place out to 19 sectors
// away, and a raw sector there is taken at its usual place only when its
// header and subheader agree with the layout (no Form 2).
TEST(IsoSectors, LayoutSearchCoversItsWholeRange) {
    iso::Image image;
    image.root = {iso::dots(18)};
    const std::string plain = iso::build(image);
    struct Case {
        const char* label;
        std::string bytes;
        bool found;
        veltharion::SectorKind kind;
        std::int32_t shift;
    };
    using K = veltharion::SectorKind;
    const Case cases[] = {
        {"19 sectors more", std::string(19 * 2048, '\0') + plain, true, K::off_usual_place, 19},
        {"20 sectors more", std::string(20 * 2048, '\0') + plain, false, {}, 0},
        {"Mode 1 whose header says Mode 2", raw_sectors(plain, 1, 2), true, K::off_usual_place, 0},
        {"Mode 2 Form 1", raw_sectors(plain, 2, 2), true, K::raw_mode2_form1, 0},
        {"Mode 2 with the Form 2 bit", raw_sectors(plain, 2, 2, 0x28), true, K::off_usual_place, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        veltharion::SpanImageBytes bytes(
            std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()));
        SectorLayout layout{};
        ASSERT_EQ(veltharion::find_sector_layout(bytes, layout), c.found);
        if (c.found) {
            EXPECT_EQ(layout.kind, c.kind);
            EXPECT_EQ(layout.shift, c.shift);
        }
    }
}

// Bytes in memory after a prefix of zeros: a read that reaches or starts
// past their end is refused.
TEST(IsoSectors, MemoryImageRefusesReadsPastItsEnd) {
    const std::vector<std::uint8_t> stored(10, 7);
    veltharion::SpanImageBytes image(stored, 4);
    struct Case {
        std::uint64_t offset;
        std::size_t size;
        bool ok;
    };
    const Case cases[] = {
        {0, 14, true}, {13, 1, true}, {14, 0, true}, {13, 2, false}, {15, 0, false}, {15, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.size));
        std::vector<std::uint8_t> got(c.size, 1);
        EXPECT_EQ(image.read_at(c.offset, got), c.ok);
        if (c.ok && c.size == 14) {
            EXPECT_EQ(got, (std::vector<std::uint8_t>{0, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}));
        }
    }
}

} // namespace
