// What the whole-run fuzz targets share: a private working folder for the
// bitmaps the runs write, the console sent to /dev/null, and the check that
// every file a run leaves behind is a finished bitmap under its own name.
//
// Built both as a libFuzzer target (clang) and with a plain replay main
// (any compiler, in CTest), so nothing here depends on libFuzzer.
#pragma once

#include "run_context.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace veltharion::fuzz {

[[noreturn]] inline void finding(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "fuzz finding: %s %s\n", what, detail.c_str());
    std::abort();
}

inline void require(bool ok, const char* what, const std::string& detail = {}) {
    if (!ok) {
        finding(what, detail);
    }
}

// Once per process: a fresh temporary folder (removed at exit) and stdout to
// /dev/null.
inline const std::filesystem::path& work_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "veltharion-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            finding("cannot make the working folder", pattern);
        }
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            finding("cannot silence stdout");
        }
        // Kept in plain storage: the handler runs after this static is gone.
        static char removed_at_exit[4096];
        std::snprintf(removed_at_exit, sizeof removed_at_exit, "%s", pattern.c_str());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removed_at_exit, ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// The runs' pictures go into the working folder through a sink of their
// own; the console and the done lines go to /dev/null.
struct Outputs {
    Outputs() : pictures(settings()) {}
    static OutputSettings settings() {
        OutputSettings s;
        s.folder = work_folder().string();
        s.quiet = true;
        return s;
    }
    FileSink pictures;
};

// The runs' context: `disc`, the working folder, the console (silenced).
inline RunContext context(DiscSource& disc) {
    static Outputs outputs;
    return RunContext{disc, outputs.pictures, console_messages(), no_observer()};
}

inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// The header of a finished bitmap agrees with the file's size and with the
// pictures the runs make: 352 x 224 at 24 bits for a staff-roll screen,
// multiples of 16 at 4 or 8 bits with their palette for the title.
inline void check_bitmap(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    std::FILE* in = std::fopen(file.c_str(), "rb");
    require(in != nullptr, "cannot open an output", name);
    std::uint8_t header[54] = {};
    const std::size_t got = std::fread(header, 1, sizeof header, in);
    std::fseek(in, 0, SEEK_END);
    const long size = std::ftell(in);
    std::fclose(in);
    require(got == sizeof header && header[0] == 'B' && header[1] == 'M', "not a bitmap", name);
    require(le32(header + 2) == static_cast<std::uint32_t>(size), "file size field is off", name);
    const std::uint32_t width = le32(header + 18);
    const std::uint32_t height = le32(header + 22);
    const std::uint32_t bpp = static_cast<std::uint32_t>(header[28] | header[29] << 8);
    if (name == "TITLE.BMP") {
        require((bpp == 4 || bpp == 8) && width % 16 == 0 && height % 16 == 0 && width != 0 &&
                    height != 0,
                "title bitmap of an unexpected shape", name);
        const std::uint32_t palette = (1u << bpp) * 4;
        require(static_cast<std::uint64_t>(size) ==
                    54ull + palette + std::uint64_t{width} * bpp / 8 * height,
                "title bitmap of the wrong length", name);
    } else {
        require(name.size() >= 13 && name.compare(0, 5, "STAFF") == 0, "unexpected output", name);
        require(width == 352 && height == 224 && bpp == 24 && size == 236'598,
                "staff-roll bitmap of the wrong shape", name);
    }
}

// After a run: every file left must be a finished bitmap (no temporary
// file, nothing cut short); then the folder is emptied for the next input.
inline void check_and_clear_outputs() {
    for (const auto& entry : std::filesystem::directory_iterator(work_folder())) {
        check_bitmap(entry.path());
    }
    for (const auto& entry : std::filesystem::directory_iterator(work_folder())) {
        std::filesystem::remove(entry.path());
    }
}

} // namespace veltharion::fuzz
