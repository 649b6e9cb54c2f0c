#pragma once
// The emulated screen: machine-wide geometry, the mode table and mode changes.
// Screen memory holds one byte per pixel, top row first, in the 256-colour
// pixel layout (bits 0-1 tint, 2 red, 3 blue, 4 red, 5 green, 6 green, 7 blue).

#include <atomic>
#include <cstdint>

namespace nimbrel {

struct OsContext;

// Written only by a mode change, read by every processor and the renderer
// without a lock; each field is one word.
struct ScreenGeometry {
    std::atomic<int32_t> width{640};
    std::atomic<int32_t> height{512};
    std::atomic<int32_t> bytesPerPixel{1};

    int32_t w() const { return width.load(std::memory_order_relaxed); }
    int32_t h() const { return height.load(std::memory_order_relaxed); }
    int32_t bpp() const { return bytesPerPixel.load(std::memory_order_relaxed); }
};

struct ScreenMode {
    int number;
    int width;
    int height;
    int bytesPerPixel;
};

// The mode's row, or nullptr for a number not in the table.
const ScreenMode* findScreenMode(int number);
// The mode of that size (every mode's size is its own), or nullptr.
const ScreenMode* findScreenModeOfSize(int width, int height);

// VDU 22: switches the machine's geometry, homes the caller's cursor, clears
// the new frame and traces the change; an unknown mode only prints a line.
void changeMode(OsContext& os, int mode);

// Zeroes the current frame from the start of screen memory, never past its end.
void clearFrame(OsContext& os);

}  // namespace nimbrel
