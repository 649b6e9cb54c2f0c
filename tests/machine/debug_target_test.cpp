// The debug target's stops: each reason told once to every listener, with
// what the listener needs to report it, and told before the answer that
// follows it, wherever the stop was asked for.

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

constexpr uint32_t Code = 0x8000;
constexpr uint32_t Counter = Code + 0x20;  // watch_loop's variable

struct Expected {
    const char* name;
    std::function<void(TestMachine&)> cause;
    StopWhy why;
    uint32_t pc;
};

TEST(DebugTarget, EveryKindOfStopIsToldOnceToEachListener) {
    auto runUntilStopped = [](TestMachine& t) { t.run(10'000); };
    const Expected cases[] = {
        {"breakpoint",
         [&](TestMachine& t) {
             t.machine->debugTarget().addBreakpoint(1, Code + 0x14);
             t.startAt(Code);
             runUntilStopped(t);
         },
         StopWhy::Breakpoint, Code + 0x14},
        {"watchpoint",
         [&](TestMachine& t) {
             t.machine->debugTarget().addWatchpoint(1, Counter, 4, WatchWrite);
             t.startAt(Code);
             runUntilStopped(t);
         },
         StopWhy::Watchpoint, Code + 0x10},
        {"step",
         [](TestMachine& t) {
             t.startAt(Code);
             t.machine->debugTarget().pause(1);
             t.machine->debugTarget().step(1);
         },
         StopWhy::StepDone, Code + 4},
        {"halt",
         [&](TestMachine& t) {
             t.startAt(Code);
             runUntilStopped(t);
         },
         StopWhy::Halted, Code + 0x20},
        {"pause",
         [](TestMachine& t) {
             t.startAt(Code);
             t.step();
             t.machine->debugTarget().pause(1);
         },
         StopWhy::Paused, Code + 4},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine t(processors(2));
        t.loadImage("watch_loop", Code);
        DebugTarget& target = t.machine->debugTarget();
        StopCursor gdb = target.listen(), window = target.listen();
        c.cause(t);
        for (StopCursor* listener : {&gdb, &window}) {
            std::vector<StopEvent> stops = target.takeStops(*listener);
            ASSERT_EQ(stops.size(), 1u);
            EXPECT_EQ(stops[0].processor, 1);
            EXPECT_EQ(stopWhyName(stops[0].why), stopWhyName(c.why));
            EXPECT_EQ(stops[0].pc, c.pc);
            if (c.why == StopWhy::Watchpoint) {
                EXPECT_EQ(stops[0].dataAddress, Counter);
                EXPECT_EQ(stops[0].watchKind, uint32_t(WatchWrite));
                EXPECT_EQ(stops[0].oldValue, 0u);
                EXPECT_EQ(stops[0].newValue, 1u);
                EXPECT_EQ(stops[0].instructionAddress, Code + 0x0C);
            }
            EXPECT_TRUE(target.takeStops(*listener).empty()) << "told once";
        }
        // A listener that came later hears of none of it.
        StopCursor late = target.listen();
        EXPECT_TRUE(target.takeStops(late).empty());
    }
}

TEST(DebugTarget, APauseOfAProcessorThatDoesNotRunIsNoStop) {
    TestMachine t(processors(1));
    DebugTarget& target = t.machine->debugTarget();
    StopCursor cursor = target.listen();
    target.pause(1);
    target.pauseAll();
    EXPECT_TRUE(target.takeStops(cursor).empty());
}

// On host threads: the Debug window pauses a processor; a listener on
// another thread, waiting as the GDB server does, is told, and the one that
// paused finds the stop told as soon as its pause is answered.
TEST(DebugTargetThreads, APauseFromTheWindowReachesAListenerOnAnotherThread) {
    TestMachine t(processors(2), Threading::HostThreads);
    t.loadImage("count_loop", Code);
    DebugTarget& target = t.machine->debugTarget();
    StopCursor window = target.listen();
    std::vector<StopEvent> heard;
    std::atomic<bool> listening{false};
    std::thread gdb([&] {
        StopCursor cursor = target.listen();
        listening.store(true);
        // Bounded: a stop that never comes ends the test, not the run.
        for (int i = 0; i < 2000 && heard.empty(); ++i) {
            target.waitForStop(cursor, 5);
            heard = target.takeStops(cursor);
        }
    });
    while (!listening.load()) std::this_thread::yield();
    t.machine->startAddress = Code;
    t.machine->resetMachine();
    target.resume(1);
    // Until it has run (a continue is answered once it is taken).
    for (int i = 0; i < 1'000'000 && t.cpu(1).instructionsRun.load() == 0; ++i) std::this_thread::yield();
    target.pause(1);
    std::vector<StopEvent> mine = target.takeStops(window);
    gdb.join();
    ASSERT_EQ(mine.size(), 1u) << "told before the pause was answered";
    EXPECT_EQ(mine[0].why, StopWhy::Paused);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].processor, 1);
    EXPECT_EQ(heard[0].why, StopWhy::Paused);
    EXPECT_EQ(heard[0].pc, (target.r15(1) & PcMask) - 8);
    EXPECT_EQ(target.state(2), RunState::Paused) << "the other processor was left alone";
}

}  // namespace
}  // namespace nimbrel::test
