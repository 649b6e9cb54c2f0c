/*
 * Reads the whole file into memory, takes the header fields out of it with `le`, then turns each
 * pixel's table index into three RGB bytes. The size checks come before `image` is allocated and
 * before the pixel loops, which index the buffer without bounds checks of their own.
 */
#include "tests/support/BmpImage.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace nimbrel::test {

namespace {

// Puts `bytes` little-endian bytes together, highest first: 36 04 00 00 gives 0x436, or 1078. The
// caller must keep `at + bytes` within `b`.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
    return v;
}

}  // namespace

bool readBmpRgb(const std::string& path, RgbImage& image, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    // 54 bytes cover every fixed header offset read below.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        error = "not a BMP file";
        return false;
    }
    uint32_t dataAt = le(b, 10, 4), infoSize = le(b, 14, 4);
    int width = int32_t(le(b, 18, 4)), height = int32_t(le(b, 22, 4));
    // A stored count of 0 means the full table of 256.
    uint32_t colours = le(b, 46, 4) ? le(b, 46, 4) : 256;
    bool bottomUp = height > 0;
    if (height < 0) height = -height;
    if (le(b, 28, 2) != 8 || le(b, 30, 4) != 0 || width <= 0 || height == 0 || colours > 256) {
        error = "not an uncompressed 8-bit BMP";
        return false;
    }
    // Rounds up to a multiple of 4: a width of 5 gives a stride of 8.
    size_t stride = (size_t(width) + 3) / 4 * 4, tableAt = 14 + size_t(infoSize);
    if (tableAt + colours * 4 > dataAt || dataAt + stride * size_t(height) > b.size()) {
        error = "the BMP file is cut short";
        return false;
    }
    image = {width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    for (int y = 0; y < height; ++y) {
        // In a bottom-up file of height 3, output row 0 comes from stored row 2.
        size_t row = dataAt + stride * size_t(bottomUp ? height - 1 - y : y);
        for (int x = 0; x < width; ++x) {
            uint8_t index = b[row + size_t(x)];
            if (index >= colours) {
                error = "a pixel outside the colour table";
                return false;
            }
            const uint8_t* entry = &b[tableAt + size_t(index) * 4];  // blue, green, red, 0
            uint8_t* out = &image.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            out[0] = entry[2];
            out[1] = entry[1];
            out[2] = entry[0];
        }
    }
    return true;
}

}  // namespace nimbrel::test
