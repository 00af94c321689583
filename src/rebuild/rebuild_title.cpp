// The title picture written back into TITLE.PRG: colours into the colour
// table, pixels through the trimmed table into the characters it names.
#include "image.h"
#include "native_format.h"
#include "place_sharing.h"
#include "rebuild.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace veltharion {
namespace {

constexpr std::size_t most_lines = 5;   // of one kind of fault, said before the rest is counted
constexpr std::size_t most_groups = 20; // named in the line that lists the groups in conflict

// Place k of the trimmed table, in characters and at its top left pixel.
std::string place(std::uint32_t k, std::uint32_t width) {
    // In a table 20 places wide, k = 45 gives (5, 2) at pixel (80, 32), as a place is 16 pixels
    // each way.
    return pair_text(k % width, k / width) + " at pixel " +
           pair_text(std::size_t{k % width} * 16, std::size_t{k / width} * 16);
}

void more(std::vector<std::string>& errors, std::size_t count, const char* what) {
    // Callers write the first most_lines faults themselves and pass the full count: 12 faults give
    // five lines and "and 7 more".
    if (count > most_lines) {
        errors.push_back("and " + std::to_string(count - most_lines) + " more " + what);
    }
}

// Blue, green and red of pixel i, whatever the picture's depth.
const std::uint8_t* colour_of(const PictureIn& picture, std::size_t i) {
    // Palette entries are four bytes apart and direct pixels three; callers read only the first
    // three bytes. The pointer leads into `picture` and is good only as long as that is.
    return picture.indexed() ? picture.palette.data() + 4 * std::size_t{picture.pixels[i]}
                             : picture.pixels.data() + 3 * i;
}

// The squared distance is enough, since results are only compared with each other: colours 10
// apart in blue and 5 in red give 125.
std::uint32_t distance(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint32_t sum = 0;
    for (int i = 0; i < 3; ++i) {
        const int d = int{a[i]} - int{b[i]};
        sum += static_cast<std::uint32_t>(d * d);
    }
    return sum;
}

// Each pixel's palette index, by the order of precedence title_from_picture
// states; `rule` receives which one held, `nearest` the pixels that took the
// nearest colour.
bool picture_indices(const PictureIn& picture, std::span<const std::uint8_t> palette,
                     std::uint32_t colours, std::span<const std::uint8_t> before, bool take_nearest,
                     std::vector<std::uint8_t>& indices, TitleColours& rule, std::size_t& nearest,
                     std::vector<std::string>& errors) {
    const std::size_t count = std::size_t{picture.width} * picture.height;
    indices.assign(count, 0);
    const auto same = [&](std::uint32_t c, const std::uint8_t* bgr) {
        // The fourth byte of a palette entry is not a colour and is left out of the comparison.
        return std::memcmp(palette.data() + 4 * std::size_t{c}, bgr, 3) == 0;
    };
    // (a) By colour, the original pixel's index first.
    std::vector<std::size_t> strangers;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* bgr = colour_of(picture, i);
        // A palette may hold one colour twice. If entries 3 and 9 are alike, an untouched pixel of
        // index 9 stays 9 and its bytes do not change, while a pixel newly drawn in that colour
        // takes the lowest match, 3.
        std::uint32_t c = before[i];
        if (c >= colours || !same(c, bgr)) {
            c = 0;
            while (c < colours && !same(c, bgr)) {
                ++c;
            }
        }
        if (c == colours) {
            // Its index stays 0 for now; one of the rules below replaces it, or the picture is
            // refused.
            strangers.push_back(i);
            continue;
        }
        indices[i] = static_cast<std::uint8_t>(c);
    }
    nearest = 0;
    if (strangers.empty()) {
        rule = TitleColours::by_colour;
        return true;
    }
    // (b) An indexed picture of the title's depth gives the palette.
    if (picture.indexed() && picture.palette_entries == colours) {
        // One foreign colour moves the whole picture to this rule. Pixels that did match by colour
        // take their own index too, because the title's palette is about to be replaced by the
        // picture's and the indices found above refer to the old one.
        std::copy(picture.pixels.begin(),
                  picture.pixels.begin() + static_cast<std::ptrdiff_t>(count), indices.begin());
        rule = TitleColours::by_index;
        return true;
    }
    // (c) The nearest colour, when asked for.
    if (take_nearest) {
        // Only the strangers are changed here; pixels with an exact match keep it.
        for (const std::size_t i : strangers) {
            const std::uint8_t* bgr = colour_of(picture, i);
            std::uint32_t best = 0;
            for (std::uint32_t c = 1; c < colours; ++c) {
                // Strictly less, so that of two equally near colours the lower index wins.
                if (distance(palette.data() + 4 * std::size_t{c}, bgr) <
                    distance(palette.data() + 4 * std::size_t{best}, bgr)) {
                    best = c;
                }
            }
            indices[i] = static_cast<std::uint8_t>(best);
        }
        nearest = strangers.size();
        rule = TitleColours::nearest;
        return true;
    }
    for (std::size_t n = 0; n < strangers.size() && n < most_lines; ++n) {
        const std::size_t i = strangers[n];
        const std::string at = pair_text(i % picture.width, i / picture.width);
        const std::string index =
            picture.indexed() ? " has colour index " + std::to_string(picture.pixels[i]) + ", "
                              : " is ";
        errors.push_back("pixel " + at + index + hex_colour(colour_of(picture, i)) +
                         ", which is no colour of the title's palette");
    }
    more(errors, strangers.size(), "pixels of other colours");
    // Reached only when the entry count differs from the title's, which is why an indexed picture
    // was not taken by index.
    if (picture.indexed()) {
        errors.push_back("the picture's palette of " + std::to_string(picture.palette_entries) +
                         " entries cannot be taken as the title's " + std::to_string(colours) +
                         " colours (a palette of exactly " + std::to_string(colours) +
                         " entries is taken by index)");
    }
    errors.push_back("draw in the title's own colours (without anti-aliasing), remap the picture "
                     "to the title's palette (TITLE.gpl), or give --nearest to take the nearest "
                     "palette colour for each of these " +
                     std::to_string(strangers.size()) + " pixels");
    return false;
}

// The picture's pixels as the tile decoder lays them out: rows of packed
// indices, two to a byte at 4 bits (the left one high).
std::vector<std::uint8_t> packed(std::span<const std::uint8_t> indices, std::uint16_t bpp) {
    if (bpp == 8) {
        return {indices.begin(), indices.end()};
    }
    std::vector<std::uint8_t> out(indices.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Indices 3 and 10 become the byte 0x3A. The picture's width is a multiple of 16, so the
        // indices come in whole pairs and no row starts in the middle of a byte.
        out[i] = static_cast<std::uint8_t>(static_cast<unsigned>(indices[2 * i] << 4) |
                                           (indices[2 * i + 1] & 15u));
    }
    return out;
}

// "group 3 (#FF8000)": a group of places as the places picture tints it.
std::string group_text(std::uint32_t group) {
    const Tint tint = group_tint(group);
    // hex_colour takes blue first, so the tint is put in that order.
    const std::uint8_t bgr[3] = {tint.blue, tint.green, tint.red};
    return "group " + std::to_string(group) + " (" + hex_colour(bgr) + ")";
}

} // namespace

// Appended piece by piece: g++ 12 at -O3 warns falsely on "(" + a
// temporary string.
std::string pair_text(std::size_t x, std::size_t y) {
    std::string s(1, '(');
    s += std::to_string(x);
    s += ", ";
    s += std::to_string(y);
    s += ')';
    return s;
}

std::string hex_colour(const std::uint8_t* bgr) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s = "#";
    // Walks the three bytes backwards, as they are stored blue first: 00 80 FF is written #FF8000.
    for (int i = 2; i >= 0; --i) {
        s += digits[bgr[i] >> 4];
        s += digits[bgr[i] & 15];
    }
    return s;
}

// Checks the sizes, decodes the original title, turns the picture into palette indices, writes
// colours and cell rows into `rebuilt`, and last counts what changed. `rebuilt` must come in as a
// copy of `original`, because bytes that are not written here are later compared as if they were.
// On an error it may be partly written and is not to be used.
std::int32_t title_from_picture(const PictureIn& picture, const TitleLayout& layout,
                                std::span<const std::uint16_t> entries,
                                std::span<const std::uint8_t> original,
                                std::span<std::uint8_t> rebuilt, bool nearest, TitleChange& change,
                                CapturedPicture& expected, std::vector<std::string>& errors) {
    // The table may be longer than the title; only its first width * height entries are used.
    if (entries.size() < std::size_t{layout.width} * layout.height) {
        errors.push_back("the table is shorter than the title");
        return ERR_ARG;
    }
    const std::uint32_t width = layout.width * 16;
    const std::uint32_t height = layout.height * 16;
    if (picture.width != width || picture.height != height) {
        errors.push_back("is " + std::to_string(picture.width) + " x " +
                         std::to_string(picture.height) + " pixels, not " + std::to_string(width) +
                         " x " + std::to_string(height));
        return ERR_ARG;
    }
    if (layout.bpp != 4 && layout.bpp != 8) {
        errors.push_back("the title has " + std::to_string(layout.bpp) +
                         " bits per pixel; only 4 and 8 are put back");
        return ERR_ARG;
    }
    // Nothing past title_file_limit is handed to the decoder. layout.characters must not exceed
    // this length, or n - s below would wrap round to a huge size.
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::size_t>(original.size(), title_file_limit));
    const std::uint32_t s = layout.characters;
    const std::uint32_t places = layout.width * layout.height;
    // Eight pixels of bpp bits each take bpp bytes, so this one number is both the depth and the
    // bytes of a cell row.
    const std::uint32_t cell_row = layout.bpp;
    const std::uint32_t colours = 1u << layout.bpp;

    // The title as extracted: its palette and pixels.
    std::vector<std::uint8_t> palette(4 * title_colours);
    static_cast<void>(
        dec_ss_palette(original.data() + layout.colours, palette.data(), title_colours));
    std::vector<std::uint16_t> table(entries.begin(), entries.begin() + places);
    // A place is four cells of eight rows, 32 cell rows: at 4 bits 128 bytes for its 256 pixels.
    std::vector<std::uint8_t> shown(std::size_t{places} * 32 * cell_row);
    if (const std::int32_t status =
            dec_ss_tile(original.data() + s, shown.data(), table.data(), title_tile_limit,
                        layout.width, layout.height, layout.bpp, n - s);
        status != 0) {
        errors.push_back("the title of the disc file cannot be drawn again");
        return status == ERR_MEMORY ? ERR_MEMORY : ERR_ARG;
    }
    std::vector<std::uint8_t> before(std::size_t{width} * height);
    // Spread to one index a byte, so that both depths are compared alike: at 4 bits 0x3A gives 3
    // for the even pixel and 10 for the odd one.
    for (std::size_t i = 0; i < before.size(); ++i) {
        before[i] = layout.bpp == 8
                        ? shown[i]
                        : static_cast<std::uint8_t>((shown[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 15u);
    }
    change = TitleChange{};
    std::vector<std::uint8_t> indices;
    if (!picture_indices(picture, palette, colours, before, nearest, indices, change.rule,
                         change.nearest, errors)) {
        return ERR_ARG;
    }

    // The colour words: by index, those of the picture's palette (bit 15
    // kept); else they stay.
    expected = CapturedPicture{"TITLE.BMP", width, height, layout.bpp, {}, {}};
    // Starts as the title's own palette, which is what extraction will show unless the colours are
    // taken by index.
    expected.palette.assign(palette.begin(),
                            palette.begin() + 4 * static_cast<std::ptrdiff_t>(colours));
    // The rule is part of the loop condition: for the two other rules no colour word is touched.
    for (std::uint32_t c = 0; change.rule == TitleColours::by_index && c < colours; ++c) {
        const std::size_t at = layout.colours + 2 * std::size_t{c};
        // Words are stored high byte first. Only the original's high byte is passed on, which is
        // enough to carry bit 15.
        const std::uint16_t word =
            encode_colour_word(picture.palette.data() + 4 * std::size_t{c},
                               static_cast<std::uint16_t>(original[at] << 8));
        rebuilt[at] = static_cast<std::uint8_t>(word >> 8);
        rebuilt[at + 1] = static_cast<std::uint8_t>(word);
        // The expected colour is decoded from the new word instead of copied from the picture: 16
        // bits cannot hold three full bytes, and the self-check compares with what extraction
        // reads back.
        static_cast<void>(dec_ss_color(word, expected.palette.data() + 4 * std::size_t{c}));
    }

    // Each place's cell rows back where its entry names them. A byte that
    // two places both write (places of one group) must get one value from
    // both.
    PlaceSharing sharing;
    // sharing.first gives for each character byte the first place that names it, counted from 1,
    // and sharing.group the group of each place. The loop below must go through the places in
    // rising order, so that the first place has written a byte before later ones are compared with
    // it.
    if (const std::int32_t status = share_places(entries, layout.width, layout.height, layout.bpp,
                                                 title_tile_limit, n - s, sharing);
        status != 0) {
        errors.push_back("the title of the disc file cannot be drawn again");
        return status == ERR_MEMORY ? ERR_MEMORY : ERR_ARG;
    }
    expected.pixels = packed(indices, layout.bpp);
    const std::vector<std::uint8_t>& pixels = expected.pixels;
    // Two cells across for each place: 20 places at 4 bits make 160 bytes, which is 320 pixels.
    const std::size_t picture_row = std::size_t{2} * layout.width * cell_row;
    std::size_t conflicts = 0;
    std::size_t outside = 0;
    std::set<std::uint32_t> clashing; // groups with places in conflict
    std::size_t markers = 0; // places that would draw into the zero bytes extraction looks for
    std::vector<std::uint8_t> row(cell_row);
    for (std::uint32_t k = 0; k < places; ++k) {
        const std::uint32_t r = k / layout.width;
        const std::uint32_t c = k % layout.width;
        bool marker = false;
        std::uint32_t clash = 0;
        for (std::uint32_t j = 0; j < 32; ++j) {
            // j runs through the cells top left, top right, bottom left, bottom right, eight rows
            // each. For j = 27 that is row 3 of the bottom right cell: y is 11 below the place's
            // top and the column is its second.
            const std::size_t y = std::size_t{r} * 16 + (j & 7u) + 8 * ((j >> 4) & 1u);
            const std::size_t column = 2 * std::size_t{c} + ((j >> 3) & 1u);
            const std::uint8_t* from = pixels.data() + y * picture_row + column * cell_row;
            const CellRowSource target =
                cell_row_source(entries[k], j, layout.bpp, title_tile_limit);
            // The picture shows the row mirrored, so it is turned back before it is stored or
            // compared; otherwise a mirrored and a plain use of one character would seem to
            // differ.
            if (target.flipped) {
                static_cast<void>(flip_cell_row(from, row.data(), layout.bpp));
            } else {
                std::memcpy(row.data(), from, cell_row);
            }
            for (std::uint32_t b = 0; b < cell_row; ++b) {
                const std::size_t at = target.offset + b;
                std::uint8_t& byte = rebuilt[s + at];
                // Tested for later places of a group as well as the first, so each place that
                // would draw there is reported.
                marker = marker || (at < title_zero_run && row[b] != 0);
                if (sharing.first[at] == k + 1) {
                    // Past the character area a byte may be named as long as its value stays; a
                    // new value is counted and not written. The count is of bytes, not places.
                    if (byte != row[b] && at >= title_character_area) {
                        if (++outside <= most_lines) {
                            errors.push_back("character place " + place(k, layout.width) +
                                             " names bytes past the character area (offset " +
                                             std::to_string(s + at) + "), which are not rewritten");
                        }
                        continue;
                    }
                    byte = row[b];
                } else if (byte != row[b] && clash == 0) {
                    // The first place that names the byte has written it.
                    clash = sharing.first[at];
                    // `clash` is set at a place's first differing byte and blocks further ones, so
                    // a place counts as one conflict however many of its bytes differ. Zero can
                    // stand for none because places are numbered from 1 here.
                    clashing.insert(sharing.group[k]);
                    if (++conflicts <= most_lines) {
                        errors.push_back("character places " + place(clash - 1, layout.width) +
                                         " and " + place(k, layout.width) +
                                         " name the same character bytes (offset " +
                                         std::to_string(s + at) +
                                         ") but show them differently; draw both uses alike (" +
                                         group_text(sharing.group[k]) + ")");
                    }
                }
            }
        }
        // Raised once for a place, after all its bytes, so this counts places.
        if (marker && ++markers <= most_lines) {
            errors.push_back("character place " + place(k, layout.width) +
                             " would draw into the first " + std::to_string(title_zero_run) +
                             " bytes of the characters (offset " + std::to_string(s) +
                             "), which must stay zero: extraction finds the characters by them; "
                             "leave its pixels there in palette colour 0 (" +
                             hex_colour(palette.data()) + ")");
        }
    }
    more(errors, conflicts, "places in conflict");
    if (!clashing.empty()) {
        std::string groups;
        std::size_t listed = 0;
        // The set holds each group once and in rising order. With 23 groups the first 20 are
        // named, followed by "and 3 more".
        for (const std::uint32_t g : clashing) {
            if (++listed > most_groups) {
                groups += " and " + std::to_string(clashing.size() - most_groups) + " more";
                break;
            }
            groups += (listed == 1 ? "" : ", ") + group_text(g);
        }
        errors.push_back("the places in conflict are in " + groups +
                         " of TITLE_places.png (extract with --title-aids to see them): every "
                         "place of a group shows the same character bytes");
    }
    more(errors, outside, "bytes past the character area");
    more(errors, markers, "places on the zero bytes");
    // Refused only now, so that one attempt reports conflicts, bytes past the area and zero bytes
    // together.
    if (conflicts != 0 || outside != 0 || markers != 0) {
        return ERR_ARG;
    }
    // A place changes when a byte it names does: places of one group change
    // together, and a place whose bytes stay is no change however it is
    // compared.
    for (std::uint32_t k = 0; k < places; ++k) {
        bool changed = false;
        for (std::uint32_t j = 0; j < 32 && !changed; ++j) {
            // Only the offset matters here: a mirrored row is changed exactly when its stored
            // bytes are, so the flip is ignored.
            const std::size_t at =
                s + cell_row_source(entries[k], j, layout.bpp, title_tile_limit).offset;
            changed = std::memcmp(original.data() + at, rebuilt.data() + at, cell_row) != 0;
        }
        change.places += changed ? 1 : 0;
    }
    for (std::uint32_t c = 0; c < colours; ++c) {
        // The comparison adds 1 for a word that differs in either byte. A palette taken by index
        // that encodes to the same words counts as no change.
        change.colours += std::memcmp(original.data() + layout.colours + 2 * std::size_t{c},
                                      rebuilt.data() + layout.colours + 2 * std::size_t{c}, 2) != 0;
    }
    // Covers the whole file, colour words and characters alike, and counts a shared byte once,
    // however many places show it.
    for (std::size_t i = 0; i < original.size(); ++i) {
        change.bytes += original[i] != rebuilt[i] ? 1u : 0u;
    }
    return 0;
}

} // namespace veltharion
