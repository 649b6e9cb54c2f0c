// Where the frame is drawn at each view scale, and the point under the
// pointer moved into it.

#include <gtest/gtest.h>

#include "frontend/ScreenLayout.h"

namespace nimbrel {
namespace {

struct LayoutCase {
    const char* name;
    int frameWidth, frameHeight;
    ViewScale scale;
    bool correctAspect;
    int clientWidth, clientHeight;
    ViewRect expected;
};

const LayoutCase layoutCases[] = {
    {"1x keeps the top-left corner", 640, 512, ViewScale::One, false, 1920, 1080, {0, 0, 640, 512}},
    {"3x may overflow the client", 640, 512, ViewScale::Three, false, 1024, 768, {0, 0, 1920, 1536}},
    {"fit takes the largest whole factor, centred", 640, 512, ViewScale::Fit, false, 1920, 1080, {320, 28, 1280, 1024}},
    {"fit in a client exactly the frame", 640, 512, ViewScale::Fit, false, 640, 512, {0, 0, 640, 512}},
    {"fit shrinks keeping proportions when 1x is too big",
     800,
     600,
     ViewScale::Fit,
     false,
     400,
     600,
     {0, 150, 400, 300}},
    {"fit shrinks to the height", 800, 600, ViewScale::Fit, false, 1000, 300, {300, 0, 400, 300}},
    {"aspect doubles rows of a wide mode", 640, 256, ViewScale::Two, true, 100, 100, {0, 0, 1280, 1024}},
    {"aspect doubles columns of a tall mode", 160, 256, ViewScale::One, true, 100, 100, {0, 0, 320, 256}},
    {"aspect leaves square modes alone", 800, 600, ViewScale::One, true, 100, 100, {0, 0, 800, 600}},
    {"aspect off draws pixels square", 640, 256, ViewScale::One, false, 100, 100, {0, 0, 640, 256}},
    {"fit with aspect", 640, 256, ViewScale::Fit, true, 1300, 1100, {10, 38, 1280, 1024}},
    {"no frame draws nothing", 0, 0, ViewScale::Fit, false, 640, 512, {0, 0, 0, 0}},
    {"a client of nothing still gives a pixel", 640, 512, ViewScale::Fit, false, 0, 0, {0, 0, 1, 1}},
};

TEST(ScreenLayout, FrameRectAtEachScale) {
    for (const LayoutCase& c : layoutCases) {
        SCOPED_TRACE(c.name);
        ViewRect r = frameRect(c.frameWidth, c.frameHeight, c.scale, c.correctAspect, c.clientWidth, c.clientHeight);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
    }
}

TEST(ScreenLayout, PointsOutsideTheImageAreClampedToItsEdge) {
    const ViewRect drawn{320, 28, 1280, 1024};
    struct Case {
        int x, y, insideX, insideY;
    } cases[] = {
        {320, 28, 0, 0}, {1599, 1051, 1279, 1023}, {0, 0, 0, 0}, {5000, 5000, 1279, 1023}, {960, -7, 640, 0},
    };
    for (const Case& c : cases) {
        ClientPoint p = pointInRect(drawn, c.x, c.y);
        EXPECT_EQ(p.x, c.insideX) << c.x;
        EXPECT_EQ(p.y, c.insideY) << c.y;
    }
}

}  // namespace
}  // namespace nimbrel
