#pragma once
// PNG files for the tests' screen baselines, through libpng's simplified API:
// frames are written as 8-bit palette images (small, and exact for the
// screen's one-to-one palette) and read back as RGB.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/ScreenImage.h"

namespace nimbrel::test {

// Three bytes (red, green, blue) per pixel, top row first.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Writes width x height palette indices, top row first, with the 256-entry
// palette. False, with libpng's message in `error`, when that fails.
bool writePalettePng(const std::string& path, const std::vector<uint8_t>& indices, int width, int height,
                     const std::array<Rgb, 256>& palette, std::string& error);

// Reads any PNG file as RGB. False, with libpng's message in `error`, when
// the file is missing or not a readable PNG.
bool readPngRgb(const std::string& path, RgbImage& image, std::string& error);

}  // namespace nimbrel::test
