// bmp_out: headers, palette and row order, the argument checks, and that a
// failed write leaves no bitmap behind.
#include "bmp_test_picture.h"
#include "fileio.h"
#include "status.h"
#ifndef _WIN32
#include "size_limit.h"
#endif
#include "stdout_capture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace {

using veltharion::test::bmp_stride;
using veltharion::test::read_file;
#ifndef _WIN32
using veltharion::test::run_with_file_size_limit;
using veltharion::test::SizeLimitedRun;
#endif
using veltharion::test::StdoutCapture;
using veltharion::test::TempDir;
using veltharion::test::test_palette;
using veltharion::test::test_picture;

// Reads two hex digits at a time and skips the spaces between pairs, so "42 4D" gives "BM". The
// extra step of `i` inside the loop moves past the second digit. The digits of a pair must stand
// together, and text that is not hex makes `std::stoi` throw.
std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); ++i) {
        if (hex[i] == ' ') {
            continue;
        }
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
        ++i;
    }
    return bytes;
}

// Lists files and subfolders by bare name, one level deep. The directory iterator promises no
// order, so the names are sorted to let the tests compare them with a fixed list.
std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Built with an explicit length, since a literal of zero bytes would end at its first one. It
// fills a 38-byte header prefix up to the full 54 bytes: two resolution fields and two colour
// counts, four bytes each.
const std::string zeros16(16, '\0');

// One bitmap shape with its expected header bytes. `palette_bytes` is four bytes for each of the
// 2^bpp colours, so 64 at 4 bits and 1024 at 8, but 0 at 24 bits, where pixels hold their colours
// directly.
struct Picture {
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t bpp;
    std::uint32_t palette_bytes; // written
    const char* header;          // the first 38 bytes; 16 zero bytes follow
};

// The header bytes are literals, so they don't depend on the arithmetic under test. For 5 x 3 at
// 24 bits, a row is 15 bytes padded to 16, the image is 48 (30 hex), the pixels start at 54 (36
// hex) and the file is 102 bytes (66 hex).
const Picture pictures[] = {
    {352, 224, 24, 0,
     "42 4D 36 9C 03 00 00 00 00 00 36 00 00 00 28 00 00 00 60 01 00 00 E0 00 00 00 01 00"
     " 18 00 00 00 00 00 00 9C 03 00"},
    {352, 224, 4, 64,
     "42 4D 76 9A 00 00 00 00 00 00 76 00 00 00 28 00 00 00 60 01 00 00 E0 00 00 00 01 00"
     " 04 00 00 00 00 00 00 9A 00 00"},
    {352, 224, 8, 1024,
     "42 4D 36 38 01 00 00 00 00 00 36 04 00 00 28 00 00 00 60 01 00 00 E0 00 00 00 01 00"
     " 08 00 00 00 00 00 00 34 01 00"},
    {5, 3, 24, 0,
     "42 4D 66 00 00 00 00 00 00 00 36 00 00 00 28 00 00 00 05 00 00 00 03 00 00 00 01 00"
     " 18 00 00 00 00 00 30 00 00 00"},
    {20, 2, 1, 8,
     "42 4D 46 00 00 00 00 00 00 00 3E 00 00 00 28 00 00 00 14 00 00 00 02 00 00 00 01 00"
     " 01 00 00 00 00 00 08 00 00 00"},
};

// GoogleTest builds a new fixture for each test, so each starts with its own output folder. The
// tests rely on this when they compare the whole folder listing, which would also show a stray
// temporary file.
class BmpOut : public ::testing::Test {
  protected:
    TempDir out_;
    const std::vector<std::uint8_t> palette_ = test_palette();
};

// Every call passes the whole 256-entry palette, the 24-bit ones too: only
// what the depth needs is written.
TEST_F(BmpOut, HeaderPaletteAndBottomUpRows) {
    // The passes write to the same name, so later pictures replace earlier, sometimes larger ones:
    // the 102-byte file follows one of 79,926 bytes. The size check below would catch a leftover
    // tail.
    for (const Picture& p : pictures) {
        SCOPED_TRACE(std::to_string(p.width) + "x" + std::to_string(p.height) + " at " +
                     std::to_string(p.bpp));
        const std::string name = out_ / "PICTURE.BMP";
        const std::vector<std::uint8_t> pixels = test_picture(p.width, p.height, p.bpp);
        StdoutCapture capture;
        ASSERT_EQ(bmp_out(name.c_str(), palette_.data(), pixels.data(), p.width, p.height, p.bpp),
                  0);
        EXPECT_EQ(capture.finish(), "done > " + name + "\n");

        const std::string file = read_file(name);
        const std::uint32_t stride = bmp_stride(p.width, p.bpp);
        // 54 is the 14-byte file header plus the 40-byte info header. The stride is widened before
        // the multiplication so that the product is not computed in 32 bits.
        ASSERT_EQ(file.size(), 54 + p.palette_bytes + std::size_t{stride} * p.height);
        EXPECT_EQ(file.substr(0, 54), from_hex(p.header) + zeros16);
        EXPECT_EQ(file.substr(54, p.palette_bytes),
                  std::string(palette_.begin(), palette_.begin() + p.palette_bytes));
        // `k` counts rows in the file and `row` counts rows in the caller's top-first buffer. With
        // 224 rows, the first row after the palette must be row 223 of the buffer.
        for (std::uint32_t k = 0; k < p.height; ++k) {
            const std::uint32_t row = p.height - 1 - k; // the bottom row first
            const auto start = pixels.begin() + std::ptrdiff_t{row} * stride;
            ASSERT_EQ(file.substr(54 + p.palette_bytes + std::size_t{k} * stride, stride),
                      std::string(start, start + stride))
                << "row " << row;
        }
        EXPECT_EQ(folder_entries(out_.path()), std::vector<std::string>{"PICTURE.BMP"});
    }
}

// Each byte of the buffer holds its own index, so a wrong byte in the file tells where it was
// taken from. The null palette is accepted because 24-bit pictures have none.
TEST_F(BmpOut, FiveByThreeGoesOutAsRowsTwoOneZero) {
    std::vector<std::uint8_t> pixels(48);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(i);
    }
    const std::string name = out_ / "F.BMP";
    StdoutCapture capture;
    ASSERT_EQ(bmp_out(name.c_str(), nullptr, pixels.data(), 5, 3, 24), 0);
    capture.finish();
    std::string expected;
    // Each row takes 16 bytes: 15 of pixels and one of padding. Row 2 therefore starts at 32, row
    // 1 at 16 and row 0 at 0. The pad bytes 47, 31 and 15 are expected too, so padding must be
    // copied from the buffer, not zeroed.
    for (const int first : {32, 16, 0}) {
        for (int i = first; i < first + 16; ++i) {
            expected += static_cast<char>(i);
        }
    }
    EXPECT_EQ(read_file(name).substr(54), expected);
}

// A BMP file made field by field, independently of the writer: the rows
// (top first, each already `stride` bytes) are stored bottom first.
std::string hand_made_bmp(std::uint32_t width, std::uint16_t bpp, std::uint32_t stride,
                          const std::vector<std::string>& rows,
                          const std::vector<std::uint8_t>& palette) {
    // Appends the low byte first whatever the host's byte order, so 352 in four bytes becomes 60
    // 01 00 00.
    const auto le = [](std::string& to, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            to += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    // 24 bits needs its own case, because the shift would otherwise give 16,777,216 palette
    // entries. At 4 bits there are 16 colours, which puts the pixels at 54 + 64 = 118.
    const std::uint32_t colours = bpp == 24 ? 0 : 1u << bpp;
    const std::uint32_t offset = 54 + 4 * colours;
    const auto height = static_cast<std::uint32_t>(rows.size());
    const std::uint32_t image = stride * height;
    std::string file = "BM";
    le(file, offset + image, 4);
    le(file, 0, 4);      // reserved
    le(file, offset, 4); // pixel data
    le(file, 40, 4);
    le(file, width, 4);
    le(file, height, 4);
    le(file, 1, 2); // planes
    le(file, bpp, 2);
    le(file, 0, 4); // no compression
    le(file, image, 4);
    le(file, 0, 4); // horizontal and vertical resolution
    le(file, 0, 4);
    le(file, 0, 4); // colours used, important colours
    le(file, 0, 4);
    // Takes only the entries the depth can address, so `palette` must hold at least 4 * colours
    // bytes. At 24 bits the range is empty and nothing is added.
    file.append(palette.begin(), palette.begin() + 4 * colours);
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        file += *row;
    }
    return file;
}

// Rows whose pixels end short of a 4-byte boundary: the pad bytes are part
// of every row, in the caller's buffer and in the file. The strides are
// written out, not computed.
TEST_F(BmpOut, RowsThatNeedPaddingMatchHandMadeFiles) {
    // The pictures are all two rows high, and the rows differ so that a swapped order shows up.
    struct Padded {
        std::uint32_t width;
        std::uint16_t bpp;
        std::uint32_t stride;
        const char* top; // the pixel bytes of each row; zero pad bytes follow
        const char* bottom;
    };
    // At 4 bits an odd width leaves half a byte over, which still takes a whole byte: width 5 is
    // 20 bits, so three bytes, "12 34 50", and then one pad byte. Width 7 fills four bytes and
    // needs no padding beyond its last half byte.
    const Padded cases[] = {
        {1, 24, 4, "11 12 13", "21 22 23"},
        {2, 24, 8, "11 12 13 14 15 16", "21 22 23 24 25 26"},
        {3, 24, 12, "11 12 13 14 15 16 17 18 19", "21 22 23 24 25 26 27 28 29"},
        {1, 8, 4, "A1", "B1"},
        {2, 8, 4, "A1 A2", "B1 B2"},
        {3, 8, 4, "A1 A2 A3", "B1 B2 B3"},
        {1, 4, 4, "10", "20"},
        {2, 4, 4, "12", "34"},
        {3, 4, 4, "12 30", "45 60"},
        {4, 4, 4, "12 34", "56 78"},
        {5, 4, 4, "12 34 50", "67 89 A0"},
        {6, 4, 4, "12 34 56", "78 9A BC"},
        {7, 4, 4, "12 34 56 70", "89 AB CD E0"},
    };
    for (const Padded& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " at " + std::to_string(c.bpp));
        std::vector<std::string> rows;
        std::vector<std::uint8_t> pixels;
        // The rows for the expected file and the flat buffer for `bmp_out` come from the same
        // padded string, so they can't disagree. "A1" with stride 4 becomes A1 00 00 00.
        for (const char* hex : {c.top, c.bottom}) {
            std::string row = from_hex(hex);
            row.resize(c.stride, '\0');
            rows.push_back(row);
            pixels.insert(pixels.end(), row.begin(), row.end());
        }
        const std::string name = out_ / "PADDED.BMP";
        StdoutCapture capture;
        ASSERT_EQ(bmp_out(name.c_str(), palette_.data(), pixels.data(), c.width, 2, c.bpp), 0);
        capture.finish();
        // In parts, so that a failure shows the header or the rows rather than the palette.
        const std::string file = read_file(name);
        const std::string expected = hand_made_bmp(c.width, c.bpp, c.stride, rows, palette_);
        // Counts back from the end to find where the pixels start: 54 at 24 bits, 118 at 4 bits,
        // 1078 at 8 bits. The last comparison runs to the end of the file, so surplus bytes fail
        // it as well.
        const std::size_t pixels_at = expected.size() - pixels.size();
        EXPECT_EQ(file.substr(0, 54), expected.substr(0, 54));
        EXPECT_EQ(file.substr(54, pixels_at - 54), expected.substr(54, pixels_at - 54));
        EXPECT_EQ(file.substr(pixels_at), expected.substr(pixels_at));
    }
}

// `palette` and `pixels` say whether the call passes a real pointer or null.
struct Rejected {
    const char* why;
    std::uint16_t bpp;
    bool palette;
    bool pixels;
    std::uint32_t width;
    std::uint32_t height;
};

TEST_F(BmpOut, RejectedCallsTouchNoFile) {
    // Each oversized entry passes the limits before the one it names. 65536 x 65536 is 2^32
    // pixels, though only 2^29 bytes at 1 bit. 0x0B000000 pixels make 4,429,185,024 bits in a row.
    // A width of 178,956,968 stays 63 below the 32-bit maximum in row bits, but nine rows overflow
    // in bytes. Eleven rows of 130,150,524 pixels make 4,294,967,292 bytes, which fit until the 54
    // header bytes are added.
    const Rejected cases[] = {
        {"16 bits", 16, true, true, 4, 4},
        {"2 bits", 2, true, true, 4, 4},
        {"32 bits", 32, true, true, 4, 4},
        {"0 bits", 0, true, true, 4, 4},
        {"1 bit, no palette", 1, false, true, 4, 4},
        {"4 bits, no palette", 4, false, true, 4, 4},
        {"8 bits, no palette", 8, false, true, 4, 4},
        {"no pixels", 24, false, false, 4, 4},
        {"width 0", 24, false, true, 0, 4},
        {"height 0", 8, true, true, 4, 0},
        {"both 0", 24, false, true, 0, 0},
        // Sizes past the 32-bit header fields; the pixels are never read.
        {"width x height", 1, true, true, 65536, 65536},
        {"row bits", 24, false, true, 0x0B000000, 1},
        {"image bytes", 24, false, true, 178'956'968, 9},
        {"file size", 24, false, true, 130'150'524, 11},
    };
    const std::string name = out_ / "KEEP.BMP";
    const std::string old = "an earlier bitmap";
    out_.write("KEEP.BMP", old);
    const std::vector<std::uint8_t> pixels(4096, 0x55);
    for (const Rejected& c : cases) {
        SCOPED_TRACE(c.why);
        // Two targets, because a refused call could do harm in two ways: by truncating a file that
        // exists or by creating one that doesn't. The checks after this loop cover both.
        for (const std::string& target : {name, out_ / "NEW.BMP"}) {
            StdoutCapture capture;
            EXPECT_EQ(bmp_out(target.c_str(), c.palette ? palette_.data() : nullptr,
                              c.pixels ? pixels.data() : nullptr, c.width, c.height, c.bpp),
                      ERR_ARG);
            EXPECT_EQ(capture.finish(), "");
        }
        EXPECT_EQ(read_file(name), old);
        EXPECT_EQ(folder_entries(out_.path()), std::vector<std::string>{"KEEP.BMP"});
    }
}

// The three names fail for different reasons: a parent folder that doesn't exist, a name taken by
// a folder, and that folder with a trailing slash. The listings show that no temporary file stays
// behind, either beside the folder or inside it.
TEST_F(BmpOut, UnopenableNamesGiveWriteErrorAndNoDoneLine) {
    std::filesystem::create_directory(out_ / "FOLDER.BMP");
    const std::vector<std::uint8_t> pixels = test_picture(5, 3, 24);
    for (const std::string& name :
         {out_ / "missing/F.BMP", out_ / "FOLDER.BMP", std::string(out_ / "FOLDER.BMP") + "/"}) {
        SCOPED_TRACE(name);
        StdoutCapture capture;
        EXPECT_EQ(bmp_out(name.c_str(), nullptr, pixels.data(), 5, 3, 24), ERR_WRITE);
        EXPECT_EQ(capture.finish(), "");
        EXPECT_EQ(folder_entries(out_.path()), std::vector<std::string>{"FOLDER.BMP"});
        EXPECT_TRUE(std::filesystem::is_empty(out_ / "FOLDER.BMP"));
    }
    StdoutCapture capture;
    // A null name counts as a file that can't be opened, so it gives ERR_WRITE and not the ERR_ARG
    // of other bad arguments.
    EXPECT_EQ(bmp_out(nullptr, nullptr, pixels.data(), 5, 3, 24), ERR_WRITE);
    EXPECT_EQ(capture.finish(), "");
}

TEST_F(BmpOut, ReplacesAnEarlierBitmapAndLeavesOthersFilesAlone) {
    const std::string name = out_ / "F.BMP";
    out_.write("F.BMP", "an earlier bitmap");
    // A likely name for a temporary file, already in use. The writer must neither overwrite nor
    // remove it while replacing F.BMP.
    out_.write("F.BMP.tmp", "someone else's file");
    const std::vector<std::uint8_t> pixels = test_picture(5, 3, 24);
    StdoutCapture capture;
    ASSERT_EQ(bmp_out(name.c_str(), nullptr, pixels.data(), 5, 3, 24), 0);
    EXPECT_EQ(capture.finish(), "done > " + name + "\n");
    // 54 header bytes plus three rows of 16.
    EXPECT_EQ(read_file(name).size(), 102u);
    EXPECT_EQ(read_file(out_ / "F.BMP.tmp"), "someone else's file");
    EXPECT_EQ(folder_entries(out_.path()), (std::vector<std::string>{"F.BMP", "F.BMP.tmp"}));
}

#ifndef _WIN32 // file-size limits (setrlimit) are POSIX only
// A failed write, flush or close is ERR_WRITE with no done line, and leaves
// no file under the output name nor beside it; an earlier bitmap stays whole.
TEST_F(BmpOut, FailedWritesLeaveNoBitmap) {
    // 54 + 1056 * 224: a row of 352 pixels is 1056 bytes and needs no padding.
    constexpr std::uint32_t file_size = 236'598;
    const std::vector<std::uint8_t> pixels = test_picture(352, 224, 24);
    for (const bool earlier : {false, true}) {
        // The limits stop the file at different points: before any byte, one byte short of the
        // headers, right after them, early in the rows, halfway, and one byte before the end.
        for (const rlim_t limit : {rlim_t{0}, rlim_t{53}, rlim_t{54}, rlim_t{5000},
                                   rlim_t{file_size / 2}, rlim_t{file_size - 1}}) {
            SCOPED_TRACE("limit " + std::to_string(limit) + (earlier ? ", earlier bitmap" : ""));
            const std::string name = out_ / "STAFFA_D1.BMP";
            // Clears what the previous pass left, so that the passes without an earlier bitmap
            // start from an empty folder. Removing a name that doesn't exist is no error.
            std::filesystem::remove(name);
            if (earlier) {
                out_.write("STAFFA_D1.BMP", "an earlier bitmap");
            }
            // The earlier bitmap is written before this call, outside the limit, as a limit of 0
            // would stop that write too. Status and console text both come back in `run`.
            const SizeLimitedRun run = run_with_file_size_limit(
                limit, [&] { return bmp_out(name.c_str(), nullptr, pixels.data(), 352, 224, 24); });
            EXPECT_EQ(run.status, ERR_WRITE);
            EXPECT_EQ(run.console, "");
            if (earlier) {
                EXPECT_EQ(read_file(name), "an earlier bitmap");
                EXPECT_EQ(folder_entries(out_.path()), std::vector<std::string>{"STAFFA_D1.BMP"});
            } else {
                EXPECT_TRUE(std::filesystem::is_empty(out_.path()));
            }
        }
    }
    // Room for exactly the file: it is written whole.
    const std::string name = out_ / "STAFFA_D1.BMP";
    // The last pass of the loop left an earlier bitmap under this name, so this run also shows a
    // replacement that succeeds with no byte to spare.
    const SizeLimitedRun run = run_with_file_size_limit(
        file_size, [&] { return bmp_out(name.c_str(), nullptr, pixels.data(), 352, 224, 24); });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, "done > " + name + "\n");
    EXPECT_EQ(read_file(name).size(), file_size);
    EXPECT_EQ(folder_entries(out_.path()), std::vector<std::string>{"STAFFA_D1.BMP"});
}

#endif

#ifdef _WIN32 // the Windows counterparts of the permission tests
// A bitmap marked read-only, or held open by another program without
// sharing (a viewer), is a write error: the earlier file stays whole and no
// temporary file is left beside it. Under --no-clobber likewise.
TEST_F(BmpOut, ReadOnlyOrHeldTargetIsWriteErrorLeavingNoTemporaryFile) {
    const std::vector<std::uint8_t> pixels = test_picture(5, 3, 24);
    const std::string name = out_ / "F.BMP";
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held open" : "read-only");
        out_.write("F.BMP", "an earlier bitmap");
        const std::wstring wide = std::filesystem::path(name).wstring();
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (held) {
            // The share mode of 0 refuses other attempts to open the file for reading, writing or
            // deleting until the handle is closed.
            holder = ::CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        } else {
            ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        StdoutCapture capture;
        EXPECT_EQ(bmp_out(name.c_str(), nullptr, pixels.data(), 5, 3, 24), ERR_WRITE);
        EXPECT_EQ(capture.finish(), "");
        // Must come before the file is read back, since the open handle would block that too.
        // Clearing the read-only attribute also lets the next pass write its earlier bitmap again.
        if (held) {
            ::CloseHandle(holder);
        } else {
            ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        EXPECT_EQ(read_file(name), "an earlier bitmap");
        EXPECT_EQ(folder_entries(out_.path()), std::vector<std::string>{"F.BMP"});
    }
}
#endif

} // namespace
