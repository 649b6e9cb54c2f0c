/*
 * Finds screen modes in a fixed table and switches the machine between them. A change stores the
 * new geometry in the shared state, then homes the cursor and clears the screen through the
 * calling processor's own context.
 */
#include "os/ScreenModes.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "os/OsContext.h"
#include "os/SharedOsState.h"
#include "platform/HostServices.h"
#include "platform/TraceLog.h"

namespace nimbrel {

namespace {
// Every mode has 256 colours, one byte per pixel; the largest frame
// (800 x 600) fits the smallest screen memory the machine accepts.
constexpr std::array<ScreenMode, 9> screenModes = {{
    {10, 160, 256, 1},
    {13, 320, 256, 1},
    {15, 640, 256, 1},
    {21, 640, 512, 1},
    {24, 1056, 256, 1},
    {28, 640, 480, 1},
    {36, 768, 288, 1},
    {40, 896, 352, 1},
    {50, 800, 600, 1},
}};
}  // namespace

const ScreenMode* findScreenMode(int number) {
    for (const ScreenMode& mode : screenModes)
        if (mode.number == number) return &mode;
    return nullptr;
}

const ScreenMode* findScreenModeOfSize(int width, int height) {
    // Width alone is not enough: 640 occurs with heights 256, 480 and 512.
    for (const ScreenMode& mode : screenModes)
        if (mode.width == width && mode.height == height) return &mode;
    return nullptr;
}

void clearFrame(OsContext& os) {
    const ScreenGeometry& screen = os.shared->screen;
    // Negative sizes count as 0, and widening each factor first keeps the product from overflowing
    // 32 bits.
    const uint64_t frame =
        uint64_t(std::max(screen.h(), 0)) * uint64_t(std::max(screen.bpp(), 0)) * uint64_t(std::max(screen.w(), 0));
    std::memset(os.screenBase, 0, std::min<uint64_t>(frame, os.shared->screenMemorySize));
}

void changeMode(OsContext& os, int number) {
    const ScreenMode* mode = findScreenMode(number);
    // An unknown number returns before geometry, cursor or screen memory is touched.
    if (!mode) {
        standardOutputf(*os.shared->host, "Unknown screen mode %d\n", number);
        return;
    }
    ScreenGeometry& screen = os.shared->screen;
    screen.width.store(mode->width, std::memory_order_relaxed);
    screen.height.store(mode->height, std::memory_order_relaxed);
    screen.bytesPerPixel.store(mode->bytesPerPixel, std::memory_order_relaxed);
    os.cursorColumn = 0;
    os.cursorRow = 0;
    // This must follow the stores, because clearFrame reads the geometry back: going from mode 13
    // to 15, the old sizes would clear only 81,920 of 163,840 bytes.
    clearFrame(os);
    os.shared->traceLog->tracef(os.processorNumber, AcornHardware, "Screen mode changed to X %d, Y %d, Bpp %d",
                                mode->width, mode->height, mode->bytesPerPixel * 8);
}

}  // namespace nimbrel
