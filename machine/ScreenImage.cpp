/*
 * Turns screen memory into a picture file held in memory, then hands the finished bytes to
 * replaceFile in one call. screenFrame supplies the bounded view of the pixels, and both encoders
 * keep those bytes as palette indices, storing the one palette built at compile time beside them.
 * The file name picks the format through screenFileFormatFor, and writeScreenFile acts on that
 * choice.
 */
#include "machine/ScreenImage.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "machine/Machine.h"
#include "platform/HostFiles.h"

namespace nimbrel {

namespace {

// For pixel 0x13 the tint is 3 and bit 4 is set, so red is (8 + 0 + 3) * 16 = 176, while green and
// blue have only the tint, 3 * 16 = 48. The largest level is 15 * 16 = 240.
constexpr uint8_t level(unsigned high, unsigned low, uint8_t v) {
    unsigned tint = v & 3;
    return uint8_t((((v >> high) & 1) * 8 + ((v >> low) & 1) * 4 + tint) * 16);
}

constexpr std::array<Rgb, 256> buildPalette() {
    std::array<Rgb, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        uint8_t b = uint8_t(v);
        t[v] = {level(4, 2, b), level(6, 5, b), level(7, 3, b)};
    }
    return t;
}

constexpr std::array<Rgb, 256> palette = buildPalette();

// File header, info header and 256 palette entries of four bytes: 1078 bytes, which is also the
// offset where the pixels start.
constexpr uint32_t BmpHeaderSize = 14 + 40 + 256 * 4;

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

IndexedFrame screenFrame(Machine& machine) {
    const ScreenGeometry& screen = machine.shared().screen;
    int width = screen.w(), height = screen.h();
    // Must come before the division below, which a zero width would break; the empty frame has
    // null pixels.
    if (width <= 0 || height <= 0) return {};
    // Dividing avoids the overflow that width * height could run into. With 100000 bytes and a
    // width of 640, 156 rows fit, and a taller frame is cut to that.
    uint32_t rowsThatFit = machine.screenMemorySize() / uint32_t(width);
    if (uint32_t(height) > rowsThatFit) height = int(rowsThatFit);
    return {machine.screenMemory(), width, height};
}

Rgb screenPalette(uint8_t pixel) { return palette[pixel]; }
const std::array<Rgb, 256>& screenPaletteTable() { return palette; }

std::vector<uint8_t> encodeBmp(const uint8_t* frame, int width, int height) {
    uint32_t w = uint32_t(width), h = uint32_t(height);
    std::vector<uint8_t> out;
    out.reserve(BmpHeaderSize + size_t(w) * h);
    out.push_back('B');
    out.push_back('M');
    put32(out, BmpHeaderSize + w * h);
    put16(out, 0);
    put16(out, 0);
    put32(out, BmpHeaderSize);
    put32(out, 40);
    put32(out, w);
    put32(out, h);  // positive: bottom row first
    put16(out, 1);
    put16(out, 8);
    put32(out, 0);
    put32(out, w * h);
    put32(out, 2048);
    put32(out, 2048);
    put32(out, 0);
    put32(out, 0);
    // BMP stores a colour as blue, green, red and a zero byte, so the members go out in reverse
    // order.
    for (const Rgb& c : palette) {
        out.push_back(c.blue);
        out.push_back(c.green);
        out.push_back(c.red);
        out.push_back(0);
    }
    // The frame has its top row first and the file its bottom row: for three rows, rows 2, 1 and 0
    // are copied in that order.
    for (uint32_t i = 0; i < h; ++i) {
        const uint8_t* row = frame + size_t(h - 1 - i) * w;
        out.insert(out.end(), row, row + w);
    }
    return out;
}

bool writeBmp(const std::string& path, const uint8_t* frame, int width, int height) {
    std::vector<uint8_t> data = encodeBmp(frame, width, height);
    return replaceFile(path, data.data(), data.size());
}

std::vector<uint8_t> encodePng(const uint8_t* frame, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    static_assert(sizeof(Rgb) == 3, "the palette is passed to libpng as packed RGB triples");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = png_uint_32(palette.size());
    // Room for the file uncompressed; libpng says how much it used. On
    // failure it releases its own state.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::vector<uint8_t> out(size);
    // `size` goes in as the room available and comes back as the length written, hence the resize
    // below. The row stride of 0 tells libpng that the rows lie back to back.
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, frame, 0, palette.data())) return {};
    out.resize(size);
    return out;
}

bool writePng(const std::string& path, const uint8_t* frame, int width, int height) {
    std::vector<uint8_t> data = encodePng(frame, width, height);
    // An empty result means no pixels or a libpng failure; either way the file already at `path`
    // is not touched.
    return !data.empty() && replaceFile(path, data.data(), data.size());
}

ScreenFileFormat screenFileFormatFor(const std::string& path) {
    constexpr std::string_view png = ".png";
    // The length is checked first, because a shorter path would put the start of the comparison
    // before its beginning. "shot.PNG" gives Png, "png" gives Bmp.
    bool isPng = path.size() >= png.size() &&
                 std::equal(png.begin(), png.end(), path.end() - png.size(),
                            [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    return isPng ? ScreenFileFormat::Png : ScreenFileFormat::Bmp;
}

bool writeScreenFile(ScreenFileFormat format, const std::string& path, const uint8_t* frame, int width, int height) {
    return format == ScreenFileFormat::Png ? writePng(path, frame, width, height)
                                           : writeBmp(path, frame, width, height);
}

}  // namespace nimbrel
