// MemorySink: the same bytes under the same name as FileSink writes.
#include "picture_sink.h"
#include "status.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace veltharion;
using veltharion::test::read_file;
using veltharion::test::TempDir;

// Puts each picture through both sinks and compares the name and the bytes, so the file on disk is
// the reference for the copy in memory.
TEST(MemorySink, KeepsTheFileThatFileSinkWrites) {
    std::vector<std::uint8_t> palette(16 * 4);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<std::uint8_t>(i * 7);
    }
    // One buffer serves both pictures: 24-bit rows take 12 * 3 = 36 bytes, 180 for five rows; the
    // 4-bit picture reads only the first 8 * 5 = 40.
    std::vector<std::uint8_t> pixels(36 * 5);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(i * 13);
    }
    // 24-bit 12 x 5 (rows of 36 bytes) and 4-bit 9 x 5 (rows of 8 bytes).
    const Picture pictures[] = {{"STAFFA_D1.BMP", nullptr, pixels.data(), 12, 5, 24},
                                {"TITLE.BMP", palette.data(), pixels.data(), 9, 5, 4}};
    for (const PictureFormat format : {PictureFormat::bmp, PictureFormat::png}) {
        // Folder and sinks are made anew for each format, so the count of two below holds per
        // format.
        const TempDir dir;
        FileSink files(OutputSettings{dir.path().string(), format, false, true});
        MemorySink memory(format);
        for (const Picture& picture : pictures) {
            std::string file;
            std::string kept;
            ASSERT_EQ(files.put(picture, file), 0);
            // Must stop the test on failure, since files().back() below needs an entry.
            ASSERT_EQ(memory.put(picture, kept), 0);
            ASSERT_EQ(kept, memory.files().back().name);
            // FileSink gives back the path with its folder, MemorySink the bare name.
            EXPECT_EQ((dir.path() / kept).string(), file);
            const std::string bytes = read_file(file);
            EXPECT_EQ(
                std::string(memory.files().back().bytes.begin(), memory.files().back().bytes.end()),
                bytes);
        }
        EXPECT_EQ(memory.files().size(), 2u);
        EXPECT_EQ(memory.files().back().bpp, 4);
    }
}

TEST(MemorySink, RefusesWhatTheWritersRefuse) {
    // 64 bytes exceed what either picture needs (32 at 16 bits, 16 at 8 bits), so size is no
    // ground for refusal.
    std::vector<std::uint8_t> pixels(64);
    MemorySink memory(PictureFormat::png);
    std::string file;
    EXPECT_EQ(memory.put(Picture{"X.BMP", nullptr, pixels.data(), 4, 4, 16}, file), ERR_ARG);
    // Eight bits a pixel with a null palette.
    EXPECT_EQ(memory.put(Picture{"X.BMP", nullptr, pixels.data(), 4, 4, 8}, file), ERR_ARG);
    // A refused picture leaves no entry behind.
    EXPECT_TRUE(memory.files().empty());
}

} // namespace
