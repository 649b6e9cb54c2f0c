#pragma once
// The fixed 256-colour palette of the screen and the 8-bit BMP file of a
// frame. No GUI dependency: the window, the runner and the tests share it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nimbrel {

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
// Writes it; false (and no file left behind) when the file cannot be created
// or written.
bool writeBmp(const std::string& path, const uint8_t* frame, int width, int height);

} // namespace nimbrel
