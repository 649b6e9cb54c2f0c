// The screen palette and the BMP and PNG files of a frame.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/ScreenImage.h"
#include "tests/support/BmpImage.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PngImage.h"

namespace nimbrel {
namespace {

// Bits 0 and 1 add 16 and 32 to all three components. Each component also has two bits of its own,
// worth 64 and 128: 0x04 and 0x10 for red, 0x20 and 0x40 for green, 0x08 and 0x80 for blue. So
// 0x34 gives red 64 + 128 = 192 and green 64, and 0xFF reaches 192 + 48 = 240, not 255.
TEST(ScreenPalette, TintAndComponentBits) {
    const std::pair<uint8_t, Rgb> rows[] = {
        {0x00, {0, 0, 0}},   {0x01, {16, 16, 16}},    {0x03, {48, 48, 48}},    {0x10, {128, 0, 0}},
        {0x14, {192, 0, 0}}, {0x20, {0, 64, 0}},      {0x60, {0, 192, 0}},     {0x80, {0, 0, 128}},
        {0x88, {0, 0, 192}}, {0xFF, {240, 240, 240}}, {0xFC, {192, 192, 192}}, {0x34, {192, 64, 0}},
    };
    // The cast makes a failure print the pixel as a number; a uint8_t would be streamed as a
    // character.
    for (auto [pixel, colour] : rows) EXPECT_EQ(screenPalette(pixel), colour) << int(pixel);
}

// Reads are unchecked, so at + 3 must lie inside the vector. The top byte is widened before its
// shift because a value of 0x80 or more, shifted by 24 as an int, would run into the sign bit.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

TEST(Bmp, HeadersColourTableAndBottomUpRows) {
    // These widths are all multiples of 4, so BMP rows need no padding and the pixel data is
    // exactly w * h bytes.
    for (auto [w, h] : {std::pair{640, 512}, std::pair{160, 256}, std::pair{1056, 256}}) {
        std::vector<uint8_t> frame(size_t(w) * h, 0);
        frame[0] = 0x10;                          // top-left pixel
        frame[size_t(h - 1) * w + w - 1] = 0xFF;  // bottom-right pixel
        std::vector<uint8_t> f = encodeBmp(frame.data(), w, h);
        // 1078 is 14 bytes of file header, 40 of info header and 256 colour entries of 4 bytes.
        // This must be an ASSERT, since the unchecked reads below rely on the size.
        ASSERT_EQ(f.size(), 1078u + size_t(w) * h);
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(le32(f, 2), 1078u + uint32_t(w * h));
        EXPECT_EQ(le32(f, 6), 0u);
        EXPECT_EQ(le32(f, 10), 1078u);
        EXPECT_EQ(le32(f, 14), 40u);
        EXPECT_EQ(le32(f, 18), uint32_t(w));
        // A positive height is what marks the rows as stored bottom-up.
        EXPECT_EQ(le32(f, 22), uint32_t(h));
        EXPECT_EQ(le16(f, 26), 1);
        EXPECT_EQ(le16(f, 28), 8);
        EXPECT_EQ(le32(f, 30), 0u);
        EXPECT_EQ(le32(f, 34), uint32_t(w * h));
        EXPECT_EQ(le32(f, 38), 2048u);
        EXPECT_EQ(le32(f, 42), 2048u);
        EXPECT_EQ(le32(f, 46), 0u);
        EXPECT_EQ(le32(f, 50), 0u);
        // entries are blue, green, red, 0
        EXPECT_EQ(le32(f, 54 + 4 * 0xFF), 0x00F0F0F0u);
        EXPECT_EQ(le32(f, 54 + 4 * 0x10), 0x00800000u);
        EXPECT_EQ(f[1078 + size_t(h - 1) * w], 0x10) << "the top row comes last";
        EXPECT_EQ(f[1078 + size_t(w) - 1], 0xFF) << "the bottom row comes first";
    }
}

TEST(Bmp, UnwritablePathLeavesNothing) {
    std::vector<uint8_t> frame(640 * 512, 1);
    std::string path = "/nonexistent-dir/shot.bmp";
    EXPECT_FALSE(writeBmp(path, frame.data(), 640, 512));
    EXPECT_FALSE(std::filesystem::exists(path));

    // The same frame is written to a folder that exists, which ties the failure above to the path.
    // The size is 1078 + 640 * 512 = 328758.
    auto good = std::filesystem::temp_directory_path() / "nimbrel-screen-image-test.bmp";
    ASSERT_TRUE(writeBmp(good.string(), frame.data(), 640, 512));
    EXPECT_EQ(std::filesystem::file_size(good), 328758u);
    std::filesystem::remove(good);
}

// A screenshot that cannot be written whole (here past the file-size limit)
// once removed the path, destroying the file the user had there; now that
// file stays exactly as it was.
TEST(Bmp, AFailedWriteKeepsTheFileThatWasThere) {
    // The braces around the stream below close it, so the 8 bytes are on disk before writeBmp
    // runs.
    auto path = std::filesystem::temp_directory_path() / "nimbrel-screen-image-kept.bmp";
    { std::ofstream(path, std::ios::binary) << "precious"; }
    std::vector<uint8_t> frame(640 * 512, 1);
    bool written;
    {
        // The BMP would need 328758 bytes, far past 1024. The block ends the limit's lifetime
        // before the file is read back.
        test::FileSizeLimit limit(1024);
        written = writeBmp(path.string(), frame.data(), 640, 512);
    }
    EXPECT_FALSE(written);
    std::ifstream in(path, std::ios::binary);
    // The whole file is read, so leftover bytes after the old text would fail the comparison as
    // surely as lost ones.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    std::filesystem::remove(path);
}

// Every pixel value at least once, at a position that tells rows and
// columns apart.
std::vector<uint8_t> everyPixelFrame(int w, int h) {
    std::vector<uint8_t> frame(size_t(w) * h);
    // The sum wraps modulo 256. As 7 and 13 are odd, 256 neighbouring pixels of row 0, or 256 rows
    // of column 0, run through all values; at 160 x 256 it is the column that does so. A 4 x 1
    // frame holds just 0, 7, 14 and 21.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame[size_t(y) * w + x] = uint8_t(x * 7 + y * 13 + (x * y >> 4));
    return frame;
}

// The PNG of a frame is an 8-bit palette image (colour type 3) and decodes
// to exactly the pixels of its BMP, in every screen width and
// the smallest frame.
TEST(Png, DecodesToTheSamePixelsAsTheBmp) {
    auto dir = std::filesystem::temp_directory_path();
    for (auto [w, h] : {std::pair{640, 512}, std::pair{160, 256}, std::pair{1056, 256}, std::pair{4, 1}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        std::vector<uint8_t> frame = everyPixelFrame(w, h);
        std::vector<uint8_t> png = encodePng(frame.data(), w, h);
        // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes. Bit depth and colour type
        // sit at 24 and 25, after signature, chunk length, chunk type, width and height.
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
        EXPECT_EQ(png[24], 8) << "bit depth";
        EXPECT_EQ(png[25], 3) << "colour type: palette";

        std::string pngPath = (dir / "nimbrel-screen-image-test.png").string();
        std::string bmpPath = (dir / "nimbrel-screen-image-test-png.bmp").string();
        ASSERT_TRUE(writePng(pngPath, frame.data(), w, h));
        ASSERT_TRUE(writeBmp(bmpPath, frame.data(), w, h));
        test::RgbImage fromPng, fromBmp;
        std::string error;
        ASSERT_TRUE(test::readPngRgb(pngPath, fromPng, error)) << error;
        ASSERT_EQ(fromPng.width, w);
        ASSERT_EQ(fromPng.height, h);
        // The expected colours come straight from the palette, in frame order with the top row
        // first, so a mistake shared by both encoders would still show.
        std::vector<uint8_t> expected;
        for (uint8_t pixel : frame) {
            Rgb c = screenPalette(pixel);
            expected.insert(expected.end(), {c.red, c.green, c.blue});
        }
        EXPECT_TRUE(fromPng.rgb == expected) << "the PNG's pixels are the palette's colours";
        ASSERT_TRUE(test::readBmpRgb(bmpPath, fromBmp, error)) << error;
        EXPECT_EQ(fromBmp.width, w);
        EXPECT_EQ(fromBmp.height, h);
        EXPECT_TRUE(fromPng.rgb == fromBmp.rgb) << "the PNG and the BMP show the same picture";
        std::filesystem::remove(pngPath);
        std::filesystem::remove(bmpPath);
    }
}

// Written through the same host-files path as the BMP: a frame with no
// pixels, a missing folder, something that is not a regular file or a
// write cut short leave whatever was at the path as it was.
TEST(Png, WritesWholeOrNotAtAll) {
    std::vector<uint8_t> frame(640 * 512, 1);
    EXPECT_TRUE(encodePng(frame.data(), 0, 512).empty());
    EXPECT_FALSE(writePng("/nonexistent-dir/shot.png", frame.data(), 640, 512));
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-dir/shot.png"));
    // The path here is an existing directory.
    EXPECT_FALSE(writePng(std::filesystem::temp_directory_path().string(), frame.data(), 640, 512));

    auto path = std::filesystem::temp_directory_path() / "nimbrel-screen-image-kept.png";
    { std::ofstream(path, std::ios::binary) << "precious"; }
    // An empty frame must fail before the old file is touched; the single read at the end checks
    // this write and the limited one together.
    EXPECT_FALSE(writePng(path.string(), frame.data(), 0, 0));
    // A frame of one value could compress to under 1024 bytes and then be written in spite of the
    // limit, hence the varied pixels.
    std::vector<uint8_t> noisy = everyPixelFrame(640, 512);
    ASSERT_GT(encodePng(noisy.data(), 640, 512).size(), 1024u) << "the file must pass the limit";
    bool written;
    {
        test::FileSizeLimit limit(1024);
        written = writePng(path.string(), noisy.data(), 640, 512);
    }
    EXPECT_FALSE(written);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    std::filesystem::remove(path);
}

// Only a final ".png", in either case, selects PNG; everything else falls to BMP. The name ".png"
// counts too, although std::filesystem's extension() would be empty for it.
TEST(ScreenFile, TheFormatFollowsTheName) {
    const std::pair<const char*, ScreenFileFormat> rows[] = {
        {"shot.png", ScreenFileFormat::Png},     {"/tmp/Shot.PNG", ScreenFileFormat::Png},
        {"shot.bmp", ScreenFileFormat::Bmp},     {"shot", ScreenFileFormat::Bmp},
        {"png", ScreenFileFormat::Bmp},          {".png", ScreenFileFormat::Png},
        {"shot.png.bmp", ScreenFileFormat::Bmp}, {"shot.pngx", ScreenFileFormat::Bmp},
    };
    for (auto [name, format] : rows) EXPECT_EQ(screenFileFormatFor(name), format) << name;

    // writeScreenFile writes the format it is given.
    std::vector<uint8_t> frame = everyPixelFrame(160, 256);
    // The name has no extension, so the format can come only from the argument. The second round
    // writes over the PNG left by the first.
    auto path = (std::filesystem::temp_directory_path() / "nimbrel-screen-file").string();
    for (auto format : {ScreenFileFormat::Png, ScreenFileFormat::Bmp}) {
        ASSERT_TRUE(writeScreenFile(format, path, frame.data(), 160, 256));
        std::ifstream in(path, std::ios::binary);
        // Prefilled with NULs, so a file shorter than four bytes fails the comparison.
        std::string start(4, '\0');
        in.read(start.data(), 4);
        // After "BM" come the low bytes of the file size: 1078 + 160 * 256 = 42038, which is
        // 0xA436, stored as 36 A4.
        EXPECT_EQ(start, format == ScreenFileFormat::Png ? "\x89PNG" : std::string("BM\x36\xA4", 4));
    }
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace nimbrel
