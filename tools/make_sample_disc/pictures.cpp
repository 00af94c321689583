// The sample pictures and the bitmaps the extractor must make of them.
#include "font.h"
#include "sample_disc.h"

#include <cmath>
#include <stdexcept>
#include <string_view>

namespace veltharion::sample_disc {

namespace {

// Draws the sample pictures and gives each in two forms: the bytes stored on the disc and the BMP
// expected back from them. A screen is painted on a Canvas of colour words; screen_words stores
// these big-endian, and screen_bitmap reads the same bytes back and crops them to the visible
// part. A title is a TitleArt, made of glyphs, a grid of cells and a palette, which title_logo or
// title_block fills. Its set_entries step must follow the last cell change, because table_half
// stores the entries while title_bitmap draws from the cells. Both must use the same glyph
// numbers, which glyph_unit turns into places inside character_area.
constexpr std::uint32_t screen_width = 512;
constexpr std::uint32_t screen_height = 256;
// The visible part is the top left corner of the stored picture, so stored rows still advance by
// 512 words when 352 are read from each.
constexpr std::uint32_t shown_width = 352;
constexpr std::uint32_t shown_height = 224;

// Each cell is one 16 x 16 glyph. The stored table splits the 64 columns into two halves of 32,
// see table_half.
constexpr std::uint32_t grid_width = 64;
constexpr std::uint32_t grid_height = 32;
// Size in bytes of the buffer character_area returns. glyph_unit lets no glyph end past unit
// 0x800, which is byte 262,144, so glyph data stays inside it.
constexpr std::uint32_t character_area_offset = 315'648;
// Glyphs start here (in 128-byte units): an entry of this or more plus the
// mirror bit 0x800 lies beyond the tile limit (3,906) and draws mirrored.
constexpr std::uint16_t glyph_base = 1864;

// A colour word from 5-bit components.
constexpr std::uint16_t word(unsigned r, unsigned g, unsigned b) {
    // Red sits in the low five bits and blue in bits 10 to 14. The masks drop higher bits of a
    // component, so 32 would become 0 and not full brightness.
    return static_cast<std::uint16_t>(((b & 31u) << 10) | ((g & 31u) << 5) | (r & 31u));
}

// Appends the low `size` bytes of the value, lowest first. BMP headers are little-endian, unlike
// the disc data in this program, which is stored high byte first. A size above 4 would shift a
// 32-bit value too far.
void put_le(Bytes& out, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A bottom-up uncompressed BMP from rows given top first.
Bytes bmp_file(std::uint32_t width, std::uint32_t height, std::uint16_t bpp, const Bytes& palette,
               const Bytes& rows) {
    // Rows in a BMP take a multiple of 4 bytes. For 352 pixels at 24 bits: (8,448 + 31) / 32 * 4 =
    // 1,056 bytes, exactly 352 * 3. The rows passed in must already have this length, as no
    // padding is added here; widths that are multiples of 16 meet this at 4, 8 and 24 bits.
    const std::uint32_t stride = (width * bpp + 31) / 32 * 4;
    const auto palette_size = static_cast<std::uint32_t>(palette.size());
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header. A screen has no palette, so its
    // file is 54 + 1,056 * 224 = 236,598 bytes.
    put_le(out, 54 + palette_size + stride * height, 4);
    put_le(out, 0, 4);
    // Offset of the first pixel byte, which moves with the palette: 54 at 24 bits, 54 + 64 = 118
    // with 16 colours of 4 bytes.
    put_le(out, 54 + palette_size, 4);
    put_le(out, 40, 4);
    put_le(out, width, 4);
    put_le(out, height, 4);
    put_le(out, 1, 2);
    put_le(out, bpp, 2);
    put_le(out, 0, 4);
    put_le(out, stride * height, 4);
    // Resolutions, colours used, important colours.
    for (int i = 0; i < 4; ++i) {
        // A zero for colours used means the full palette for the depth, so the caller has to pass
        // 16 entries at 4 bits and 256 at 8 bits.
        put_le(out, 0, 4);
    }
    out.insert(out.end(), palette.begin(), palette.end());
    // The test comes before the decrement takes effect in the body, so y runs from height - 1 down
    // to 0 and the unsigned counter never wraps inside the loop.
    for (std::uint32_t y = height; y-- > 0;) {
        const auto first = rows.begin() + static_cast<std::ptrdiff_t>(y * stride);
        out.insert(out.end(), first, first + stride);
    }
    return out;
}

// Colour bytes of a word: each 5-bit component times 8; bit 15 is ignored.
constexpr std::uint8_t red(std::uint16_t w) {
    // Full brightness gives 31 * 8 = 248, not 255, so white in the expected bitmaps is 248, 248,
    // 248.
    return static_cast<std::uint8_t>((w & 31u) << 3);
}
constexpr std::uint8_t green(std::uint16_t w) {
    return static_cast<std::uint8_t>(((w >> 5) & 31u) << 3);
}
constexpr std::uint8_t blue(std::uint16_t w) {
    return static_cast<std::uint8_t>(((w >> 10) & 31u) << 3);
}

// ---- Screens

class Canvas {
  public:
    Canvas() : words_(screen_width * screen_height) {}

    // Takes signed coordinates and drops points outside the canvas, so that text may run over an
    // edge without writing out of bounds or into the next row.
    void set(int x, int y, std::uint16_t w) {
        if (x >= 0 && y >= 0 && x < static_cast<int>(screen_width) &&
            y < static_cast<int>(screen_height)) {
            words_[static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)] = w;
        }
    }
    // Does no range check, unlike set: callers must keep x below 512 and y below 256.
    [[nodiscard]] std::uint16_t get(std::uint32_t x, std::uint32_t y) const {
        return words_[y * screen_width + x];
    }

    void text(int x, int y, int scale, std::string_view s, std::uint16_t colour) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            // Each letter advances by its own width plus one font pixel of space, all scaled: the
            // pen moves (font_width + 1) * scale canvas pixels per character.
            const int left = x + static_cast<int>(i) * (font_width + 1) * scale;
            for (int gy = 0; gy < font_height * scale; ++gy) {
                for (int gx = 0; gx < font_width * scale; ++gx) {
                    // Dividing by the scale makes each font pixel a square block. At scale 4, gx 0
                    // to 3 read font column 0 and gx 4 to 7 read column 1.
                    if (font_pixel(s[i], gx / scale, gy / scale)) {
                        set(left + gx, y + gy, colour);
                    }
                }
            }
        }
    }
    // Text with a black shadow so that it reads on any background.
    void label(int x, int y, int scale, std::string_view s, std::uint16_t colour) {
        // The shadow goes first, one font pixel down and right, so that the coloured text covers
        // it where the two overlap.
        text(x + scale, y + scale, scale, s, word(0, 0, 0));
        text(x, y, scale, s, colour);
    }

  private:
    std::vector<std::uint16_t> words_;
};

const char* scene_caption(Scene scene) {
    switch (scene) {
    case Scene::gradient:
        return "GRADIENT";
    case Scene::shapes:
        return "SHAPES";
    case Scene::bars:
        return "COLOUR BARS";
    case Scene::checker:
        return "CHECKERBOARD";
    case Scene::rings:
        return "RINGS";
    }
    return "";
}

// Fills all 512 x 256 words, including those outside the visible part, so that a wrong crop or row
// length brings magenta into the picture. It overwrites whatever was on the canvas, so labels have
// to be drawn afterwards.
void paint(Canvas& c, Scene scene) {
    const int w = shown_width;
    const int h = shown_height;
    for (int y = 0; y < static_cast<int>(screen_height); ++y) {
        for (int x = 0; x < static_cast<int>(screen_width); ++x) {
            std::uint16_t v = 0;
            if (x >= w || y >= h) {
                // Off the visible picture: a colour that would stand out.
                v = word(31, 0, 31);
            } else {
                switch (scene) {
                case Scene::gradient: {
                    // Dividing by w - 1 lets the last column reach full red: 351 * 31 / 351 = 31.
                    // Green does the same down the rows, and blue falls from 31 at the top left to
                    // 0 at the bottom right, where x + y = 574.
                    const auto r = static_cast<unsigned>(x * 31 / (w - 1));
                    const auto g = static_cast<unsigned>(y * 31 / (h - 1));
                    const auto b = static_cast<unsigned>(31 - (x + y) * 31 / (w + h - 2));
                    v = word(r, g, b);
                    // Bit 15 means nothing to the colour.
                    if (((x + y) & 1) != 0) {
                        // Set on every other pixel in a chequer pattern. red, green and blue mask
                        // it out, so the expected bitmap is unaffected, while a reader that let
                        // the bit into a colour would show a fine pattern.
                        v = static_cast<std::uint16_t>(v | 0x8000u);
                    }
                    break;
                }
                case Scene::shapes: {
                    v = word(2, 3, 12);
                    const int dx = x - 90;
                    const int dy = y - 120;
                    // Compares squared distances, which keeps the disc of radius 55 in whole
                    // numbers. It ends at x = 145, the square covers 160 to 249 and the triangle
                    // starts at 251, so the shapes do not overlap.
                    if (dx * dx + dy * dy <= 55 * 55) {
                        v = word(31, 4, 4);
                    }
                    if (x >= 160 && x < 250 && y >= 70 && y < 160) {
                        v = word(4, 28, 6);
                    }
                    // A triangle pointing up: apex (300, 70), base y = 170.
                    if (y >= 70 && y < 170 && std::abs(x - 300) * 2 <= (y - 70)) {
                        v = word(30, 28, 2);
                    }
                    break;
                }
                case Scene::bars: {
                    static constexpr std::uint16_t bar_words[8] = {
                        word(31, 31, 31), word(31, 31, 0), word(0, 31, 31), word(0, 31, 0),
                        word(31, 0, 31),  word(31, 0, 0),  word(0, 0, 31),  word(0, 0, 0)};
                    // Each bar is 352 / 8 = 44 pixels wide. The last column gives 351 * 8 / 352 =
                    // 7, so the index stays inside the table.
                    v = bar_words[x * 8 / w];
                    if (y >= h * 3 / 4) {
                        // A grey ramp under the bars.
                        const auto g = static_cast<unsigned>(x * 31 / (w - 1));
                        v = word(g, g, g);
                    }
                    break;
                }
                case Scene::checker:
                    v = (((x / 32) + (y / 32)) & 1) != 0 ? word(31, 16, 2) : word(2, 20, 20);
                    break;
                case Scene::rings: {
                    const int dx = x - w / 2;
                    const int dy = y - h / 2;
                    // The distance is cut to a whole number, and each ring is 12 pixels wide with
                    // the six colours repeating every 72. At distance 100, 100 / 12 = 8 and 8 % 6
                    // = 2, the third colour.
                    const auto d = static_cast<unsigned>(std::sqrt(dx * dx + dy * dy));
                    static constexpr std::uint16_t ring_words[6] = {
                        word(31, 0, 0), word(31, 20, 0), word(28, 31, 0),
                        word(0, 28, 4), word(0, 12, 31), word(20, 0, 28)};
                    v = ring_words[(d / 12) % 6];
                    break;
                }
                }
            }
            c.set(x, y, v);
        }
    }
}

// ---- Title

// The title palette: 16 colours for the logo, then a rainbow ramp.
std::array<std::uint16_t, 256> title_colours() {
    std::array<std::uint16_t, 256> c{};
    const std::uint16_t first[16] = {
        word(0, 0, 0),   word(2, 2, 10),   word(3, 5, 14),   word(5, 9, 18),
        word(8, 14, 22), word(12, 19, 26), word(17, 24, 29), word(31, 31, 31),
        word(16, 9, 0),  word(24, 15, 2),  word(29, 22, 6),  word(31, 29, 16),
        word(3, 10, 18), word(8, 20, 26),  word(18, 18, 20), word(25, 4, 4)};
    for (std::size_t i = 0; i < 16; ++i) {
        c[i] = first[i];
    }
    // The ramp has 240 entries, which is why title_block takes its colour numbers modulo 240 and
    // adds 16.
    for (std::size_t i = 16; i < 256; ++i) {
        // Six legs of 40 steps around the colour wheel.
        const auto step = static_cast<unsigned>(i - 16);
        const unsigned leg = step / 40;
        // Scales step 0 to 39 onto 0 to 31, both ends included. Entry 100 is step 84: leg 2, t = 4
        // * 31 / 39 = 3, so the colour is (0, 31, 3). Each leg starts on the colour that ended the
        // one before, so entries 55 and 56 are the same yellow.
        const unsigned t = (step % 40) * 31 / 39;
        unsigned r = 0;
        unsigned g = 0;
        unsigned b = 0;
        switch (leg) {
        case 0:
            r = 31, g = t;
            break;
        case 1:
            r = 31 - t, g = 31;
            break;
        case 2:
            g = 31, b = t;
            break;
        case 3:
            g = 31 - t, b = 31;
            break;
        case 4:
            b = 31, r = t;
            break;
        default:
            b = 31 - t, r = 31;
            break;
        }
        c[i] = word(r, g, b);
    }
    return c;
}

Bytes solid_glyph(std::uint8_t colour) {
    return Bytes(256, colour);
}

// Calls pixel(x, y) for the 256 positions, row by row from the top, and keeps the low 8 bits of
// each result. Glyphs are held one byte per pixel at every depth; character_area does the packing.
template <class F> Bytes glyph_from(F&& pixel) {
    Bytes g(256);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            g[static_cast<std::size_t>(y * 16 + x)] = static_cast<std::uint8_t>(pixel(x, y));
        }
    }
    return g;
}

// A drawing helper that refers to the art without owning it, so the art must outlive it. A later
// put replaces an earlier one in the same cell, which lets the letters go over sky and water.
// Columns and rows are not checked.
struct Grid {
    TitleArt& art;
    void put(std::uint32_t col, std::uint32_t row, std::uint16_t glyph, bool mirrored = false) {
        art.cells[row * grid_width + col] = Cell{glyph, mirrored};
    }
    // Returns the number to use in cells. Because empty_art has already stored the blank glyph as
    // number 0, the first glyph added gets 1.
    std::uint16_t add(Bytes glyph) {
        art.glyphs.push_back(std::move(glyph));
        return static_cast<std::uint16_t>(art.glyphs.size() - 1);
    }
};

// Glyph 0 has to exist before any other is added, as cells use 0 for blank and title_bitmap still
// looks its pixels up. The entries stay empty until set_entries runs.
TitleArt empty_art(std::uint16_t bpp) {
    TitleArt art;
    art.bpp = bpp;
    art.glyphs.push_back(Bytes(256, 0));
    art.cells.assign(grid_width * grid_height, Cell{});
    art.colours = title_colours();
    return art;
}

} // namespace

Bytes screen_words(const Screen& screen) {
    Canvas c;
    paint(c, screen.scene);
    c.label(16, 16, 4, screen.name, word(31, 31, 31));
    c.label(16, 184, 2, scene_caption(screen.scene), word(31, 31, 24));
    Bytes out;
    out.reserve(screen_width * screen_height * 2);
    for (std::uint32_t y = 0; y < screen_height; ++y) {
        for (std::uint32_t x = 0; x < screen_width; ++x) {
            const std::uint16_t w = c.get(x, y);
            // High byte first, whatever the byte order of the machine running the tool.
            out.push_back(static_cast<std::uint8_t>(w >> 8));
            out.push_back(static_cast<std::uint8_t>(w & 0xFF));
        }
    }
    return out;
}

// Starts from the stored bytes, so picture and disc data cannot drift apart. The file takes blue,
// green, red as BMP requires, while b.rgb takes red, green, blue.
Bitmap screen_bitmap(const Screen& screen) {
    const Bytes words = screen_words(screen);
    Bitmap b;
    b.width = shown_width;
    b.height = shown_height;
    b.bpp = 24;
    Bytes rows;
    for (std::uint32_t y = 0; y < shown_height; ++y) {
        for (std::uint32_t x = 0; x < shown_width; ++x) {
            // Byte position of the word: rows are 512 words apart even though 352 are taken. Pixel
            // (10, 1) is at (512 + 10) * 2 = 1,044.
            const std::size_t at = (y * screen_width + x) * 2;
            const auto w = static_cast<std::uint16_t>((words[at] << 8) | words[at + 1]);
            rows.push_back(blue(w));
            rows.push_back(green(w));
            rows.push_back(red(w));
            b.rgb.push_back(red(w));
            b.rgb.push_back(green(w));
            b.rgb.push_back(blue(w));
        }
    }
    b.file = bmp_file(b.width, b.height, 24, {}, rows);
    return b;
}

// A 16 x 16 glyph takes 1, 2 or 4 units at 4, 8 or 16 bits. At 8 bits glyph 3 starts at 1,864 + 2
// * 2 = 1,868. The whole glyph must end by unit 0x800 to keep bit 0x800 free for mirroring, which
// allows 184, 92 or 46 glyphs. Glyph 0 throws, since blank has no place of its own here.
std::uint16_t glyph_unit(const TitleArt& art, std::uint16_t glyph) {
    const std::uint32_t units = art.bpp / 4u;
    const std::uint32_t unit = glyph_base + (glyph - 1u) * units;
    if (glyph == 0 || unit + units > 0x800) {
        throw std::out_of_range("title glyph out of the mirrored range");
    }
    return static_cast<std::uint16_t>(unit);
}

// Rebuilds the whole table from the cells. With upper 3, glyph 1 gives 0x3748, or 0x3F48 when
// mirrored. A blank cell keeps the upper field and points at unit 0, where character_area leaves
// zeros; its mirrored flag is ignored. The upper value must fit in 4 bits, or the cast cuts it.
void set_entries(TitleArt& art, std::uint16_t upper) {
    art.entries.assign(grid_width * grid_height, 0);
    for (std::size_t i = 0; i < art.cells.size(); ++i) {
        const Cell& c = art.cells[i];
        std::uint16_t field = 0;
        if (c.glyph != 0) {
            field = static_cast<std::uint16_t>(glyph_unit(art, c.glyph) + (c.mirrored ? 0x800 : 0));
        }
        art.entries[i] = static_cast<std::uint16_t>((upper << 12) | field);
    }
}

TitleArt title_logo() {
    TitleArt art = empty_art(4);
    Grid grid{art};

    std::uint16_t sky[6];
    for (int k = 0; k < 6; ++k) {
        // Each band fades into the next one through a dither in its lower half.
        sky[k] = grid.add(glyph_from([k](int x, int y) {
            // The last band has no successor and dithers into itself, so it stays one flat colour.
            const int next = k < 5 ? k + 1 : k;
            return 1 + ((y >= 8 && ((x + y) & 1) != 0) ? next : k);
        }));
    }
    // A bevelled gold block, bright on top and dark below, so that its
    // mirrored copy in the water is visibly upside down.
    const std::uint16_t brick = grid.add(glyph_from([](int x, int y) {
        if (y == 0 || x == 0) {
            return 11;
        }
        if (y == 15 || x == 15) {
            return 8;
        }
        return y < 5 ? 10 : (y < 11 ? 9 : 8);
    }));
    const std::uint16_t wave = grid.add(glyph_from([](int x, int y) {
        // The sine has a period of 16 pixels, the width of a glyph, so neighbouring wave cells
        // join without a step. The surface moves between rows 5 and 11, and the colour above it is
        // that of the last sky band.
        const double surface = 8.0 + 3.0 * std::sin(x * 3.14159265358979 / 8.0);
        return y < surface ? 6 : 13;
    }));
    const std::uint16_t water = grid.add(glyph_from(
        [](int x, int y) { return ((y % 5) == 2 && ((x / 3 + y) % 4) == 0) ? 13 : 12; }));
    // The frame: grey with a red inner line. Its bottom edge and corners are
    // the top ones mirrored.
    const std::uint16_t top =
        grid.add(glyph_from([](int, int y) { return y < 6 ? 14 : (y == 6 ? 15 : 1); }));
    const std::uint16_t left =
        grid.add(glyph_from([](int x, int) { return x < 6 ? 14 : (x == 6 ? 15 : 1); }));
    // Mirroring turns a glyph upside down but does not swap left and right, so the right edge and
    // right corner need glyphs of their own.
    const std::uint16_t right =
        grid.add(glyph_from([](int x, int) { return x > 9 ? 14 : (x == 9 ? 15 : 1); }));
    const std::uint16_t top_left = grid.add(glyph_from([](int x, int y) {
        if (x < 6 || y < 6) {
            return 14;
        }
        return (x == 6 || y == 6) ? 15 : 1;
    }));
    const std::uint16_t top_right = grid.add(glyph_from([](int x, int y) {
        if (x > 9 || y < 6) {
            return 14;
        }
        return (x == 9 || y == 6) ? 15 : 1;
    }));
    const std::uint16_t caption_space = grid.add(solid_glyph(1));

    // Frame around columns 1..62, rows 2..27.
    grid.put(1, 2, top_left);
    grid.put(62, 2, top_right);
    grid.put(1, 27, top_left, true);
    grid.put(62, 27, top_right, true);
    for (std::uint32_t c = 2; c <= 61; ++c) {
        grid.put(c, 2, top);
        grid.put(c, 27, top, true);
    }
    for (std::uint32_t r = 3; r <= 26; ++r) {
        grid.put(1, r, left);
        grid.put(62, r, right);
    }

    // Sky over rows 3..11, the water line on row 12, water down to row 22.
    for (std::uint32_t c = 2; c <= 61; ++c) {
        for (std::uint32_t r = 3; r <= 11; ++r) {
            // Spreads six bands over nine rows: rows 3 to 11 take bands 0, 0, 1, 2, 2, 3, 4, 4, 5.
            grid.put(c, r, sky[(r - 3) * 6 / 9]);
        }
        grid.put(c, 12, wave);
        for (std::uint32_t r = 13; r <= 22; ++r) {
            grid.put(c, r, water);
        }
    }
    // The word in big letters, one block per font pixel, on rows 5..11, and
    // its reflection on rows 13..19.
    constexpr std::string_view title_word = "VELTHARION";
    for (std::size_t i = 0; i < title_word.size(); ++i) {
        for (int y = 0; y < font_height; ++y) {
            for (int x = 0; x < font_width; ++x) {
                if (font_pixel(title_word[i], x, y)) {
                    // Letters are six columns apart, starting at column 2; the tenth starts at 2 +
                    // 6 * 9 = 56.
                    const auto c = static_cast<std::uint32_t>(2 + 6 * static_cast<int>(i) + x);
                    grid.put(c, static_cast<std::uint32_t>(5 + y), brick);
                    // Rows 5 + y and 19 - y lie equally far from the water line on row 12, so the
                    // order of blocks is reversed, and the mirrored flag turns each block over as
                    // well.
                    grid.put(c, static_cast<std::uint32_t>(19 - y), brick, true);
                }
            }
        }
    }
    // Row 23 stays blank inside the frame; the caption is on row 24, one
    // small letter per character.
    constexpr std::string_view caption = "VELTHARION IMAGE EXTRACTOR";
    // Remembers the glyph made for each character, so that a repeated letter uses one glyph and
    // the numbers stay well under the limit in glyph_unit.
    std::map<char, std::uint16_t> letters;
    // Centres the caption in the 60 columns inside the frame: 26 characters leave 34, so it starts
    // at column 2 + 17 = 19 and ends at 44.
    const auto first = static_cast<std::uint32_t>(2 + (60 - caption.size()) / 2);
    for (std::uint32_t c = 2; c <= 61; ++c) {
        grid.put(c, 24, caption_space);
    }
    for (std::size_t i = 0; i < caption.size(); ++i) {
        const char ch = caption[i];
        if (ch == ' ') {
            continue;
        }
        if (letters.count(ch) == 0) {
            letters[ch] = grid.add(glyph_from([ch](int x, int y) {
                // Doubles each font pixel, inset by 3 and 1. The tests on x and y are needed
                // because division rounds toward zero: x = 2 gives -1 / 2 = 0 and would repeat the
                // first font column.
                return font_pixel(ch, (x - 3) / 2, (y - 1) / 2) && x >= 3 && y >= 1 ? 7 : 1;
            }));
        }
        grid.put(first + static_cast<std::uint32_t>(i), 24, letters[ch]);
    }
    // Has to come after the last put, as the entries are a copy of the cells at this moment.
    set_entries(art, 0x3);
    return art;
}

TitleArt title_block(std::uint16_t bpp, std::uint32_t width, std::uint32_t height) {
    TitleArt art = empty_art(bpp);
    Grid grid{art};
    constexpr std::uint16_t tiles = 24;
    for (std::uint16_t i = 0; i < tiles; ++i) {
        grid.add(glyph_from([i, bpp](int x, int y) {
            if (bpp == 4) {
                // Gives 1 to 15 and never 0, so that no pixel of the block looks like the blank
                // border. Deeper glyphs use 16 to 255 for the same reason.
                return 1 + (i + (x + y) / 4) % 15;
            }
            return 16 + (i * 10 + x + y) % 240;
        }));
    }
    // The width must not exceed 64 nor the height 32: the subtraction is unsigned and would wrap.
    // An odd remainder goes to the right or bottom, so width 61 leaves 1 column on the left and 2
    // on the right.
    const std::uint32_t left = (grid_width - width) / 2;
    const std::uint32_t top = (grid_height - height) / 2;
    for (std::uint32_t r = 0; r < height; ++r) {
        for (std::uint32_t c = 0; c < width; ++c) {
            grid.put(left + c, top + r, static_cast<std::uint16_t>(1 + (c + r) % tiles),
                     r % 4 == 3);
        }
    }
    set_entries(art, 0x1);
    return art;
}

// Lays out zeros, then noise up to the first glyph, then the glyphs from number 1 on. The zeros at
// the start serve as the blank character, which takes at most 512 bytes, at 16 bits. The noise has
// a fixed start value, so each run gives the same bytes.
Bytes character_area(const TitleArt& art) {
    Bytes area(character_area_offset, 0);
    // Other characters fill the area up to the glyphs, past the first 1,024
    // bytes: a wrong offset shows as noise instead of a glyph.
    std::uint32_t v = 0x2545F491u;
    for (std::uint32_t i = 1024; i < glyph_base * 128u; ++i) {
        v = v * 1664525u + 1013904223u;
        area[i] = static_cast<std::uint8_t>(v >> 24);
    }
    // 256 pixels at bpp bits each: 128, 256 or 512 bytes, matching the units that glyph_unit
    // reserves.
    const std::uint32_t char_size = 32u * art.bpp;
    for (std::uint16_t g = 1; g < art.glyphs.size(); ++g) {
        const Bytes& pixels = art.glyphs[g];
        std::uint8_t* out = area.data() + glyph_unit(art, g) * 128u;
        std::fill(out, out + char_size, 0);
        // Cell row j: pixel row (j & 7) + 8 * bit 4, pixels 8 * bit 3 onward.
        for (std::uint32_t j = 0; j < 32; ++j) {
            // A glyph is stored as four 8 x 8 cells: top left, top right, bottom left, bottom
            // right. For j = 10 this gives y = 2 and x0 = 8; for j = 19, y = 11 and x0 = 0.
            const std::uint32_t y = (j & 7u) + 8u * ((j >> 4) & 1u);
            const std::uint32_t x0 = 8u * ((j >> 3) & 1u);
            // Eight pixels of bpp bits fill exactly bpp bytes, so the depth is also the distance
            // between cell rows.
            std::uint8_t* row = out + j * art.bpp;
            for (std::uint32_t i = 0; i < 8; ++i) {
                const std::uint8_t p = pixels[y * 16 + x0 + i];
                if (art.bpp == 4) {
                    // Two pixels share a byte, the left one in the high half. Adding them with OR
                    // relies on the byte starting at zero and on colour numbers below 16, as a
                    // larger one would spill into its neighbour.
                    row[i / 2] =
                        static_cast<std::uint8_t>(row[i / 2] | ((i % 2 == 0) ? p << 4 : p));
                } else if (art.bpp == 8) {
                    row[i] = p;
                } else {
                    // The pixel is a two-byte big-endian value, so the colour number goes in the
                    // second byte and the first stays zero.
                    row[2 * i + 1] = p;
                }
            }
        }
    }
    return area;
}

// Half 0 takes columns 0 to 31 and half 1 columns 32 to 63 of each row, giving 32 * 32 * 2 = 2,048
// bytes. Needs the entries filled by set_entries, and half must be 0 or 1.
Bytes table_half(const std::vector<std::uint16_t>& entries, int half) {
    Bytes out;
    out.reserve(2048);
    for (std::uint32_t r = 0; r < grid_height; ++r) {
        for (std::uint32_t c = 0; c < 32; ++c) {
            const std::uint16_t e =
                entries[r * grid_width + static_cast<std::uint32_t>(half) * 32 + c];
            out.push_back(static_cast<std::uint8_t>(e >> 8));
            out.push_back(static_cast<std::uint8_t>(e & 0xFF));
        }
    }
    return out;
}

Bytes colour_table(const TitleArt& art) {
    Bytes out;
    for (const std::uint16_t c : art.colours) {
        out.push_back(static_cast<std::uint8_t>(c >> 8));
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    }
    return out;
}

// Works from cells and glyphs, not from the packed bytes, so it does not depend on the packing in
// character_area. Returns an empty Bitmap, width 0, for a 16-bit title or one with no glyph
// placed.
Bitmap title_bitmap(const TitleArt& art) {
    Bitmap b;
    if (art.bpp != 4 && art.bpp != 8) {
        return b;
    }
    // The bounds start reversed, so the first non-blank cell sets all four, and c0 > c1 afterwards
    // means that none was found.
    std::uint32_t c0 = grid_width;
    std::uint32_t c1 = 0;
    std::uint32_t r0 = grid_height;
    std::uint32_t r1 = 0;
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
    if (c0 > c1) {
        return b;
    }
    // Both bounds are inclusive. The logo's frame spans columns 1 to 62 and rows 2 to 27, so its
    // bitmap is 992 x 416. Blank cells inside the bounds are drawn with colour 0.
    b.width = (c1 - c0 + 1) * 16;
    b.height = (r1 - r0 + 1) * 16;
    b.bpp = art.bpp;

    const std::uint32_t colours = 1u << art.bpp;
    Bytes palette;
    for (std::uint32_t i = 0; i < colours; ++i) {
        const std::uint16_t w = art.colours[i];
        palette.insert(palette.end(), {blue(w), green(w), red(w), 0});
    }
    Bytes rows;
    for (std::uint32_t y = 0; y < b.height; ++y) {
        std::uint8_t pending = 0;
        for (std::uint32_t x = 0; x < b.width; ++x) {
            const Cell& cell = art.cells[(r0 + y / 16) * grid_width + c0 + x / 16];
            // Mirroring reverses the rows within the glyph: row 0 of the cell shows glyph row 15.
            const std::uint32_t gy = cell.mirrored ? 15 - y % 16 : y % 16;
            const std::uint8_t p = art.glyphs[cell.glyph][gy * 16 + x % 16];
            const std::uint16_t w = art.colours[p];
            b.rgb.insert(b.rgb.end(), {red(w), green(w), blue(w)});
            if (art.bpp == 8) {
                rows.push_back(p);
            } else if (x % 2 == 0) {
                // Holds the left pixel until its right neighbour completes the byte. The width is
                // a multiple of 16, so no half byte is left at the end of a row.
                pending = static_cast<std::uint8_t>(p << 4);
            } else {
                rows.push_back(static_cast<std::uint8_t>(pending | p));
            }
        }
    }
    b.file = bmp_file(b.width, b.height, b.bpp, palette, rows);
    return b;
}

} // namespace veltharion::sample_disc
