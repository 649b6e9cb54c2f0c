#pragma once
// OS_Plot and VDU 25: points, lines, circles and filled circles in graphics
// units (y upwards), clipped to the frame, in the caller's graphics colour.

#include <atomic>
#include <cstdint>

namespace nimbrel {

struct OsContext;

// The last two plotted points, shared by every processor.
struct PlotHistory {
    std::atomic<int32_t> lastX{0}, lastY{0};
    std::atomic<int32_t> previousX{0}, previousY{0};
};

void plot(OsContext& os, uint32_t code, int32_t x, int32_t y);
void plotPoint(OsContext& os, int32_t x, int32_t y);
void drawLine(OsContext& os, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void drawCircle(OsContext& os, int32_t cx, int32_t cy, int32_t px, int32_t py);
void fillCircle(OsContext& os, int32_t cx, int32_t cy, int32_t px, int32_t py);

}  // namespace nimbrel
