#pragma once
// The screen as an image: the frame as the screen shows it, the fixed
// 256-colour palette and the 8-bit BMP and PNG files of a frame. No GUI
// dependency: the window, the runner's screenshot and the tests share it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nimbrel {

class Machine;

// width x height pixel bytes, top row first, rows back to back.
struct IndexedFrame {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

// The current frame in screen memory. Width and height are read once; a
// frame taller than screen memory holds is cut to the rows that fit.
IndexedFrame screenFrame(Machine& machine);

struct Rgb {
    uint8_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};

// Each channel is a 4-bit level (two own bits over the common tint bits 1..0)
// times 16.
Rgb screenPalette(uint8_t pixel);
const std::array<Rgb, 256>& screenPaletteTable();

// The whole BMP file for a frame of width x height bytes, top row first.
std::vector<uint8_t> encodeBmp(const uint8_t* frame, int width, int height);
// Writes it whole or not at all: false, with whatever file was there left as
// it was, when it cannot be written.
bool writeBmp(const std::string& path, const uint8_t* frame, int width, int height);

// The whole PNG file for a frame: an 8-bit palette image with the screen
// palette, pixel bytes unchanged. Empty when the frame has no pixels.
std::vector<uint8_t> encodePng(const uint8_t* frame, int width, int height);
// Like writeBmp; also false for a frame with no pixels.
bool writePng(const std::string& path, const uint8_t* frame, int width, int height);

enum class ScreenFileFormat { Bmp, Png };
// PNG for a name ending in ".png" (any case), BMP for every other.
ScreenFileFormat screenFileFormatFor(const std::string& path);
bool writeScreenFile(ScreenFileFormat format, const std::string& path, const uint8_t* frame, int width, int height);

}  // namespace nimbrel
