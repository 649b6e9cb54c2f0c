// Where the frame is drawn at each view scale, and the point under the
// pointer moved into it.

#include <gtest/gtest.h>

#include "frontend/ScreenLayout.h"

namespace nimbrel {
namespace {

// One call of frameRect and the rectangle it must give; the name labels the row when a check
// fails.
struct LayoutCase {
    const char* name;
    int frameWidth, frameHeight;
    ViewScale scale;
    bool correctAspect;
    int clientWidth, clientHeight;
    ViewRect expected;
};

// Fit takes the smaller whole quotient, at least 1: 1920 / 640 = 3 and 1080 / 512 = 2 give 2, so
// the picture is 1280 x 1024 with margins (1920 - 1280) / 2 = 320 and (1080 - 1024) / 2 = 28. Each
// axis is centred by itself, and a negative margin becomes 0. Aspect correction comes before the
// scale: 640 x 256 is fitted as 640 x 512.
const LayoutCase layoutCases[] = {
    {"1x keeps the top-left corner", 640, 512, ViewScale::One, false, 1920, 1080, {0, 0, 640, 512}},
    {"3x may overflow the client", 640, 512, ViewScale::Three, false, 1024, 768, {0, 0, 1920, 1536}},
    {"fit takes the largest whole factor, centred", 640, 512, ViewScale::Fit, false, 1920, 1080, {320, 28, 1280, 1024}},
    {"fit in a client exactly the frame", 640, 512, ViewScale::Fit, false, 640, 512, {0, 0, 640, 512}},
    {"fit never shrinks below 1x: it overflows from the top-left",
     800,
     600,
     ViewScale::Fit,
     false,
     400,
     600,
     {0, 0, 800, 600}},
    {"fit below 1x across still centres down", 800, 600, ViewScale::Fit, false, 1000, 300, {100, 0, 800, 600}},
    {"aspect doubles rows of a wide mode", 640, 256, ViewScale::Two, true, 100, 100, {0, 0, 1280, 1024}},
    {"aspect doubles columns of a tall mode", 160, 256, ViewScale::One, true, 100, 100, {0, 0, 320, 256}},
    {"aspect leaves square modes alone", 800, 600, ViewScale::One, true, 100, 100, {0, 0, 800, 600}},
    {"aspect off draws pixels square", 640, 256, ViewScale::One, false, 100, 100, {0, 0, 640, 256}},
    {"fit with aspect", 640, 256, ViewScale::Fit, true, 1300, 1100, {10, 38, 1280, 1024}},
    {"no frame draws nothing", 0, 0, ViewScale::Fit, false, 640, 512, {0, 0, 0, 0}},
    {"a client of nothing draws 1x", 640, 512, ViewScale::Fit, false, 0, 0, {0, 0, 640, 512}},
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

TEST(ScreenLayout, ThePictureAtEachScaleAndTheClientThatShowsIt) {
    EXPECT_EQ(pictureSize(640, 512, ViewScale::Two, false), (ViewSize{1280, 1024}));
    EXPECT_EQ(pictureSize(640, 256, ViewScale::Three, true), (ViewSize{1920, 1536}));
    // No client size is passed here, so Fit gives the 1x size.
    EXPECT_EQ(pictureSize(800, 600, ViewScale::Fit, false), (ViewSize{800, 600})) << "Fit: at least 1x";

    // A bar along one side takes 15 pixels from the room on the other axis. In the last row 795
    // fits into 800, but the height of 1200 needs a side bar; 795 + 15 = 810 no longer fits, so
    // both bars are needed and the client takes all the room.
    struct Case {
        const char* name;
        ViewSize picture, available, client;
    } cases[] = {
        {"fits: the picture's size", {1056, 256}, {1600, 1100}, {1056, 256}},
        {"too wide: a bar across the bottom", {1056, 256}, {800, 1100}, {800, 256 + 15}},
        {"too tall: a bar down the side", {800, 1200}, {1600, 1000}, {800 + 15, 1000}},
        {"both: all of the room", {2560, 2048}, {1600, 1000}, {1600, 1000}},
        {"the side bar makes it too wide", {795, 1200}, {800, 1000}, {800, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewSize client = clientFor(c.picture, c.available, 15);
        EXPECT_EQ(client.width, c.client.width);
        EXPECT_EQ(client.height, c.client.height);
    }
}

TEST(ScreenLayout, PointsOutsideTheImageAreClampedToItsEdge) {
    // The image covers 320 to 1599 across and 28 to 1051 down; 320 + 1280 = 1600 is already
    // outside.
    const ViewRect drawn{320, 28, 1280, 1024};
    struct Case {
        int x, y, insideX, insideY;
    } cases[] = {
        {320, 28, 0, 0}, {1599, 1051, 1279, 1023}, {0, 0, 0, 0}, {5000, 5000, 1279, 1023}, {960, -7, 640, 0},
    };
    for (const Case& c : cases) {
        // Each axis is clamped by itself: (960, -7) gives 960 - 320 = 640 across and 0 down. The
        // result counts drawn pixels from the image's corner and is not divided by the view scale.
        ClientPoint p = pointInRect(drawn, c.x, c.y);
        EXPECT_EQ(p.x, c.insideX) << c.x;
        EXPECT_EQ(p.y, c.insideY) << c.y;
    }
}

}  // namespace
}  // namespace nimbrel
