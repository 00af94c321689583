// Fuzz target for cue sheets: parse_cue_sheet on the input, then the input
// as a file opened with open_disc beside a small raw Mode 1 image,
// "image.bin", which a sheet may name in any case.
//
// Input: the sheet's text (anything; open_disc tells a sheet by content).
#include "disc.h"
#include "disc_image.h"
#include "disc_image_cue.h"
#include "disc_path.h"
#include "image_harness.h"
#include "iso_craft.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace {

namespace fs = std::filesystem;
namespace iso = veltharion::test::iso;
using veltharion::fuzz::require;

const std::string file_bytes = "the bytes of STAFFA.DAT";

// The image a sheet names: one file in a Mode 1 image of 2,352-byte sectors.
std::string raw_image() {
    iso::Image image;
    image.extra = {file_bytes};
    image.root = {std::string()}; // one block, so that the file's place is known
    image.root = {iso::dots(18) + iso::record("STAFFA.DAT;1", iso::extra_extent(image),
                                              static_cast<std::uint32_t>(file_bytes.size()))};
    const std::string plain = iso::build(image);
    std::string raw;
    for (std::size_t at = 0; at < plain.size(); at += 2048) {
        std::string sector(16, '\0');
        for (std::size_t i = 1; i < 11; ++i) {
            sector[i] = static_cast<char>(0xFF);
        }
        sector[15] = 1;
        raw += sector + plain.substr(at, 2048) + std::string(288, '\0');
    }
    return raw;
}

// Once per process: a temporary folder (removed at exit) holding image.bin.
const fs::path& folder() {
    static const fs::path made = [] {
        std::string pattern = (fs::temp_directory_path() / "veltharion-cue-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            veltharion::fuzz::finding("cannot make the working folder", pattern);
        }
        const std::string image = raw_image();
        std::ofstream(fs::path(pattern) / "image.bin", std::ios::binary)
            .write(image.data(), static_cast<std::streamsize>(image.size()));
        static char removed_at_exit[4096];
        std::snprintf(removed_at_exit, sizeof removed_at_exit, "%s", pattern.c_str());
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removed_at_exit, ignored);
        });
        return fs::path(pattern);
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    veltharion::CueSheet sheet;
    std::string why;
    const bool parsed = veltharion::parse_cue_sheet(text, sheet, why);
    require(parsed == why.empty(), "parse result and message disagree", why);
    if (parsed) {
        require(!sheet.file.empty(), "a sheet without its file");
        require(sheet.mode.rfind("MODE1/", 0) == 0 || sheet.mode.rfind("MODE2/", 0) == 0,
                "a data track of another mode", sheet.mode);
    }
    // Only names inside the folder: a sheet may name any file on the host.
    if (parsed && (sheet.file.find('/') != std::string::npos || sheet.file[0] == '.')) {
        return 0;
    }
    const fs::path sheet_path = folder() / "sheet.cue";
    std::ofstream(sheet_path, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    std::string error;
    std::string kind;
    const std::unique_ptr<veltharion::DiscSource> disc =
        veltharion::open_disc(sheet_path.string(), error, &kind);
    require((disc == nullptr) == !error.empty(), "a failure without a message, or one with");
    // A track that starts later (INDEX 01 past 00:00:00) moves the image's
    // first sector: whether and as what it opens then is the reader's call.
    const bool names_image = parsed && sheet.index_sectors == 0 &&
                             veltharion::equal_ignoring_ascii_case(sheet.file, "image.bin");
    if (names_image && size <= 64 * 1024 && veltharion::looks_like_cue_sheet(text) &&
        !veltharion::looks_like_toc_file(text)) {
        require(disc != nullptr, "the sheet names the image but it did not open", error);
        std::string got(64, '\0');
        const veltharion::DiscRead read =
            disc->read("STAFFA.DAT", reinterpret_cast<std::uint8_t*>(got.data()), 64, 0);
        require(read.status == veltharion::DiscStatus::ok &&
                    got.substr(0, read.count) == file_bytes,
                "the named image's file reads wrong");
        require(kind == "raw image (2,352-byte sectors, Mode 1) named by a cue sheet", "kind",
                kind);
    }
    return 0;
}
