// The trace log without its window: filters, the ring, cutting, time format.

#include <gtest/gtest.h>

#include "platform/TraceLog.h"

namespace nimbrel {
namespace {

// A fixed clock handed to the log makes its time prefixes predictable.
TimeOfDay nineFiveThree() { return {9, 5, 3}; }

TEST(TraceLog, AcceptsFiltersAndCutsLines) {
    TraceLog log(nineFiveThree);
    log.trace(3, AcornHardware, "Processor paused");
    // Categories 6 and -1 fall outside the valid range at either end.
    log.trace(-1, 6, "dropped: no such category");
    log.trace(-1, -1, "dropped too");
    // The trailing newline is not kept in the stored line.
    log.trace(-1, EmulatorErrors, "Can't open rom 'x' for reading\n");
    // Switching a filter logs a line of its own, under Always.
    log.toggleFilter(AcornHardware);
    log.trace(3, AcornHardware, "dropped while filtered");
    log.trace(2, Always, std::string(200, 'a'));
    std::vector<std::string> lines = log.lines();
    // The opening line, three accepted traces and the filter's notice; three calls were dropped.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "09:05:03 -1 Always Trace Window has initialised");
    EXPECT_EQ(lines[1], "09:05:03 3 AcornHardware Processor paused");
    EXPECT_EQ(lines[2], "09:05:03 -1 EmulatorErrors Can't open rom 'x' for reading");
    EXPECT_EQ(lines[3], "09:05:03 -1 Always Acorn hardware now ignored");
    EXPECT_EQ(lines[4], "09:05:03 2 Always " + std::string(127, 'a'));
}

TEST(TraceLog, TheRingKeepsTheLast100Lines) {
    TraceLog log(nineFiveThree);
    for (int i = 1; i <= 150; ++i) log.tracef(1, AcornErrors, "line %d", i);
    std::vector<std::string> texts = log.texts();
    ASSERT_EQ(texts.size(), 100u);
    EXPECT_EQ(texts.front(), "line 51");
    EXPECT_EQ(texts.back(), "line 150");
}

TEST(TraceLog, TimeOfDayHasTwoDigitsEach) {
    // Eight characters and the terminating zero.
    char text[9];
    formatTimeOfDay({9, 5, 3}, text);
    EXPECT_STREQ(text, "09:05:03");
    formatTimeOfDay({23, 59, 59}, text);
    EXPECT_STREQ(text, "23:59:59");
}

}  // namespace
}  // namespace nimbrel
