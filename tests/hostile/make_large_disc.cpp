// Writes the largest legal disc: hostile_large_disc FOLDER.
//
// Every staff-roll .DAT file is exactly its run's 500,000-byte buffer, with
// screens and streams of other sizes to the last byte; every .PRG file is
// longer than the buffer (the part past it is cut off); TITLE.PRG is longer
// than its 400,000-byte buffer and holds the largest picture the title run
// allows, 41 x 30 characters at 8 bits per pixel, whose tile scratch is
// 314,880 bytes. For measuring a whole run's peak memory
// (scripts/hostile-memory.sh).
#include "prs_encode.h"
#include "sample_disc.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace sd = veltharion::sample_disc;
using sd::Bytes;
using veltharion::prs_tools::prs_compress;

constexpr std::size_t staff_buffer = 500'000;
constexpr std::size_t title_buffer = 400'000;

void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Streams of other sizes that fill `out` to exactly `size` bytes.
void fill_exactly(Bytes& out, std::size_t size, std::uint32_t seed) {
    while (size - out.size() > 80'000) {
        append(out, prs_compress(sd::noise(60'000, seed++)));
    }
    // One stream that leaves 6 to a few dozen bytes...
    const std::size_t left = size - out.size();
    for (std::size_t n = left * 8 / 10;; --n) {
        const Bytes s = prs_compress(sd::noise(static_cast<std::uint32_t>(n), seed));
        if (s.size() + 6 <= left) {
            append(out, s);
            break;
        }
    }
    // ...then streams of 4 bytes (a literal) and 3 (the end marker alone).
    while ((size - out.size()) % 3 != 0) {
        append(out, {0x05, 0x41, 0x00, 0x00});
    }
    while (out.size() < size) {
        append(out, {0x02, 0x00, 0x00});
    }
}

const sd::Scene scenes[] = {sd::Scene::gradient, sd::Scene::shapes, sd::Scene::bars,
                            sd::Scene::checker, sd::Scene::rings};

Bytes dat_file(char letter) {
    std::vector<sd::Piece> body;
    for (int i = 0; i < 4; ++i) {
        body.push_back(sd::screen(scenes[(letter + i) % 5],
                                  std::string("STAFF") + letter + "_D" + std::to_string(i + 1)));
    }
    Bytes file = sd::build_file(sd::dat_file(3, std::move(body)), nullptr);
    fill_exactly(file, staff_buffer, static_cast<std::uint32_t>(letter) * 100);
    return file;
}

Bytes prg_file(char letter) {
    std::vector<sd::Piece> body;
    for (int i = 0; i < 4; ++i) {
        body.push_back(sd::screen(scenes[(letter + i + 2) % 5],
                                  std::string("STAFF") + letter + "_R" + std::to_string(i + 1)));
        body.push_back(sd::raw(sd::gap(3)));
    }
    Bytes file = sd::build_file(sd::prg_file(0x400, std::move(body)), nullptr);
    fill_exactly(file, staff_buffer + 20'000, static_cast<std::uint32_t>(letter) * 100 + 50);
    return file;
}

Bytes title_file() {
    Bytes file = sd::build_file(sd::title_file(sd::title_block(8, 41, 30)), nullptr);
    if (file.size() > title_buffer) {
        throw std::logic_error("the title's tables lie past its buffer");
    }
    append(file,
           sd::program_bytes(static_cast<std::uint32_t>(title_buffer + 10'000 - file.size()), 99));
    return file;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hostile_large_disc FOLDER\n");
        return 2;
    }
    try {
        sd::BuiltDisc disc;
        for (char letter = 'A'; letter <= 'E'; ++letter) {
            disc.files[std::string("STAFF") + letter + ".DAT"] = dat_file(letter);
            disc.files[std::string("STAFF") + letter + ".PRG"] = prg_file(letter);
        }
        disc.files["TITLE.PRG"] = title_file();
        sd::write_files(disc, argv[1]);
        for (const auto& [name, bytes] : disc.files) {
            std::printf("%-12s %7zu bytes\n", name.c_str(), bytes.size());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hostile_large_disc: %s\n", e.what());
        return 1;
    }
    return 0;
}
