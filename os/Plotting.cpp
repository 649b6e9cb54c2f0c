#include "os/Plotting.h"

#include <algorithm>
#include <cmath>

#include "os/OsContext.h"
#include "os/SharedOsState.h"
#include "platform/HostServices.h"

namespace nimbrel {

namespace {

constexpr double TwoPi = 6.28318;
constexpr int64_t MaxCirclePoints = 4096;

// Graphics units per pixel: the 640- and 512-pixel sizes halve, the 320- and
// 256-pixel sizes quarter, every other size is addressed in pixels.
int64_t unitsPerPixel(int64_t size, int64_t halved, int64_t quartered) {
    return size == halved ? 2 : size == quartered ? 4 : 1;
}

// The frame as one plot operation sees it: the geometry is read once, so a
// mode change by another processor cannot mix sizes within one shape.
struct Canvas {
    uint8_t* base;
    uint64_t limit;  // bytes of screen memory
    int64_t width, height, bytesPerPixel, bank;
    int64_t unitX, unitY;
    uint8_t colour;

    // Graphics-unit ranges whose pixels lie inside the frame (conversion
    // truncates toward zero, so -unit+1 .. -1 still land on pixel 0).
    int64_t minX() const { return 1 - unitX; }
    int64_t maxX() const { return width * unitX - 1; }
    int64_t minY() const { return 1 - unitY; }
    int64_t maxY() const { return height * unitY - 1; }

    void point(int64_t x, int64_t y) const {
        const int64_t px = x / unitX, py = y / unitY;
        if (px < 0 || py < 0 || px >= width || py >= height) return;
        const int64_t line = bank * height - py - 1;  // counted from the top
        const int64_t offset = (line * width + px) * bytesPerPixel;
        if (offset < 0 || uint64_t(offset) >= limit) return;
        base[offset] = colour;
    }

    // Every point from x = first to x = last on graphics row y. Conversion
    // to pixels is monotonic, so they are one run of pixels on one line,
    // each set once.
    void span(int64_t first, int64_t last, int64_t y) const {
        const int64_t a = std::max(first, minX()), b = std::min(last, maxX()), py = y / unitY;
        if (a > b || py < 0 || py >= height) return;
        const int64_t line = bank * height - py - 1;
        for (int64_t px = a / unitX, end = b / unitX; px <= end; ++px) {
            const int64_t offset = (line * width + px) * bytesPerPixel;
            if (offset >= 0 && uint64_t(offset) < limit) base[offset] = colour;
        }
    }
};

Canvas canvasOf(const OsContext& os) {
    const ScreenGeometry& screen = os.shared->screen;
    const int64_t width = screen.w(), height = screen.h();
    return {os.screenBase,
            os.shared->screenMemorySize,
            width,
            height,
            screen.bpp(),
            os.vduBank,
            unitsPerPixel(width, 640, 320),
            unitsPerPixel(height, 512, 256),
            uint8_t(os.graphicsColour)};
}

uint64_t magnitude(int64_t v) { return v < 0 ? uint64_t(-v) : uint64_t(v); }

// Coordinate of step k of a line of n steps: origin + k * delta / n, the
// division truncating toward zero. With |delta| <= n < 2^32 and k < n the
// product stays below 2^64.
int64_t stepCoordinate(int64_t origin, int64_t delta, uint64_t k, uint64_t n) {
    const int64_t offset = int64_t(k * magnitude(delta) / n);
    return delta < 0 ? origin - offset : origin + offset;
}

// First k in [0, n) for which a predicate that turns from false to true
// holds, or n.
template <typename Pred>
uint64_t firstStep(uint64_t n, Pred holds) {
    uint64_t low = 0, high = n;
    while (low < high) {
        const uint64_t mid = low + (high - low) / 2;
        if (holds(mid))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

struct StepRange {
    uint64_t begin, end;
};

// The steps whose coordinate lies in [low, high]. The coordinate moves
// monotonically with k, so they form one range.
StepRange stepsWithin(int64_t origin, int64_t delta, uint64_t n, int64_t low, int64_t high) {
    auto at = [&](uint64_t k) { return stepCoordinate(origin, delta, k, n); };
    if (delta >= 0)
        return {firstStep(n, [&](uint64_t k) { return at(k) >= low; }),
                firstStep(n, [&](uint64_t k) { return at(k) > high; })};
    return {firstStep(n, [&](uint64_t k) { return at(k) <= high; }),
            firstStep(n, [&](uint64_t k) { return at(k) < low; })};
}

// Floor of the square root.
uint64_t integerSquareRoot(uint64_t v) {
    uint64_t s = std::min<uint64_t>(uint64_t(std::sqrt(double(v))), 0xFFFFFFFFu);
    while (s * s > v) --s;
    while (s < 0xFFFFFFFFu && (s + 1) * (s + 1) <= v) ++s;
    return s;
}

}  // namespace

void plot(OsContext& os, uint32_t code, int32_t x, int32_t y) {
    PlotHistory& history = os.shared->plotHistory;
    const int32_t lastX = history.lastX.load(std::memory_order_relaxed);
    const int32_t lastY = history.lastY.load(std::memory_order_relaxed);
    const uint32_t group = code & ~7u;
    switch (group) {
    case 0x00:  // moves; sub-code 5 draws a solid line
        if ((code & 7) == 5) drawLine(os, lastX, lastY, x, y);
        break;
    case 0x40: plotPoint(os, x, y); break;
    case 0x50:  // triangle fill: accepted, nothing drawn
    case 0x60:  // rectangle fill: accepted, nothing drawn
        break;
    case 0x90: drawCircle(os, lastX, lastY, x, y); break;
    case 0x98: fillCircle(os, lastX, lastY, x, y); break;
    default: debugOutputf(*os.shared->host, "Plot command %d\n", int32_t(group)); break;
    }
    history.previousX.store(lastX, std::memory_order_relaxed);
    history.previousY.store(lastY, std::memory_order_relaxed);
    history.lastX.store(x, std::memory_order_relaxed);
    history.lastY.store(y, std::memory_order_relaxed);
}

void plotPoint(OsContext& os, int32_t x, int32_t y) { canvasOf(os).point(x, y); }

// Steps k = 0 .. n-1 (the end point is not drawn), but only those whose
// point can land inside the frame.
void drawLine(OsContext& os, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    const uint64_t n = std::max(magnitude(dx), magnitude(dy));
    if (n == 0) return;
    const Canvas canvas = canvasOf(os);
    const StepRange xs = stepsWithin(x0, dx, n, canvas.minX(), canvas.maxX());
    const StepRange ys = stepsWithin(y0, dy, n, canvas.minY(), canvas.maxY());
    for (uint64_t k = std::max(xs.begin, ys.begin), end = std::min(xs.end, ys.end); k < end; ++k)
        canvas.point(stepCoordinate(x0, dx, k, n), stepCoordinate(y0, dy, k, n));
}

// Only the horizontal distance to the second point sets the radius.
void drawCircle(OsContext& os, int32_t cx, int32_t cy, int32_t px, int32_t /*py*/) {
    const double r = double(int64_t(px) - cx);
    const int64_t n = std::min(int64_t(r * TwoPi) + 2, MaxCirclePoints);
    const Canvas canvas = canvasOf(os);
    for (int64_t k = 0; k < n; ++k) {
        const double a = (double(k) / double(n)) * TwoPi;
        canvas.point(int64_t(cx + r * std::cos(a)), int64_t(cy + r * std::sin(a)));
    }
}

// One line from cx - d to cx + d (end point excluded) on each row
// y = cy - r .. cy + r - 1; rows and points that cannot be on screen are
// skipped before they are stepped. The rows that share a line of pixels
// draw nested lines around cx, so each line of pixels is drawn once, as its
// widest row (the one nearest the centre) draws it.
void fillCircle(OsContext& os, int32_t cx, int32_t cy, int32_t px, int32_t /*py*/) {
    const int64_t r = int64_t(px) - cx;
    if (r <= 0) return;
    const Canvas canvas = canvasOf(os);
    const uint64_t rr = uint64_t(r) * uint64_t(r);  // r < 2^32
    const int64_t last = std::min(cy + r - 1, canvas.maxY());
    for (int64_t y = std::max(cy - r, canvas.minY()); y <= last;) {
        // The rows of this line of pixels: up to the next multiple of unitY
        // (the rows just below 0 truncate to line 0 too).
        const int64_t lineEnd = std::min(last, (y / canvas.unitY + 1) * canvas.unitY - 1);
        const int64_t nearest = std::clamp<int64_t>(cy, y, lineEnd);
        const uint64_t h = magnitude(nearest - cy);
        const int64_t d = int64_t(integerSquareRoot(rr - h * h));
        canvas.span(cx - d, cx + d - 1, nearest);
        y = lineEnd + 1;
    }
}

}  // namespace nimbrel
