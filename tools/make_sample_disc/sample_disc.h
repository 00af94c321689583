// Sample disc files for the demo, the end-to-end tests and the benchmarks.
//
// A disc is described as files made of pieces (raw bytes, PRS streams of
// given contents, full screens, alignment), built with the test encoder. The
// pictures are ones a person knows at a glance: staff-roll screens with their
// own output name written on them, and a title of big tiled letters with a
// mirrored reflection. Beside the files, building a disc yields the bitmap the
// extractor must write for every screen and title, made here from the
// pictures themselves, not through the extractor's code.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace veltharion::sample_disc {

using Bytes = std::vector<std::uint8_t>;

// A bitmap as the extractor must write it.
struct Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bpp = 0;
    Bytes file; // the whole BMP file
    Bytes rgb;  // the pixels, top row first, 3 bytes each (red, green, blue)
};

// ---- Staff-roll screens: 512 x 256 colour words, of which 352 x 224 show.

enum class Scene : std::uint8_t { gradient, shapes, bars, checker, rings };

struct Screen {
    Scene scene = Scene::gradient;
    // Written across the picture; names the bitmap the screen should become
    // ("STAFFA_D1" for STAFFA_D1.BMP).
    std::string name;
};

// The screen as stored before compression: 262,144 bytes, big-endian words.
Bytes screen_words(const Screen& screen);
// The 352 x 224 24-bit bitmap of the screen.
Bitmap screen_bitmap(const Screen& screen);

// ---- The title: characters, two 32 x 32 tables and 256 colours.

// One character position of the 64 x 32 title grid. Glyph 0 is blank (the
// table's smallest character, all zero); a mirrored glyph is drawn upside down.
struct Cell {
    std::uint16_t glyph = 0;
    bool mirrored = false;
};

struct TitleArt {
    std::uint16_t bpp = 4;              // depth of the characters: 4, 8 or 16
    std::vector<Bytes> glyphs;          // 16 x 16 colour indices each; glyph 0 blank
    std::vector<Cell> cells;            // 64 x 32, row-major
    std::vector<std::uint16_t> entries; // the joined table as stored, from the cells
    std::array<std::uint16_t, 256> colours{};
};

// Where glyph g (1 and up) lies in the character area, in 128-byte units.
// High enough that its entry plus the mirror bit passes the tile limit.
std::uint16_t glyph_unit(const TitleArt& art, std::uint16_t glyph);

// The standard title: 4 bits per pixel, "VELTHARION" in big tiled letters
// over a sky, their mirrored reflection in water, a frame and a caption.
TitleArt title_logo();
// A width x height block of rainbow tiles in the middle of the grid, with a
// blank border; every fourth row mirrored. For the depth and size limits.
TitleArt title_block(std::uint16_t bpp, std::uint32_t width, std::uint32_t height);
// Recomputes art.entries from art.cells (upper field `upper` on every entry).
void set_entries(TitleArt& art, std::uint16_t upper);

Bytes character_area(const TitleArt& art); // 315,648 bytes, beginning with zeros
Bytes table_half(const std::vector<std::uint16_t>& entries, int half); // 2,048 bytes
Bytes colour_table(const TitleArt& art);                               // 512 bytes
// The bitmap the title run must write: the cells inside the outermost
// non-blank ones, drawn from the glyphs.
Bitmap title_bitmap(const TitleArt& art);

// ---- Files made of pieces

struct Piece {
    enum class Kind : std::uint8_t {
        raw,    // `data` as it stands
        stream, // one PRS stream decoding to `data`
        screen, // one PRS stream of `screen`; its bitmap is recorded under its name
        align,  // `data[0]` bytes up to the next multiple of 4
        fit,    // a stream of another size, chosen so that the piece after it
                // ends at `residue` past a multiple of 4
        expect, // no bytes; records `bitmap` as the output `name`
    };
    Kind kind = Kind::raw;
    Bytes data;
    Screen screen;
    std::uint32_t residue = 0;
    std::string name;
    Bitmap bitmap;
};

Piece raw(Bytes data);
Piece stream(Bytes contents);
Piece screen(Scene scene, std::string name);
Piece align(std::uint8_t fill);
Piece fit(std::uint32_t residue);
Piece expect(std::string name, Bitmap bitmap);

// Data for streams of other sizes: smooth and compressible, or noise.
Bytes pattern(std::uint32_t size, std::uint32_t seed);
Bytes noise(std::uint32_t size, std::uint32_t seed);
// Other bytes between .PRG streams: `blocks` blocks of 32 bytes, each
// beginning with a byte at which no stream can begin.
Bytes gap(std::uint32_t blocks);

// A .DAT file: `leading` small streams, filler, one word per leading stream,
// then `body`. The streams are sized so that no stream begins right after the
// last leading one.
std::vector<Piece> dat_file(std::uint32_t leading, std::vector<Piece> body);
// A .DAT file of `count` streams and nothing else.
std::vector<Piece> leading_only(std::uint32_t count);
// A .PRG file: program bytes, the "mode    " block at `marker_offset` (a
// multiple of 4), then `body`.
std::vector<Piece> prg_file(std::uint32_t marker_offset, std::vector<Piece> body);
// The bytes before a marker block, and the 80-byte marker block itself.
Bytes program_bytes(std::uint32_t size, std::uint32_t seed);
Bytes marker_block();
// TITLE.PRG in the standard layout: other data, the character area, a stream
// of 512 bytes, the first table, a stream that puts the end of the second
// table 2 bytes past a multiple of 4, the second table, filler, the colour
// table, trailing data; and the expected TITLE.BMP.
std::vector<Piece> title_file(const TitleArt& art);

struct Disc {
    std::map<std::string, std::vector<Piece>> files;
};

// The demo disc: all ten staff-roll files and TITLE.PRG.
Disc standard_disc();
// The bitmaps the standard disc gives, in the order the extractor writes them.
std::vector<std::string> standard_outputs();

struct BuiltDisc {
    std::map<std::string, Bytes> files;
    std::map<std::string, Bitmap> outputs; // by output file name, e.g. "STAFFA_D1.BMP"
};

BuiltDisc build(const Disc& disc);
Bytes build_file(const std::vector<Piece>& pieces, std::map<std::string, Bitmap>* outputs);
// Writes the disc files into `folder` (created when missing).
void write_files(const BuiltDisc& disc, const std::filesystem::path& folder);
// Writes each expected bitmap under its name into `folder`.
void write_outputs(const BuiltDisc& disc, const std::filesystem::path& folder);

} // namespace veltharion::sample_disc
