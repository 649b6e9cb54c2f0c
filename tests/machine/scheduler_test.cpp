// The stepped scheduler: who runs which pass, how the counted clock moves
// and how a request is answered, all on the test's thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "os/Clock.h"
#include "tests/support/ProcessorDifference.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

// Three processors waiting for syncs on the counted clock and storing what
// they read, continued and then run for `rounds` rounds.
void runClockWaits(TestMachine& t, int rounds) {
    t.loadImage("clock_waits", 0x8000);
    t.machine->startAddress = 0x8000;
    t.machine->resetMachine();
    t.machine->continueAll();
    for (int r = 0; r < rounds; ++r)
        for (int n = 1; n <= t.machine->processorCount(); ++n) t.machine->runPassOn(n);
}

TEST(SteppedScheduler, TheSamePassesGiveTheSameMachine) {
    TestMachine a(processors(3)), b(processors(3));
    constexpr int Rounds = 200'000;
    runClockWaits(a, Rounds);
    runClockWaits(b, Rounds);
    EXPECT_GT(a.word(0x8104), 0u) << "the program saw syncs";
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(processorDifferences(a.cpu(n), b.cpu(n)), "") << n;
        EXPECT_EQ(a.os(n).countedMicroseconds, b.os(n).countedMicroseconds) << n;
    }
    EXPECT_EQ(memoryDifference(a.machine->bytes(), b.machine->bytes(), 0, a.machine->memorySize()), "");
}

TEST(SteppedScheduler, APassThatExecutesMovesItsProcessorsClockByOneInstruction) {
    TestMachine t(processors(2));
    t.loadImage("count_loop", 0x8000);
    t.startAt(0x8000, USR, 0, 1);
    uint64_t before1 = t.os(1).countedMicroseconds, before2 = t.os(2).countedMicroseconds;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t.step(1), PassResult::Executed);
    EXPECT_EQ(t.step(2), PassResult::Idle) << "processor 2 is paused";
    EXPECT_EQ(t.os(1).countedMicroseconds - before1, 10u);
    EXPECT_EQ(t.os(2).countedMicroseconds, before2);
}

// clock_race for `instructions`, in passes of up to `length`; watching
// (for writes) a word it never touches when asked.
void raceTheClock(TestMachine& t, uint64_t instructions, uint32_t length, bool watching = false) {
    t.loadImage("clock_race", 0x8000);
    t.startAt(0x8000);
    if (watching) t.machine->debugTarget().addWatchpoint(1, 0x30000, 4, WatchWrite);
    for (uint64_t left = instructions; left != 0;) {
        uint64_t before = t.cpu().instructionsRun.load();
        ASSERT_EQ(t.machine->runPassOn(1, uint32_t(std::min<uint64_t>(length, left))), PassResult::Executed);
        left -= t.cpu().instructionsRun.load() - before;
    }
}

// Passes of many instructions, on either core, watching memory or not,
// leave the machine passes of one instruction leave: a call in the middle of
// a long pass reads the clock at the instructions before it, and a wait for
// the sync ends where it would. clock_race turns an instruction more or less in front of any call
// into a different place in the program.
TEST(SteppedScheduler, LongPassesGiveTheMachineOfOneInstructionPasses) {
    constexpr uint64_t Instructions = 250'003;  // a dozen syncs
    TestMachine one(processors(1), CoreKind::Interpreter);
    raceTheClock(one, Instructions, 1);
    EXPECT_EQ(one.cpu().userBank[4], Instructions / MicrosecondsPerVsync) << "a sync every 20000 instructions";
    EXPECT_GT(one.cpu().userBank[6], 1000u) << "the time was read";
    for (CoreKind core : {CoreKind::Interpreter, CoreKind::Translator})
        for (uint32_t length : {7u, 999u, 65'536u})
            for (bool watching : {false, true}) {
                SCOPED_TRACE(std::string(coreName(core)) + ", passes of " + std::to_string(length) +
                             (watching ? ", watching" : ""));
                TestMachine t(processors(1), core);
                raceTheClock(t, Instructions, length, watching);
                EXPECT_EQ(processorDifferences(one.cpu(), t.cpu()), "");
                EXPECT_EQ(memoryDifference(one.machine->bytes(), t.machine->bytes(), 0, t.machine->memorySize()), "");
                EXPECT_EQ(t.os().countedMicroseconds, Instructions);
                EXPECT_EQ(t.os().vsyncDue, one.os().vsyncDue);
            }
}

// A request is answered by rounds of every processor, so the others move
// on while the asked one answers: a step of processor 2 gives processor 1,
// running, one pass too.
TEST(SteppedScheduler, ARequestIsAnsweredByRoundsOfEveryProcessor) {
    TestMachine t(processors(2));
    t.loadImage("count_loop", 0x8000);
    t.startAt(0x8000, USR, 0, 1);
    t.startAt(0x8000, USR, 0, 2);
    t.machine->pauseProcessor(2);
    uint64_t ran1 = t.cpu(1).instructionsRun.load(), ran2 = t.cpu(2).instructionsRun.load();
    t.machine->stepProcessor(2);
    EXPECT_EQ(t.cpu(2).runState.load(), RunState::Paused);
    EXPECT_EQ(t.cpu(2).instructionsRun.load() - ran2, 1u);
    EXPECT_EQ(t.cpu(1).instructionsRun.load() - ran1, 1u);
    EXPECT_EQ(t.cpu(1).runState.load(), RunState::Running);
}

}  // namespace
}  // namespace nimbrel::test
