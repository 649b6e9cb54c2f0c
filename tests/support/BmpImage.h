#pragma once
// 8-bit BMP files read back as RGB, to compare the screenshots of each
// format pixel by pixel.

#include <string>

#include "tests/support/PngImage.h"

namespace nimbrel::test {

// Reads an uncompressed 8-bit BMP with a colour table (rows bottom-up or
// top-down, each padded to 4 bytes) as RGB, top row first. False, with the
// reason in `error`, for anything else.
bool readBmpRgb(const std::string& path, RgbImage& image, std::string& error);

}  // namespace nimbrel::test
