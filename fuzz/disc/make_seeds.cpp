// Writes the hand-made seeds of the disc-image targets: make_disc_seeds CORPUS
// writes CORPUS/iso/* (the damage of the findings the bounded reader fixes,
// Rock Ridge continuation areas, Joliet names) and CORPUS/cue/* (sheets).
// The seeds made from the sample disc come from make_seeds.sh.
#include "iso_craft.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace iso = veltharion::test::iso;

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The image from block 16 on, as the ISO target takes it.
std::string from_block_16(const iso::Image& image) {
    return iso::build(image).substr(16 * 2048);
}

// Filler records up to `last`, which then ends exactly at the block's end.
std::string ending_at_block_end(std::string block, const std::string& last) {
    std::size_t room = 2048 - block.size() - last.size();
    while (room >= 2 * 34) {
        block += iso::record("F", 40, 1);
        room -= 34;
    }
    if (room > 0) {
        block += iso::record("G", 40, 1, false, std::string(room - 34, '\0'));
    }
    return block + last;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_disc_seeds CORPUS_FOLDER\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    const std::string rock_dots = iso::dots(18, iso::sp_entry());

    // Finding 1: the last record ends at the block's end; its name length,
    // or its NM entry's length, runs past it.
    {
        std::string last = iso::record("STAFFA.DAT", 30, 5);
        last[32] = static_cast<char>(200);
        iso::Image image;
        image.root = {ending_at_block_end(iso::dots(18), last)};
        write(corpus / "iso/finding1_name_past_block_end", from_block_16(image));
    }
    {
        std::string nm = iso::nm_entry("staffa.dat");
        nm[2] = static_cast<char>(120);
        iso::Image image;
        image.root = {
            ending_at_block_end(rock_dots, iso::record("STAFFA.DAT;1", 30, 5, false, nm))};
        write(corpus / "iso/finding1_nm_past_block_end", from_block_16(image));
    }
    {
        std::string sl;
        for (int i = 0; i < 40; ++i) {
            sl += iso::susp("SL", std::string(1, '\0'));
        }
        iso::Image image;
        std::string block = rock_dots;
        for (int i = 0; i < 8; ++i) {
            block += iso::record("SL" + std::to_string(i) + ".DAT;1", 30, 5, false, sl);
        }
        image.root = {block};
        write(corpus / "iso/finding1_many_empty_sl", from_block_16(image));
    }
    // Finding 2: roots declared far larger than the image.
    for (const auto& [name, declared] : {std::pair{"finding2_root_0xfffff800", 0xFFFFF800u},
                                         std::pair{"finding2_root_64mib", 64u * 1024 * 1024}}) {
        iso::Image image;
        image.root = {iso::dots(18) + iso::record("STAFFA.DAT;1", 30, 5)};
        image.declared = declared;
        write(corpus / "iso" / name, from_block_16(image));
    }
    // Rock Ridge names continued in another block; Joliet names beyond ASCII.
    {
        iso::Image image;
        image.root = {std::string()};
        image.extra = {std::string(100, '\0') + iso::nm_entry("name.dat"), "file bytes"};
        const std::uint32_t area = iso::extra_extent(image);
        image.root = {rock_dots +
                      iso::record("CONT.DAT;1", 30, 5, false,
                                  iso::nm_entry("continued-", 1) + iso::ce_entry(area, 100, 13)) +
                      iso::record("FILE.DAT;1", area + 1, 10, false, iso::nm_entry("file.dat"))};
        write(corpus / "iso/rock_continuation", from_block_16(image));
    }
    {
        iso::Image image;
        image.root = {std::string()};
        image.joliet_root = {std::string()};
        const std::uint32_t file = iso::extra_extent(image);
        image.root = {iso::dots(18) + iso::record("A.DAT;1", file, 10)};
        image.joliet_root = {
            iso::dots(19) +
            iso::record(iso::ucs2({'a', 0xE9, 0xD83D, 0xDE00, '.', 'd'}), file, 10)};
        image.extra = {"file bytes"};
        write(corpus / "iso/joliet_beyond_ascii", from_block_16(image));
    }

    // Cue sheets naming the target's image.bin.
    write(corpus / "cue/make_raw_image",
          "FILE \"image.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    write(corpus / "cue/ripper_bom_crlf",
          "\xEF\xBB\xBFREM made by a ripper\r\nFILE \"IMAGE.BIN\" BINARY\r\n"
          "  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n");
    write(corpus / "cue/bare_name", "file image.bin binary\ntrack 01 mode1/2048\n");
    write(corpus / "cue/audio_first", "FILE \"image.bin\" BINARY\nTRACK 01 AUDIO\n");
    write(corpus / "cue/missing_image", "FILE \"gone.bin\" BINARY\nTRACK 01 MODE1/2352\n");
    return 0;
}
