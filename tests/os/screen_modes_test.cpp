// Screen modes: the table, what a mode change does to geometry, cursor,
// screen memory and the trace log, and unknown mode numbers.

#include <gtest/gtest.h>

#include <string>

#include "platform/TraceLog.h"
#include "tests/os/screen_fixture.h"

using namespace nimbrel;
using namespace nimbrel::test;

// Processor 2 changes the mode on a two-processor machine, so the test can tell the caller's
// cursor, which goes home, from processor 1's, which must not move.
TEST(ScreenModes, ModeChangeSetsGeometryHomesCallerClearsFrameAndTraces) {
    struct Mode {
        int number, width, height;
    } modes[] = {{10, 160, 256}, {13, 320, 256}, {15, 640, 256}, {21, 640, 512}, {24, 1056, 256},
                 {28, 640, 480}, {36, 768, 288}, {40, 896, 352}, {50, 800, 600}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.number);
        ScreenMachine t(2);
        // A nonzero fill makes the clear visible and shows where it stops.
        t.fillScreenMemory(0x77);
        for (int n : {1, 2}) {
            t.os(n).cursorColumn = 70;
            t.os(n).cursorRow = 60;
        }
        t.mode(m.number, 2);

        EXPECT_EQ(t.width(), m.width);
        EXPECT_EQ(t.height(), m.height);
        // One byte per pixel, which the trace line below gives as 8 bits.
        EXPECT_EQ(t.shared().screen.bpp(), 1);
        EXPECT_EQ(t.os(2).cursorColumn, 0);
        EXPECT_EQ(t.os(2).cursorRow, 0);
        EXPECT_EQ(t.os(1).cursorColumn, 70);  // other processors keep theirs
        EXPECT_EQ(t.os(1).cursorRow, 60);
        const size_t frame = size_t(m.width) * m.height;
        EXPECT_EQ(t.frame(), std::vector<uint8_t>(frame, 0));
        // The byte just past the new frame keeps its fill: mode 10 clears 160 * 256 = 40960 bytes,
        // so byte 40960 is still 0x77.
        EXPECT_EQ(t.screen()[frame], 0x77);

        const std::string line =
            "Screen mode changed to X " + std::to_string(m.width) + ", Y " + std::to_string(m.height) + ", Bpp 8";
        const std::vector<std::string> lines = t.traceLog.lines();
        ASSERT_FALSE(lines.empty());
        // Dropping 9 characters removes the "HH:MM:SS " prefix, whose value depends on the clock.
        EXPECT_EQ(lines.back().substr(9), std::string("2 ") + TraceLog::categoryName(AcornHardware) + " " + line);
    }
}

TEST(ScreenModes, UnknownModeOnlyPrintsALine) {
    for (int number : {0, 12, 20, 255}) {
        SCOPED_TRACE(number);
        ScreenMachine t;
        t.fillScreenMemory(0x77);
        t.os().cursorColumn = 4;
        t.os().cursorRow = 5;
        // The log can hold lines from start-up, so the check compares counts instead of expecting
        // an empty log.
        const size_t traced = t.traceLog.lines().size();
        t.mode(number);
        EXPECT_EQ(t.host.standard(), "Unknown screen mode " + std::to_string(number) + "\n");
        // 640 x 512 is the geometry the machine had before the refused change.
        EXPECT_EQ(t.width(), 640);
        EXPECT_EQ(t.height(), 512);
        EXPECT_EQ(t.pixel(0, 0), 0x77);
        EXPECT_EQ(t.os().cursorColumn, 4);
        EXPECT_EQ(t.os().cursorRow, 5);
        EXPECT_EQ(t.traceLog.lines().size(), traced);
    }
    // Asked directly, because a VDU byte cannot carry -1: it would arrive as 255.
    EXPECT_EQ(findScreenMode(-1), nullptr);
}

TEST(ScreenModes, OtherProcessorsCursorWrapsIntoTheSmallerModeOnItsNextCharacter) {
    ScreenMachine t(2);
    t.os(1).cursorColumn = 70;
    t.os(1).cursorRow = 60;
    t.mode(10, 2);  // 160 x 256: 20 columns, 32 rows
    // Column 70 is past 20 columns and row 60 past 32 rows, so the letter lands in the top left
    // cell and the cursor ends one to its right.
    t.vdu({'A'}, 1);
    EXPECT_EQ(t.os(1).cursorColumn, 1);
    EXPECT_EQ(t.os(1).cursorRow, 0);
}
