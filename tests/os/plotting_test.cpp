// Plotting: unit conversion and clipping per mode, the plot code table and
// history, and lines and circles checked pixel for pixel against a
// step-by-step rendering of the same shapes.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "tests/os/screen_fixture.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

// Draws points, lines and circles in a chosen mode and compares the frame with what is expected.
// Small cases count and probe single pixels; the larger ones build a Reference from the same
// machine, draw the same shape into it by plain stepping, and compare whole frames. inMode must
// come before a Reference is made, because the Reference takes its size and units from the current
// mode. Both sides write the same Colour, so equal frames mean the same set of pixels.
constexpr uint8_t Colour = 0xB7;
// Between them these modes pair different units per pixel: 2 by 2 in mode 21, 4 by 4 in 13, 2 by 4
// in 15, 1 by 4 in 10 and 24, 2 by 1 in 28, and 1 by 1 in the rest.
const int AllModes[] = {10, 13, 15, 21, 24, 28, 36, 40, 50};

// The shapes drawn the long way: every step of every line, every row of
// every filled circle, each point converted and clipped on its own.
struct Reference {
    // width and height are declared first because the constructor works out the units from them,
    // and members are initialised in this order. The frame has one byte per pixel, top row first.
    int64_t width, height, unitX, unitY;
    std::vector<uint8_t> frame;

    // Graphics units per pixel along a side of `size` pixels.
    static int64_t units(int64_t size, int64_t halved, int64_t quartered) {
        // A size other than the two named counts one unit per pixel, even the 160 columns of mode
        // 10: there (100, 100) is column 100, row 100 / 4 = 25.
        if (size == halved) return 2;
        return size == quartered ? 4 : 1;
    }

    explicit Reference(ScreenMachine& t)
        : width(t.width()), height(t.height()), unitX(units(width, 640, 320)), unitY(units(height, 512, 256)),
          frame(size_t(width * height), 0) {}

    void point(int64_t x, int64_t y) {
        // Division drops the fraction towards zero, so with 2 units per pixel -1 still lands on
        // column 0 and -2 is the first to be clipped; with 4 units that is -4.
        const int64_t px = x / unitX, py = y / unitY;
        if (px < 0 || py < 0 || px >= width || py >= height) return;
        frame[size_t((height - py - 1) * width + px)] = Colour;
    }
    void line(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        const int64_t dx = x1 - x0, dy = y1 - y0;
        const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
        // The end point is left out, and a line of no length draws nothing, as the loop ends
        // before it divides by n = 0. From (10, 10) to (11, 12) n is 2 and the points are (10, 10)
        // and (10, 11).
        for (int64_t k = 0; k < n; ++k) point(x0 + k * dx / n, y0 + k * dy / n);
    }
    void circle(int64_t cx, int64_t cy, int64_t px, int64_t maxPoints = 4096) {
        const int64_t r = px - cx;
        // Radius 0 gives n = 2, both points at the centre; radius -1 gives -6 + 2 = -4 and draws
        // nothing. The frames are compared exactly, so the value 6.28318 and the cut to whole
        // numbers are part of the shape.
        const int64_t n = std::min<int64_t>(int64_t(double(r) * 6.28318) + 2, maxPoints);
        for (int64_t k = 0; k < n; ++k) {
            const double a = (double(k) / double(n)) * 6.28318;
            point(int64_t(double(cx) + double(r) * std::cos(a)), int64_t(double(cy) + double(r) * std::sin(a)));
        }
    }
    void fill(int64_t cx, int64_t cy, int64_t px) {
        const int64_t r = px - cx;
        // The row at cy + r is left out, and line drops the right-hand end of each row. The row at
        // cy - r has d = 0 and so draws nothing: radius 1 gives just the points (cx - 1, cy) and
        // (cx, cy).
        for (int64_t y = cy - r; y <= cy + r - 1; ++y) {
            const int64_t d = int64_t(std::sqrt(double(r * r - (y - cy) * (y - cy))));
            line(cx - d, y, cx + d, y);
        }
    }
};

ScreenMachine& inMode(ScreenMachine& t, int mode) {
    t.mode(mode);
    t.os().graphicsColour = Colour;
    return t;
}

}  // namespace

TEST(Plotting, PointConversionAndClippingPerMode) {
    struct Case {
        int mode, x, y;
        int column, rowFromBottom;  // -1: nothing set
    } cases[] = {
        {21, 1279, 1023, 639, 511},
        {21, 1280, 0, -1, -1},
        {21, 0, 1024, -1, -1},
        {21, -1, 0, 0, 0},
        {21, 0, -1, 0, 0},
        {21, -2, 0, -1, -1},
        {10, 100, 100, 100, 25},
        {10, 159, 1023, 159, 255},
        {10, 160, 0, -1, -1},
        {10, -1, 0, -1, -1},
        {13, 1279, 1023, 319, 255},
        {13, -3, -3, 0, 0},
        {13, -4, 0, -1, -1},
        {15, 1279, 1023, 639, 255},
        {15, 0, 1024, -1, -1},
        {24, 1055, 1023, 1055, 255},
        {24, 1056, 0, -1, -1},
        {28, 0, 479, 0, 479},
        {28, 0, 480, -1, -1},
        {28, 1279, 0, 639, 0},
        {36, 767, 287, 767, 287},
        {36, 768, 0, -1, -1},
        {36, 0, 288, -1, -1},
        {40, 895, 351, 895, 351},
        {40, 0, 352, -1, -1},
        {50, 799, 599, 799, 599},
        {50, 800, 0, -1, -1},
        {50, 0, 600, -1, -1},
        {50, INT_MIN, INT_MAX, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " (" << c.x << ", " << c.y << ")");
        ScreenMachine t;
        inMode(t, c.mode);
        plot(t.os(), 69, c.x, c.y);
        if (c.column < 0) {
            EXPECT_EQ(t.setPixels(), 0);
            continue;
        }
        EXPECT_EQ(t.setPixels(), 1);
        EXPECT_EQ(t.pixel(c.column, t.height() - 1 - c.rowFromBottom), Colour);
    }
}

TEST(Plotting, LineStopsBeforeItsEndPoint) {
    ScreenMachine t;
    inMode(t, 21);
    plot(t.os(), 4, 0, 0);
    plot(t.os(), 5, 10, 0);
    // Units 0 to 9 fall on columns 0 to 4; the end at 10 would be column 5.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(t.pixel(x, 511), Colour) << x;
    EXPECT_EQ(t.setPixels(), 5);

    plot(t.os(), 5, 10, 0);  // to the point it is already at
    EXPECT_EQ(t.setPixels(), 5);
    plot(t.os(), 1, 600, 600);  // other move codes draw nothing
    EXPECT_EQ(t.setPixels(), 5);
}

TEST(Plotting, CodeTableAndHistory) {
    struct Case {
        uint32_t code;
        const char* debug;
        bool draws;
    } cases[] = {{0, "", false},
                 {4, "", false},
                 {5, "", true},
                 {64, "", true},
                 {71, "", true},
                 {80, "", false},
                 {85, "", false},
                 {96, "", false},
                 {103, "", false},
                 {144, "", true},
                 {152, "", true},
                 {8, "Plot command 8\n", false},
                 {23, "Plot command 16\n", false},
                 {160, "Plot command 160\n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ScreenMachine t;
        inMode(t, 21);
        plot(t.os(), 4, 100, 200);
        // Each code in the table moves the history on by one point, even those that draw nothing
        // or are reported. The report names the group of eight: 23 is shown as 16.
        plot(t.os(), c.code, 300, 400);
        EXPECT_EQ(t.host.debug(), c.debug);
        EXPECT_EQ(t.setPixels() != 0, c.draws);
        const PlotHistory& h = t.shared().plotHistory;
        EXPECT_EQ(h.previousX.load(), 100);
        EXPECT_EQ(h.previousY.load(), 200);
        EXPECT_EQ(h.lastX.load(), 300);
        EXPECT_EQ(h.lastY.load(), 400);
    }
}

TEST(Plotting, CircleEdgeCases) {
    ScreenMachine t;
    inMode(t, 50);                           // pixels are graphics units
    // The radius comes from x alone: 100 - 100 is 0, whatever the 555.
    drawCircle(t.os(), 100, 100, 100, 555);  // radius 0: the centre
    EXPECT_EQ(t.pixel(100, 599 - 100), Colour);
    EXPECT_EQ(t.setPixels(), 1);
    drawCircle(t.os(), 300, 300, 299, 300);  // second point left of the centre
    fillCircle(t.os(), 300, 300, 299, 300);
    fillCircle(t.os(), 300, 300, 300, 300);
    EXPECT_EQ(t.setPixels(), 1);

    // Radius 1000 would take 6285 points; it takes 4096, which leave gaps
    // in the arc that crosses the screen.
    ScreenMachine u;
    inMode(u, 50);
    drawCircle(u.os(), -200, -200, 800, 0);
    Reference capped(u), uncapped(u);
    capped.circle(-200, -200, 800);
    uncapped.circle(-200, -200, 800, 1 << 20);
    EXPECT_EQ(u.frame(), capped.frame);
    // Without a difference here, the match above would not show that the cap was in force.
    EXPECT_NE(capped.frame, uncapped.frame);
}

// Lines with ends on and off screen, negative and 16-bit coordinates, in
// every mode, against the step-by-step reference.
TEST(Plotting, LinesMatchTheStepByStepReference) {
    std::mt19937 random(1234);
    auto among = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int mode : AllModes) {
        SCOPED_TRACE(mode);
        ScreenMachine t;
        inMode(t, mode);
        const int xMax = int(t.width() * (t.width() == 640 ? 2 : t.width() == 320 ? 4 : 1));
        const int yMax = int(t.height() * (t.height() == 512 ? 2 : t.height() == 256 ? 4 : 1));
        // Fixed lines come first, for the edges. The one from (-4, -4) to (-1, -1) steps through
        // -4, -3 and -2: with 4 units per pixel the last two both land on pixel (0, 0) and -4 is
        // clipped.
        std::vector<std::array<int, 4>> lines = {
            {-3, 0, xMax + 3, 0},
            {-1, -1, xMax, yMax},
            {xMax - 1, 0, xMax - 1, yMax + 5},
            {0, yMax - 1, xMax + 9, yMax - 1},
            {-5000, -7000, 9000, 6000},
            {0, 0, 65535, 65535},
            {65535, 0, 0, 65535},
            {-70000, 300, 70000, 301},
            {400, -70000, 401, 70000},
            {xMax, yMax, xMax + 50, yMax + 50},
            {-4, -4, -1, -1},
            {10, 10, 11, 12},
        };
        for (int i = 0; i < 40; ++i)
            lines.push_back({among(-3000, 3000), among(-3000, 3000), among(-3000, 3000), among(-3000, 3000)});
        for (int i = 0; i < 10; ++i)
            lines.push_back({among(0, 65535), among(0, 65535), among(-2000, 4000), among(-2000, 4000)});
        for (const auto& l : lines) {
            SCOPED_TRACE(testing::Message() << l[0] << "," << l[1] << " -> " << l[2] << "," << l[3]);
            clearFrame(t.os());
            drawLine(t.os(), l[0], l[1], l[2], l[3]);
            Reference r(t);
            r.line(l[0], l[1], l[2], l[3]);
            ASSERT_EQ(t.frame(), r.frame);
        }
    }
}

TEST(Plotting, FilledCirclesMatchTheStepByStepReference) {
    std::mt19937 random(99);
    auto among = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int mode : AllModes) {
        SCOPED_TRACE(mode);
        ScreenMachine t;
        inMode(t, mode);
        // Each entry is centre x, centre y and the x of a point on the edge. Radius 1300 around
        // (-1500, -1500) stays clear of the screen, as the origin is about 2121 away.
        std::vector<std::array<int, 3>> circles = {
            {0, 0, 1},        {0, 0, 300},     {-1500, -1500, -200}, {-1000, 500, 200},
            {500, 2000, 900}, {600, 400, 601}, {300, 300, 302},
        };
        for (int i = 0; i < 5; ++i) {
            const int cx = among(-1500, 3000), cy = among(-1500, 2500);
            circles.push_back({cx, cy, cx + among(0, 700)});
        }
        for (const auto& c : circles) {
            SCOPED_TRACE(testing::Message() << c[0] << "," << c[1] << " to x " << c[2]);
            clearFrame(t.os());
            fillCircle(t.os(), c[0], c[1], c[2], 0);
            Reference r(t);
            r.fill(c[0], c[1], c[2]);
            ASSERT_EQ(t.frame(), r.frame);
            clearFrame(t.os());
            drawCircle(t.os(), c[0], c[1], c[2], 0);
            Reference outline(t);
            outline.circle(c[0], c[1], c[2]);
            ASSERT_EQ(t.frame(), outline.frame);
        }
    }
}

// Shapes far too large to step one by one: a filled circle of radius 65535
// around the screen covers it, and lines across the whole 32-bit range set
// exactly the points the formula gives.
TEST(Plotting, HugeShapesAreClippedExactly) {
    for (int mode : AllModes) {
        SCOPED_TRACE(mode);
        ScreenMachine t;
        inMode(t, mode);
        const size_t frame = size_t(t.width()) * t.height();
        fillCircle(t.os(), 500, 400, 500 + 65535, 0);
        EXPECT_EQ(t.frame(), std::vector<uint8_t>(frame, Colour));

        clearFrame(t.os());
        drawLine(t.os(), INT_MIN, 100, INT_MAX, 100);
        Reference row(t);
        // Only x from -10 to 4999 is stepped; the widest screen is 1280 units, so the rest of the
        // range can set nothing.
        for (int64_t x = -10; x < 5000; ++x) row.point(x, 100);
        EXPECT_EQ(t.frame(), row.frame);

        // x-major, so step k lands on x = x0 + k; y follows the formula.
        clearFrame(t.os());
        const int64_t x0 = INT_MIN, y0 = -300, x1 = INT_MAX, y1 = 900;
        drawLine(t.os(), int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1));
        Reference slope(t);
        const __int128 n = x1 - x0, dy = y1 - y0;
        // At x = 0 the step is 2147483648, so y is -300 + 600 = 300.
        for (int64_t x = -10; x < 5000; ++x) slope.point(x, y0 + int64_t((x - x0) * dy / n));
        EXPECT_EQ(t.frame(), slope.frame);

        // Radius 2^32 - 1 from the far corner still covers the screen.
        clearFrame(t.os());
        fillCircle(t.os(), INT_MIN, INT_MIN, INT_MAX, 0);
        EXPECT_EQ(t.frame(), std::vector<uint8_t>(frame, Colour));

        clearFrame(t.os());
        // The radius of 2147483647 would take about 13.5 billion points; the cap of 4096 applies
        // on both sides and keeps the reference quick.
        drawCircle(t.os(), 0, 0, INT_MAX, 0);
        Reference outline(t);
        outline.circle(0, 0, INT_MAX);
        EXPECT_EQ(t.frame(), outline.frame);
    }
}
