// Disc files from pieces, and the standard sample disc.
#include "prs_encode.h"
#include "sample_disc.h"

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <tuple>

namespace veltharion::sample_disc {

namespace {

using prs_tools::prs_compress;

// Screens are compressed once per process: the same picture appears on many
// of the test discs.
const Bytes& compressed_screen(const Screen& s) {
    static std::map<std::pair<Scene, std::string>, Bytes> cache;
    const auto key = std::make_pair(s.scene, s.name);
    auto it = cache.find(key);
    if (it == cache.end()) {
        it = cache.emplace(key, prs_compress(screen_words(s))).first;
    }
    return it->second;
}

void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

std::uint32_t next_random(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// A stream of another decoded size whose compressed length is `residue`
// modulo 4.
Bytes stream_of_length_mod4(std::uint32_t residue) {
    for (std::uint32_t size = 700; size < 800; ++size) {
        Bytes s = prs_compress(noise(size, size));
        if (s.size() % 4 == residue % 4) {
            return s;
        }
    }
    throw std::runtime_error("no filler stream of the wanted length");
}

} // namespace

Piece raw(Bytes data) {
    Piece p;
    p.kind = Piece::Kind::raw;
    p.data = std::move(data);
    return p;
}

Piece stream(Bytes contents) {
    Piece p;
    p.kind = Piece::Kind::stream;
    p.data = std::move(contents);
    return p;
}

Piece screen(Scene scene, std::string name) {
    Piece p;
    p.kind = Piece::Kind::screen;
    p.screen = Screen{scene, std::move(name)};
    return p;
}

Piece align(std::uint8_t fill) {
    Piece p;
    p.kind = Piece::Kind::align;
    p.data = {fill};
    return p;
}

Piece fit(std::uint32_t residue) {
    Piece p;
    p.kind = Piece::Kind::fit;
    p.residue = residue;
    return p;
}

Piece expect(std::string name, Bitmap bitmap) {
    Piece p;
    p.kind = Piece::Kind::expect;
    p.name = std::move(name);
    p.bitmap = std::move(bitmap);
    return p;
}

Bytes pattern(std::uint32_t size, std::uint32_t seed) {
    Bytes out(size);
    for (std::uint32_t i = 0; i < size; ++i) {
        // A slow ramp with a little texture: compresses, but not to nothing.
        out[i] = static_cast<std::uint8_t>((i / 7 + seed * 13 + ((i * seed) % 5)) & 0xFF);
    }
    return out;
}

Bytes noise(std::uint32_t size, std::uint32_t seed) {
    Bytes out(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(next_random(state));
    }
    return out;
}

Bytes gap(std::uint32_t blocks) {
    // A zero byte starts a short copy that reaches before the stream: no
    // stream begins there. The rest of each block is plain text.
    static constexpr char text[] = "other data between the streams";
    static_assert(sizeof text == 31);
    Bytes out(32u * blocks);
    for (std::uint32_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(i % 32 == 0 ? 0 : text[i % 32 - 1]);
    }
    return out;
}

Bytes program_bytes(std::uint32_t size, std::uint32_t seed) {
    Bytes out(size);
    std::uint32_t state = seed * 747796405u + 7;
    for (auto& b : out) {
        // No zero bytes: no run of zeros can begin in program bytes.
        b = static_cast<std::uint8_t>(1 + next_random(state) % 255);
    }
    return out;
}

Bytes marker_block() {
    static constexpr char block[] = "mode    staff roll program - sample disc header - "
                                    "scenes follow after eighty bytes.";
    static_assert(sizeof block >= 80);
    return Bytes(block, block + 80);
}

std::vector<Piece> leading_only(std::uint32_t count) {
    std::vector<Piece> pieces;
    for (std::uint32_t i = 0; i < count; ++i) {
        pieces.push_back(stream(pattern(24 + i % 40, i + 1)));
    }
    return pieces;
}

std::vector<Piece> dat_file(std::uint32_t leading, std::vector<Piece> body) {
    if (leading == 0) {
        throw std::invalid_argument("a .DAT file with pictures has leading streams");
    }
    std::vector<Bytes> streams;
    std::vector<std::uint32_t> offsets;
    std::uint32_t end = 0;
    for (std::uint32_t i = 0; i < leading; ++i) {
        offsets.push_back(end);
        streams.push_back(prs_compress(pattern(24 + i % 40, i + 1)));
        end += static_cast<std::uint32_t>(streams.back().size());
    }
    // With no words to follow (a multiple of 256 streams) the filler is what
    // ends the counting pass, so it must not be empty.
    for (std::uint32_t extra = 1; leading % 256 == 0 && end % 4 == 0; ++extra) {
        end -= static_cast<std::uint32_t>(streams.back().size());
        streams.back() = prs_compress(pattern(24 + (leading - 1) % 40 + extra, leading));
        end += static_cast<std::uint32_t>(streams.back().size());
    }
    Bytes head;
    for (const Bytes& s : streams) {
        append(head, s);
    }
    while (head.size() % 4 != 0) {
        head.push_back(0);
    }
    // The words: big-endian offsets of the leading streams, which begin with
    // a zero byte in a file this small.
    for (std::uint32_t i = 0; i < leading % 256; ++i) {
        const std::uint32_t o = offsets[i];
        head.insert(head.end(),
                    {static_cast<std::uint8_t>(o >> 24), static_cast<std::uint8_t>(o >> 16),
                     static_cast<std::uint8_t>(o >> 8), static_cast<std::uint8_t>(o)});
    }
    std::vector<Piece> pieces{raw(std::move(head))};
    for (Piece& p : body) {
        pieces.push_back(std::move(p));
    }
    return pieces;
}

std::vector<Piece> prg_file(std::uint32_t marker_offset, std::vector<Piece> body) {
    if (marker_offset % 4 != 0) {
        throw std::invalid_argument("the marker lies at a multiple of 4");
    }
    std::vector<Piece> pieces{raw(program_bytes(marker_offset, marker_offset)),
                              raw(marker_block())};
    for (Piece& p : body) {
        pieces.push_back(std::move(p));
    }
    return pieces;
}

std::vector<Piece> title_file(const TitleArt& art) {
    // Other data before the characters, with a run of 256 zero bytes that
    // begins 2 bytes past a multiple of 4 and so is not the character start.
    Bytes other = program_bytes(0x3000, 11);
    std::fill(other.begin() + 0x1002, other.begin() + 0x1102, 0);
    std::vector<Piece> pieces{
        raw(std::move(other)),
        raw(character_area(art)),
        stream(pattern(512, 5)),
        stream(table_half(art.entries, 0)),
        fit(2),
        stream(table_half(art.entries, 1)),
        align(0xEE),
        raw(colour_table(art)),
        raw(program_bytes(0x1800, 12)),
    };
    const Bitmap bitmap = title_bitmap(art);
    if (!bitmap.file.empty()) {
        pieces.push_back(expect("TITLE.BMP", bitmap));
    }
    return pieces;
}

Bytes build_file(const std::vector<Piece>& pieces, std::map<std::string, Bitmap>* outputs) {
    // Pieces that do not depend on where they land, first.
    std::vector<Bytes> made(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        switch (p.kind) {
        case Piece::Kind::raw:
            made[i] = p.data;
            break;
        case Piece::Kind::stream:
            made[i] = prs_compress(p.data);
            break;
        case Piece::Kind::screen:
            made[i] = compressed_screen(p.screen);
            if (outputs != nullptr) {
                (*outputs)[p.screen.name + ".BMP"] = screen_bitmap(p.screen);
            }
            break;
        case Piece::Kind::expect:
            if (outputs != nullptr) {
                (*outputs)[p.name] = p.bitmap;
            }
            break;
        case Piece::Kind::align:
        case Piece::Kind::fit:
            break;
        }
    }
    Bytes out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (p.kind == Piece::Kind::align) {
            while (out.size() % 4 != 0) {
                out.push_back(p.data.at(0));
            }
        } else if (p.kind == Piece::Kind::fit) {
            if (i + 1 >= pieces.size()) {
                throw std::invalid_argument("a fit piece needs a piece after it");
            }
            const auto next = static_cast<std::uint32_t>(made[i + 1].size());
            const auto here = static_cast<std::uint32_t>(out.size());
            append(out, stream_of_length_mod4((p.residue + 8 - (here + next) % 4) % 4));
        } else {
            append(out, made[i]);
        }
    }
    return out;
}

BuiltDisc build(const Disc& disc) {
    BuiltDisc built;
    for (const auto& [name, pieces] : disc.files) {
        built.files[name] = build_file(pieces, &built.outputs);
    }
    return built;
}

namespace {

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace

void write_files(const BuiltDisc& disc, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : disc.files) {
        write_bytes(folder / name, bytes);
    }
}

void write_outputs(const BuiltDisc& disc, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const auto& [name, bitmap] : disc.outputs) {
        write_bytes(folder / name, bitmap.file);
    }
}

Disc standard_disc() {
    Disc d;
    // A: two screens with a stream of another size between them; on the
    // .PRG side, other bytes and another stream between two screens.
    d.files["STAFFA.DAT"] =
        dat_file(3, {screen(Scene::gradient, "STAFFA_D1"), stream(pattern(4096, 3)),
                     screen(Scene::shapes, "STAFFA_D2")});
    d.files["STAFFA.PRG"] =
        prg_file(0x400, {screen(Scene::bars, "STAFFA_R1"), raw(gap(2)), stream(pattern(300, 4)),
                         raw(gap(1)), screen(Scene::checker, "STAFFA_R2")});
    // B: one screen each; the .PRG screen after other bytes.
    d.files["STAFFB.DAT"] = dat_file(1, {screen(Scene::rings, "STAFFB_D1")});
    d.files["STAFFB.PRG"] = prg_file(0x200, {raw(gap(1)), screen(Scene::gradient, "STAFFB_R1")});
    // C: a .DAT of leading streams only gives nothing; the marker opens the
    // .PRG file and two screens follow back to back.
    d.files["STAFFC.DAT"] = leading_only(3);
    d.files["STAFFC.PRG"] =
        prg_file(0, {screen(Scene::shapes, "STAFFC_R1"), screen(Scene::rings, "STAFFC_R2")});
    // D: two streams of other sizes between the screens.
    d.files["STAFFD.DAT"] =
        dat_file(2, {screen(Scene::checker, "STAFFD_D1"), stream(pattern(1024, 6)),
                     stream(noise(777, 7)), screen(Scene::bars, "STAFFD_D2")});
    d.files["STAFFD.PRG"] =
        prg_file(0x100, {stream(pattern(64, 8)), raw(gap(3)), screen(Scene::rings, "STAFFD_R1")});
    // E: other bytes after the last screen of the .PRG file.
    d.files["STAFFE.DAT"] = dat_file(4, {screen(Scene::shapes, "STAFFE_D1")});
    d.files["STAFFE.PRG"] = prg_file(0x800, {screen(Scene::gradient, "STAFFE_R1"), raw(gap(1))});
    d.files["TITLE.PRG"] = title_file(title_logo());
    return d;
}

std::vector<std::string> standard_outputs() {
    return {"STAFFA_D1.BMP", "STAFFA_D2.BMP", "STAFFA_R1.BMP", "STAFFA_R2.BMP", "STAFFB_D1.BMP",
            "STAFFB_R1.BMP", "STAFFC_R1.BMP", "STAFFC_R2.BMP", "STAFFD_D1.BMP", "STAFFD_D2.BMP",
            "STAFFD_R1.BMP", "STAFFE_D1.BMP", "STAFFE_R1.BMP", "TITLE.BMP"};
}

} // namespace veltharion::sample_disc
