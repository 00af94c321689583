// Writes the seed corpora of the whole-run fuzz targets from the sample-disc
// library: make_fuzz_seeds CORPUS_FOLDER (fuzz/corpus) fills
// CORPUS_FOLDER/staff, /title and /tiles in the targets' input forms.
#include "prs_encode.h"
#include "sample_disc.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace sd = veltharion::sample_disc;
using sd::Bytes;

// Creates missing parent folders first, since opening a stream does not. A file already under that
// name is truncated, so a repeated run replaces the seeds instead of adding to them.
void write(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the line below reports the file.
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::printf("%-40s %7zu bytes\n", (folder.filename() / name).c_str(), bytes.size());
}

Bytes file_of(const std::vector<sd::Piece>& pieces) {
    return sd::build_file(pieces, nullptr);
}

// Staff target form: flags, 2-byte .DAT length, .DAT, .PRG.
Bytes staff_input(bool all_letters, const Bytes& dat, const Bytes& prg) {
    // Two bytes hold at most 65,535. A length of 65,537 would be stored as 1, and the target would
    // then take nearly all of the .DAT as the .PRG.
    if (dat.size() > 0xFFFF) {
        throw std::length_error("seed .DAT too long for the length field");
    }
    // The length goes low byte first, as the target reads it: 0x1234 is stored as 0x34, 0x12.
    Bytes in{static_cast<std::uint8_t>(all_letters ? 1 : 0), static_cast<std::uint8_t>(dat.size()),
             static_cast<std::uint8_t>(dat.size() >> 8)};
    in.insert(in.end(), dat.begin(), dat.end());
    in.insert(in.end(), prg.begin(), prg.end());
    return in;
}

// Title target, expanded form: flags 1, 2-byte length of the other data, the
// other data, then what follows the character area.
Bytes title_expanded(const Bytes& other, const Bytes& tail) {
    // `other` must fit the same two-byte length, so at most 65,535 bytes. The character area is
    // not stored, because the target makes its own between the two parts.
    Bytes in{1, static_cast<std::uint8_t>(other.size()),
             static_cast<std::uint8_t>(other.size() >> 8)};
    in.insert(in.end(), other.begin(), other.end());
    in.insert(in.end(), tail.begin(), tail.end());
    return in;
}

// Flag bit 0 clear makes the target serve everything after this byte as TITLE.PRG, with no length
// field.
Bytes title_verbatim(const Bytes& file) {
    Bytes in{0};
    in.insert(in.end(), file.begin(), file.end());
    return in;
}

// High byte first, unlike the little-endian header fields: 0x1805 becomes 0x18, 0x05. The target
// copies the table bytes as they stand.
void put16be(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Tiles target form: flags, width - 1, height - 1, limit, table, characters.
Bytes tiles_input(bool joined, std::uint8_t width, std::uint8_t height, std::uint32_t limit,
                  const std::vector<std::uint16_t>& entries, std::uint32_t char_bytes) {
    // Storing one less lets the target's modulo and + 1 give the size back: 64 is stored as 63 and
    // read as 64.
    Bytes in{static_cast<std::uint8_t>(joined ? 1 : 0), static_cast<std::uint8_t>(width - 1),
             static_cast<std::uint8_t>(height - 1)};
    for (int i = 0; i < 4; ++i) {
        // Low byte first: a limit of 8 * 128 = 1,024 is stored as 0x00, 0x04, 0x00, 0x00.
        in.push_back(static_cast<std::uint8_t>(limit >> (8 * i)));
    }
    // There must be width * height entries. The target splits table from characters by that count
    // alone, so with fewer it would take character bytes as entries.
    for (const std::uint16_t e : entries) {
        put16be(in, e);
    }
    const Bytes chars = sd::pattern(char_bytes, char_bytes);
    in.insert(in.end(), chars.begin(), chars.end());
    return in;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds CORPUS_FOLDER\n");
        return 2;
    }
    try {
        const std::filesystem::path corpus = argv[1];
        const sd::BuiltDisc standard = sd::build(sd::standard_disc());
        const auto& files = standard.files;

        // --- staff
        const auto staff = corpus / "staff";
        // With the flag clear the target serves the pair as letter A, whichever letter it was
        // built for.
        write(staff, "standard_c",
              staff_input(false, files.at("STAFFC.DAT"), files.at("STAFFC.PRG")));
        write(staff, "standard_b",
              staff_input(false, files.at("STAFFB.DAT"), files.at("STAFFB.PRG")));
        write(staff, "no_screens_all_letters",
              staff_input(true,
                          file_of(sd::dat_file(
                              2, {sd::stream(sd::pattern(512, 1)), sd::stream(sd::noise(90, 2))})),
                          file_of(sd::prg_file(
                              8, {sd::raw(sd::gap(2)), sd::stream(sd::pattern(100, 3))}))));
        write(staff, "empty_dat_short_prg",
              staff_input(false, {}, file_of(sd::prg_file(0, {sd::raw(Bytes{0x02, 0, 0})}))));
        write(staff, "leading_only_no_marker",
              staff_input(false, file_of(sd::leading_only(5)), sd::program_bytes(200, 9)));

        // --- title
        const auto title = corpus / "title";
        const Bytes& title_prg = files.at("TITLE.PRG");
        // A multiple of 4, so the target adds no padding and its character area starts at this
        // same offset.
        const std::size_t other = 0x3000; // the standard title's other data
        // Must equal the length of the area the target makes. These bytes are left out of the
        // seed, and the tail starts right after them.
        const std::size_t area = 315'648;
        write(title, "standard_expanded",
              title_expanded(Bytes(title_prg.begin(), title_prg.begin() + other),
                             Bytes(title_prg.begin() + other + area, title_prg.end())));
        {
            // 8 bits per pixel, 41 x 30 (just inside the picture limit), no other data.
            const sd::TitleArt art = sd::title_block(8, 41, 30);
            Bytes tail;
            for (const Bytes& part :
                 {veltharion::prs_tools::prs_compress(sd::table_half(art.entries, 0)),
                  veltharion::prs_tools::prs_compress(sd::table_half(art.entries, 1))}) {
                tail.insert(tail.end(), part.begin(), part.end());
            }
            // Rounds up to a multiple of 4, for instance 1,001 to 1,004, so that the colours start
            // on a 4-byte boundary.
            tail.resize((tail.size() + 3) & ~std::size_t{3}, 0);
            const Bytes colours = sd::colour_table(art);
            tail.insert(tail.end(), colours.begin(), colours.end());
            write(title, "block_8bpp_41x30", title_expanded({}, tail));
        }
        write(title, "verbatim_no_zero_run", title_verbatim(sd::program_bytes(1500, 4)));
        {
            Bytes zeros = sd::program_bytes(64, 5);
            // 364 bytes in all: the zeros start at offset 64 and run to the end of the file.
            zeros.resize(64 + 300, 0);
            write(title, "verbatim_zero_run_late", title_verbatim(zeros));
        }

        // --- tiles
        const auto tiles = corpus / "tiles";
        // 4 bits per pixel, 4 x 2, one vertically and one horizontally
        // mirrored character (limit 8 characters in).
        write(tiles, "4bpp_mirrors",
              tiles_input(false, 4, 2, 8 * 128,
                          {0x1001, 0x1003, 0x1805, 0x1007, 0x1009, 0x1403, 0x1001, 0x1005},
                          24 * 128));
        // One row of three entries at columns 1 to 3 of the middle row, with zero entries all
        // round.
        write(tiles, "8bpp_border",
              tiles_input(false, 5, 3, 100'000,
                          {0, 0, 0, 0, 0, 0, 0x2002, 0x2004, 0x2006, 0, 0, 0, 0, 0, 0}, 16 * 128));
        write(tiles, "16bpp_plain", tiles_input(false, 2, 2, 500'000, {4, 8, 12, 16}, 24 * 128));
        write(tiles, "odd_upper_fields",
              tiles_input(false, 3, 1, 500'000, {0x3005, 0x4007, 0x3009}, 12 * 128));
        {
            // Two 32 x 32 halves with a blank border round an 8 x 4 block
            // across their seam; every fourth row mirrored vertically, one
            // entry mirrored horizontally (limit 32 characters in).
            std::vector<std::uint16_t> joined(64 * 32, 0x1000);
            // Rows 14 to 17 and columns 28 to 35, so four columns fall on each side of the seam at
            // column 32.
            for (std::uint32_t r = 0; r < 4; ++r) {
                for (std::uint32_t c = 0; c < 8; ++c) {
                    // Runs from 1 to 20 and then starts again: r = 2, c = 4 gives 1 + 20 % 20 = 1.
                    auto field = static_cast<std::uint16_t>(1 + (r * 8 + c) % 20);
                    if (r == 3) {
                        // The field is at most 20 here, so the addition only sets bit 11: 5
                        // becomes 0x805.
                        field = static_cast<std::uint16_t>(field + 0x800);
                    }
                    joined[(14 + r) * 64 + 28 + c] = static_cast<std::uint16_t>(0x1000 | field);
                }
            }
            // Replaces the block's entry at r = 1, c = 2, which was 0x100B, so it has to follow
            // the loops.
            joined[15 * 64 + 30] = 0x1000 | 0x405;
            std::vector<std::uint16_t> halves;
            // Stores the whole left half before the right one, the order double_pnb joins. Row 15,
            // column 32 moves from index 992 to 1,024 + 480 = 1,504.
            for (std::uint32_t half = 0; half < 2; ++half) {
                for (std::uint32_t r = 0; r < 32; ++r) {
                    for (std::uint32_t c = 0; c < 32; ++c) {
                        halves.push_back(joined[r * 64 + 32 * half + c]);
                    }
                }
            }
            write(tiles, "joined_4bpp", tiles_input(true, 64, 32, 32 * 128, halves, 24 * 128));
        }
    } catch (const std::exception& e) {
        // Reached, for example, when a name is absent from the built disc, a folder cannot be made
        // or a .DAT is too long. Seeds already written stay in place.
        std::fprintf(stderr, "make_fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
