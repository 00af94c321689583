// make_raw_image: frames a 2,048-byte-sector ISO 9660 image as a raw image of
// 2,352-byte sectors (what a CD ripper writes) and a cue sheet naming it.
//
//   make_raw_image [--mode2] INPUT.iso OUTPUT.bin
//
// Writes OUTPUT.bin and, beside it, OUTPUT.cue. Each sector gets the 12-byte
// sync pattern, a header with the BCD address of LBA + 150 and the mode
// byte, and the 2,048 user bytes; --mode2 frames Mode 2 Form 1 (CD-ROM XA)
// with its 8-byte subheader instead of Mode 1. Each sector carries its EDC
// and ECC, as a real rip does.
#include "sector_ecc.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace {

constexpr std::size_t user_bytes = 2048;
constexpr std::size_t raw_bytes = 2352;
// Minutes are two BCD digits, so the address must stay below 100:00:00.
constexpr std::uint32_t max_address = 100u * 60u * 75u;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::uint8_t bcd(std::uint32_t value) {
    return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
}

// Builds sector `lba` of `count` around the user data already at its place.
void frame_sector(std::array<std::uint8_t, raw_bytes>& sector, std::uint32_t lba,
                  std::uint32_t count, bool mode2) {
    sector[0] = 0x00;
    std::memset(sector.data() + 1, 0xFF, 10);
    sector[11] = 0x00;
    const std::uint32_t address = lba + 150; // the 2-second lead-in before LBA 0
    sector[12] = bcd(address / (60 * 75));
    sector[13] = bcd((address / 75) % 60);
    sector[14] = bcd(address % 75);
    sector[15] = mode2 ? 2 : 1;
    if (mode2) {
        // file, channel, submode, coding info, written twice. Submode: data;
        // the last sector also ends its record and the file.
        const std::uint8_t submode = lba + 1 == count ? 0x89 : 0x08;
        const std::array<std::uint8_t, 4> sub{0, 0, submode, 0};
        std::memcpy(sector.data() + 16, sub.data(), 4);
        std::memcpy(sector.data() + 20, sub.data(), 4);
    }
}

int usage(std::FILE* out = stderr, int status = 2) {
    std::fputs("usage: make_raw_image [--mode2] INPUT.iso OUTPUT.bin\n", out);
    return status;
}

int fail(const std::string& what) {
    std::fprintf(stderr, "make_raw_image: %s\n", what.c_str());
    return 1;
}

std::string errno_text() {
    return std::strerror(errno);
}

bool write_cue(const std::filesystem::path& cue, const std::filesystem::path& bin, bool mode2) {
    File out(std::fopen(cue.string().c_str(), "wb"));
    if (!out) {
        return false;
    }
    const std::string text = "FILE \"" + bin.filename().string() + "\" BINARY\n" + "  TRACK 01 " +
                             (mode2 ? "MODE2/2352" : "MODE1/2352") + "\n" +
                             "    INDEX 01 00:00:00\n";
    const bool wrote = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
    return std::fclose(out.release()) == 0 && wrote;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        return usage(stdout, 0);
    }
    bool mode2 = false;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--mode2") == 0) {
        mode2 = true;
        first = 2;
    }
    if (argc - first != 2 || argv[first][0] == '-' || argv[first + 1][0] == '-') {
        return usage();
    }
    const std::filesystem::path input = argv[first];
    const std::filesystem::path bin = argv[first + 1];
    std::filesystem::path cue = bin;
    cue.replace_extension(".cue");
    if (cue == bin) {
        return fail("the output must not end in .cue");
    }

    File in(std::fopen(input.string().c_str(), "rb"));
    if (!in) {
        return fail(input.string() + ": " + errno_text());
    }
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(input, ec);
    if (ec) {
        return fail(input.string() + ": " + ec.message());
    }
    if (size == 0 || size % user_bytes != 0) {
        return fail(input.string() + ": not a whole number of 2,048-byte sectors");
    }
    if (size / user_bytes + 150 > max_address) {
        return fail(input.string() + ": too large for a CD (over 99:59:74)");
    }
    const auto count = static_cast<std::uint32_t>(size / user_bytes);

    File out(std::fopen(bin.string().c_str(), "wb"));
    if (!out) {
        return fail(bin.string() + ": " + errno_text());
    }
    const std::size_t data_at = mode2 ? 24 : 16;
    std::array<std::uint8_t, raw_bytes> sector{};
    bool read_ok = true;
    bool write_ok = true;
    for (std::uint32_t lba = 0; lba < count && read_ok && write_ok; ++lba) {
        sector.fill(0);
        read_ok = std::fread(sector.data() + data_at, 1, user_bytes, in.get()) == user_bytes;
        frame_sector(sector, lba, count, mode2);
        veltharion::encode_sector_edc_ecc(sector);
        write_ok = read_ok && std::fwrite(sector.data(), 1, raw_bytes, out.get()) == raw_bytes;
    }
    write_ok = std::fclose(out.release()) == 0 && write_ok;
    if (read_ok && write_ok) {
        write_ok = write_cue(cue, bin, mode2);
    }
    if (!read_ok || !write_ok) {
        std::filesystem::remove(bin, ec);
        std::filesystem::remove(cue, ec);
        return fail(read_ok ? "cannot write " + bin.string() + " and " + cue.string()
                            : input.string() + ": read error");
    }
    return 0;
}
