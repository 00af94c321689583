// The sample disc for the rebuild's unit tests: its files in memory as a disc
// source, its pictures as the runs give them (written as BMP files to edit),
// and ISO images of its files laid out as a test needs them.
#pragma once

#include "iso_craft.h"
#include "picture_sink.h"
#include "rebuild.h"
#include "rebuild_check.h"
#include "sample_disc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace veltharion::test {

using Files = std::map<std::string, std::vector<std::uint8_t>>;

inline const Files& sample_files() {
    static const Files files = sample_disc::build(sample_disc::standard_disc()).files;
    return files;
}

// Disc files held in memory, found by their plain names.
class MemoryDisc final : public DiscSource {
  public:
    explicit MemoryDisc(Files files) : files_(std::move(files)) {}
    DiscRead read(std::string_view name, std::uint8_t* dst, std::uint32_t size,
                  std::uint64_t offset) override {
        const auto at = files_.find(std::string(name));
        if (at == files_.end()) {
            return {DiscStatus::not_found, 0};
        }
        const std::vector<std::uint8_t>& bytes = at->second;
        if (offset >= bytes.size()) {
            return {DiscStatus::ok, 0};
        }
        const auto n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(size, bytes.size() - offset));
        std::memcpy(dst, bytes.data() + offset, n);
        return {DiscStatus::ok, n};
    }
    [[nodiscard]] std::string describe(std::string_view name) const override {
        return "memory (" + std::string(name) + ")";
    }
    Files& files() { return files_; }

  private:
    Files files_;
};

// The pictures the runs give for `disc`, by name.
inline std::map<std::string, CapturedPicture> pictures_of(DiscSource& disc) {
    std::string failure;
    std::map<std::string, CapturedPicture> out;
    for (CapturedPicture& p : run_pictures(disc, failure).pictures) {
        const std::string name = p.name;
        out.emplace(name, std::move(p));
    }
    return out;
}

// `picture` as a BMP file at `path`.
inline void write_bmp(const CapturedPicture& picture, const std::filesystem::path& path) {
    const Picture p{
        picture.name,          picture.palette.empty() ? nullptr : picture.palette.data(),
        picture.pixels.data(), picture.width,
        picture.height,        picture.bpp};
    ASSERT_EQ(write_picture(PictureFormat::bmp, p, path.string(), false, nullptr), 0) << path;
}

// Paints a block of a 24-bit picture (x, y from the top left) in one colour.
inline void paint(CapturedPicture& picture, std::uint32_t x0, std::uint32_t y0, std::uint32_t w,
                  std::uint32_t h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    const std::size_t stride = (std::size_t{picture.width} * 3 + 3) / 4 * 4;
    for (std::uint32_t y = y0; y < y0 + h; ++y) {
        for (std::uint32_t x = x0; x < x0 + w; ++x) {
            std::uint8_t* p = picture.pixels.data() + y * stride + 3 * std::size_t{x};
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
}

// An ISO image of `files`, each at its own extent in name order, unless
// `extent_of` names another file whose extent it shares; the files named in
// `split` are recorded as two extents, the second first on the disc.
inline std::string iso_of(const Files& files,
                          const std::map<std::string, std::string>& extent_of = {},
                          const std::vector<std::string>& split = {}) {
    iso::Image image;
    std::string records = iso::dots(18);
    std::map<std::string, std::uint32_t> extents;
    const std::uint32_t first = 19; // root at 18, one block
    std::uint32_t next = first;
    std::map<std::string, std::uint32_t> second; // of a split file
    const auto put = [&](const std::string& data) {
        const std::uint32_t at = next;
        for (std::size_t i = 0; i < data.size(); i += 2048) {
            image.extra.push_back(data.substr(i, 2048));
        }
        next += static_cast<std::uint32_t>((data.size() + 2047) / 2048);
        return at;
    };
    constexpr std::uint32_t first_part = 16 * 2048;
    for (const auto& [name, bytes] : files) {
        const std::string data(bytes.begin(), bytes.end());
        if (extent_of.contains(name)) {
            continue;
        }
        if (std::find(split.begin(), split.end(), name) != split.end()) {
            second[name] = put(data.substr(first_part));
            extents[name] = put(data.substr(0, first_part));
        } else {
            extents[name] = put(data);
        }
    }
    for (const auto& [name, bytes] : files) {
        const auto shared = extent_of.find(name);
        const std::uint32_t extent = extents.at(shared == extent_of.end() ? name : shared->second);
        const auto size = static_cast<std::uint32_t>(bytes.size());
        if (second.contains(name)) {
            std::string leading = iso::record(name + ";1", extent, first_part);
            leading[25] = static_cast<char>(leading[25] | 0x80); // another record follows
            records += leading + iso::record(name + ";1", second.at(name), size - first_part);
        } else {
            records += iso::record(name + ";1", extent, size);
        }
    }
    image.root.push_back(records);
    return iso::build(image);
}

} // namespace veltharion::test
