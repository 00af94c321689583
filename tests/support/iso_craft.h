// Hand-made ISO 9660 images of 2,048-byte sectors, for tests and fuzz seeds
// that need a damage xorriso never writes: a system area of zeros, the
// primary volume descriptor at block 16, optionally a Joliet supplementary
// descriptor, the terminator, then the root directory's blocks as given.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion::test::iso {

using Bytes = std::string;

inline void put733(Bytes& b, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<char>(value >> (8 * i));
        b[at + 7 - i] = static_cast<char>(value >> (8 * i));
    }
}

// A directory record; its length is 33 + the name + the padding byte, plus
// `system_use`. `length`, when given, is written in place of the true one.
inline Bytes record(std::string_view name, std::uint32_t extent, std::uint32_t size,
                    bool directory = false, std::string_view system_use = {},
                    std::optional<std::uint8_t> length = std::nullopt) {
    Bytes r(33, '\0');
    r += name;
    if (name.size() % 2 == 0) {
        r += '\0';
    }
    r += system_use;
    r[0] = static_cast<char>(length ? *length : static_cast<std::uint8_t>(r.size()));
    put733(r, 2, extent);
    put733(r, 10, size);
    r[25] = directory ? 2 : 0;
    r[28] = 1; // volume sequence number
    r[32] = static_cast<char>(name.size());
    return r;
}

// A SUSP entry: signature, length, version 1, then the data.
inline Bytes susp(std::string_view signature, std::string_view data) {
    Bytes e(signature);
    e += static_cast<char>(4 + data.size());
    e += '\1';
    e += data;
    return e;
}

inline Bytes sp_entry() {
    return susp("SP", std::string("\xBE\xEF\0", 3));
}

inline Bytes nm_entry(std::string_view name, std::uint8_t flags = 0) {
    return susp("NM", std::string(1, static_cast<char>(flags)) + std::string(name));
}

inline Bytes ce_entry(std::uint32_t block, std::uint32_t offset, std::uint32_t length) {
    Bytes data(24, '\0');
    put733(data, 0, block);
    put733(data, 8, offset);
    put733(data, 16, length);
    return susp("CE", data);
}

// Big-endian UCS-2 of `units`.
inline Bytes ucs2(std::initializer_list<std::uint16_t> units) {
    Bytes out;
    for (const std::uint16_t u : units) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    }
    return out;
}

struct Image {
    std::vector<Bytes> root;               // the root directory's blocks, each up to 2,048 bytes
    std::optional<std::uint32_t> declared; // the root size in the descriptor, else its blocks
    std::vector<Bytes> joliet_root;        // with a Joliet descriptor when not empty
    std::vector<Bytes> extra;              // blocks after the directories (file data, CE areas)
};

// Where build() puts the root directory, and the first extra block.
inline std::uint32_t root_extent(const Image& image) {
    return image.joliet_root.empty() ? 18 : 19;
}
inline std::uint32_t extra_extent(const Image& image) {
    return root_extent(image) +
           static_cast<std::uint32_t>(image.root.size() + image.joliet_root.size());
}

inline Bytes descriptor(std::uint8_t type, std::uint32_t root_extent, std::uint32_t root_size) {
    Bytes d(2048, '\0');
    d[0] = static_cast<char>(type);
    d.replace(1, 5, "CD001");
    d[6] = 1;
    d[128] = 0;
    d[129] = 8; // 2,048-byte logical blocks, both-endian
    d[130] = 8;
    d[131] = 0;
    if (type == 2) {
        d.replace(88, 3, "%/E");
    }
    d.replace(156, 34, record(std::string_view("\0", 1), root_extent, root_size, true));
    return d;
}

// The image's bytes; blocks are laid out: 16 (primary), [17 Joliet], then
// the terminator, the root, the Joliet root, the extra blocks.
inline Bytes build(const Image& image) {
    const bool joliet = !image.joliet_root.empty();
    const std::uint32_t root = root_extent(image);
    const auto count = [](const std::vector<Bytes>& blocks) {
        return static_cast<std::uint32_t>(blocks.size());
    };
    const std::uint32_t joliet_at = root + count(image.root);
    Bytes out(16 * 2048, '\0');
    out += descriptor(1, root, image.declared ? *image.declared : count(image.root) * 2048);
    if (joliet) {
        out += descriptor(2, joliet_at, count(image.joliet_root) * 2048);
    }
    Bytes end(2048, '\0');
    end[0] = static_cast<char>(0xFF);
    end.replace(1, 5, "CD001");
    end[6] = 1;
    out += end;
    for (const std::vector<Bytes>* blocks : {&image.root, &image.joliet_root, &image.extra}) {
        for (Bytes block : *blocks) {
            block.resize(2048, '\0');
            out += block;
        }
    }
    return out;
}

// The "." and ".." records of a root at `extent`, with `dot_use` as the
// system use of "." (the SUSP marker for Rock Ridge).
inline Bytes dots(std::uint32_t extent, std::string_view dot_use = {}) {
    return record(std::string_view("\0", 1), extent, 2048, true, dot_use) +
           record(std::string_view("\1", 1), extent, 2048, true);
}

} // namespace veltharion::test::iso
