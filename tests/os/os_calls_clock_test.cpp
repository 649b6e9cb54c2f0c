// The clock on counted time, as machines stepped without threads see it:
// one instruction is one microsecond, and a wait for the vertical sync runs
// its call again until the processor's clock reaches the sync.

#include <gtest/gtest.h>

#include "os/Clock.h"
#include "tests/os/os_calls_fixture.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

constexpr uint32_t Program = 0x8000;
constexpr uint32_t WaitAddress = Program + 0x18;
constexpr uint32_t Starts = Program + 0x100, Syncs = Program + 0x104, Time = Program + 0x108;
constexpr uint64_t PassesPerSync = MicrosecondsPerVsync;  // one pass, one instruction, one microsecond

TEST(Clock, CountedTimeFollowsTheInstructionsExecuted) {
    TestMachine t;
    t.loadImage("clock_waits", Program);
    t.startAt(Program);
    uint64_t passes = 0;
    for (uint32_t sync = 1; sync <= 3; ++sync) {
        SCOPED_TRACE(sync);
        while (t.word(Syncs) < sync && passes < 4 * PassesPerSync) {
            t.step();
            ++passes;
        }
        ASSERT_EQ(t.word(Syncs), sync);
        // The sync comes when the clock reaches it, a few instructions of
        // the loop later the time is read.
        EXPECT_GE(passes, sync * PassesPerSync);
        EXPECT_LE(passes, sync * PassesPerSync + 8);
        EXPECT_EQ(t.word(Time), 2 * sync) << "centiseconds";
    }
    EXPECT_EQ(t.word(Starts), 1u);
}

TEST(Clock, SingleStepEndsAVsyncWaitAndResetForgetsIt) {
    TestMachine t;
    t.loadImage("clock_waits", Program);
    t.startAt(Program);
    while (t.nextAddress() != WaitAddress) t.step();
    for (int i = 0; i < 100; ++i) t.step();
    EXPECT_EQ(t.nextAddress(), WaitAddress) << "still waiting";
    t.cpu().runState.store(RunState::Paused);
    t.machine->stepProcessor(1);
    EXPECT_EQ(t.nextAddress(), WaitAddress + 4) << "a step ends the wait";
    EXPECT_EQ(t.word(Syncs), 0u);

    // A wait cut short by a reset: the program after the reset, reaching its
    // first wait long after the sync the cut one was for, waits a whole one.
    t.machine->continueProcessor(1);
    while (t.nextAddress() != WaitAddress) t.step();
    t.step();
    t.machine->startAddress = Program;
    t.machine->resetMachine();
    t.machine->continueAll();
    while (t.word(Starts) < 2) t.step();
    t.os().countedMicroseconds += 3 * PassesPerSync;
    uint64_t before = t.os().countedMicroseconds;
    while (t.nextAddress() != WaitAddress + 4) t.step();
    uint64_t waited = t.os().countedMicroseconds - before;
    EXPECT_LE(waited, PassesPerSync + 8);
    EXPECT_GE(waited, PassesPerSync - (before % PassesPerSync));
}

}  // namespace
