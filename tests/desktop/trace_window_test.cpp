// The trace window: hidden until asked for, its filter commands, the rows it
// draws from the ring, and closing that only hides it.

#include <gtest/gtest.h>

#include "desktop/TraceWindow.h"
#include "desktop/toolkit/RepeatingTimer.h"
#include "platform/TraceLog.h"
#include "tests/desktop/GuiTest.h"

namespace nimbrel::test {
namespace {

// Checks the trace window at three levels. The first test runs filter commands on a window with
// its own TraceLog and watches both the filter and the notice logged. The second needs no window:
// it fills a log and reads the rows that traceRows makes from it. The last opens and closes the
// window through the main window's commands.
TEST(TraceWindow, FilterCommandsToggleAndLogTheirNotice) {
    struct Toggle {
        int command;
        const char* ignored;
        const char* traced;
    };
    const Toggle toggles[] = {
        {40036, "Emulator errors now ignored", "Emulator errors now traced"},
        {40037, "Acorn errors now ignored", "Acorn errors now traced"},
        {40038, "Acorn traces now ignored", "Acorn traces now traced"},
        {40039, "Miscellaneous now ignored", "Miscellaneous now traced"},
        {40040, "Acorn hardware now ignored", "Acorn hardware now traced"},
    };
    CapturingHost host;
    TraceLog log;
    TraceWindow window(log, host);
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.command);
        // The commands run in category order, so 40036 is category 0 and 40040 is category 4.
        int category = t.command - 40036;
        window.runCommand(t.command);
        // True means traced. These filters start on, so the first command turns one off and the
        // second turns it on again.
        EXPECT_FALSE(log.filter(category));
        // The notice is logged even though the category has just been turned off.
        EXPECT_EQ(log.texts().back(), t.ignored);
        size_t lines = log.texts().size();
        log.trace(1, category, "dropped");
        EXPECT_EQ(log.texts().size(), lines);
        window.runCommand(t.command);
        EXPECT_TRUE(log.filter(category));
        EXPECT_EQ(log.texts().back(), t.traced);
    }
}

TEST(TraceWindow, RowsRunNewestFirstRoundTheRing) {
    // A fixed clock makes the time column predictable.
    TraceLog log([] { return TimeOfDay{9, 5, 3}; });
    // Slot 0 holds the start-up line; slots 1..99 stay empty for now.
    std::vector<TraceRow> fresh = traceRows(log, 3);
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_FALSE(fresh[0].empty);
    EXPECT_EQ(fresh[0].text, "Trace Window has initialised");
    EXPECT_TRUE(fresh[1].empty && fresh[2].empty);

    for (int i = 1; i <= 105; ++i) log.tracef(i % 2 ? -1 : 12, AcornErrors, "line %d\n", i);
    std::vector<TraceRow> rows = traceRows(log, 101);
    ASSERT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows[0].text, "line 105");  // drawn without its line end
    EXPECT_EQ(rows[0].label, "");         // host side: no label
    EXPECT_EQ(rows[1].label, "Pr12");
    EXPECT_EQ(rows[0].time, "09:05:03");
    EXPECT_EQ(rows[99].text, "line 6");     // the oldest kept
    EXPECT_EQ(rows[100].text, "line 105");  // a taller window shows the ring again
}

TEST(TraceWindow, HiddenUntilShownAndClosingOnlyHides) {
    GuiMachine gui;
    TraceWindow& trace = gui.window->traceWindow();
    EXPECT_FALSE(trace.isVisible());
    EXPECT_EQ(trace.windowTitle(), "Nimbrel Trace Window");
    EXPECT_EQ(trace.repaintTimer().identifier(), 1127);
    EXPECT_EQ(trace.repaintTimer().period(), 2000);
    // The timer runs even while the window is hidden.
    EXPECT_TRUE(trace.repaintTimer().isActive());

    gui.window->runCommand(40028);
    EXPECT_TRUE(trace.isVisible());
    EXPECT_FALSE(trace.isMaximized());
    trace.close();
    EXPECT_FALSE(trace.isVisible());
    gui.machine().pauseAll();  // traced while hidden
    gui.window->runCommand(40028);
    EXPECT_TRUE(trace.isVisible());
    // The newest row proves that the log kept collecting while the window was closed.
    EXPECT_EQ(traceRows(gui.window->traceLog(), 1)[0].text, "Processors paused");
    trace.runCommand(traceCommand::ExitTraces);
    EXPECT_FALSE(trace.isVisible());
}

}  // namespace
}  // namespace nimbrel::test
