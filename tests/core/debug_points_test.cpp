// The set of breakpoints and watchpoints beside the Debug window's box:
// exact stops in passes of a thread's budget, inside blocks and loops already
// decoded, and what a watchpoint reports.

#include <gtest/gtest.h>

#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

constexpr uint32_t Code = 0x8000;

// Passes of a thread's budget until processor 1 stops running; at most
// `passes` of them.
void runThreadPasses(TestMachine& t, int passes = 100) {
    for (int i = 0; i < passes && t.cpu().runState.load() == RunState::Running; ++i) runPass(t.cpu(), ThreadPassBudget);
}

TEST(DebugPoints, BreakpointStopsExactlyInsideADecodedLoop) {
    // count_loop: MOV R0,#0 at 0x8000, then ADD at 0x8004 and B 0x8004 at
    // 0x8008, a loop running as one decoded block.
    for (uint32_t address : {0x8004u, 0x8008u}) {
        SCOPED_TRACE(address);
        TestMachine t;
        t.loadImage("count_loop", Code);
        t.startAt(Code);
        runPass(t.cpu(), ThreadPassBudget);
        ASSERT_EQ(t.cpu().runState.load(), RunState::Running);
        uint32_t before = t.cpu().userBank[0];
        ASSERT_TRUE(t.machine->debugTarget().addBreakpoint(1, address));
        runThreadPasses(t);
        EXPECT_EQ(t.cpu().runState.load(), RunState::AtBreakpoint);
        EXPECT_EQ(t.nextAddress(), address);
        EXPECT_EQ(t.cpu().debug.stop.reason, StopReason::Breakpoint);
        EXPECT_LE(t.cpu().userBank[0], before + 1) << "stopped in the first round after the pass";

        // It holds against continue and step; removed, the loop goes on.
        t.cpu().runState.store(RunState::ContinueRequest);
        runPass(t.cpu(), ThreadPassBudget);
        EXPECT_EQ(t.nextAddress(), address);
        ASSERT_TRUE(t.machine->debugTarget().removeBreakpoint(1, address));
        t.cpu().runState.store(RunState::ContinueRequest);
        runPass(t.cpu(), ThreadPassBudget);
        EXPECT_EQ(t.cpu().runState.load(), RunState::Running);
        EXPECT_GT(t.cpu().userBank[0], before + 100);
    }
}

TEST(DebugPoints, SetHoldsSixtyFourBesideTheBoxAndListsTheBoxFirst) {
    TestMachine t;
    t.machine->debugTarget().setBreakpoint(1, 0x8001);
    for (uint32_t i = 0; i < MaxBreakpoints; ++i)
        EXPECT_TRUE(t.machine->debugTarget().addBreakpoint(1, 0x10000 + 4 * i));
    EXPECT_FALSE(t.machine->debugTarget().addBreakpoint(1, 0x20000)) << "full";
    EXPECT_TRUE(t.machine->debugTarget().removeBreakpoint(1, 0x10000));
    EXPECT_FALSE(t.machine->debugTarget().removeBreakpoint(1, 0x10000)) << "gone already";
    EXPECT_FALSE(t.machine->debugTarget().addBreakpoint(1, 0x10004)) << "there already";
    std::vector<uint32_t> list = t.machine->debugTarget().breakpoints(1);
    ASSERT_EQ(list.size(), size_t(MaxBreakpoints));
    EXPECT_EQ(list[0], 0x8000u);
}

struct WatchCase {
    const char* what;
    uint32_t start, length;
    WatchKind kind;
    uint32_t instruction;  // offset of the instruction that stops, from Code
    uint32_t reported;     // WatchWrite or WatchRead
    uint32_t oldValue, newValue;
};

// watch_loop: STR R0 to counter (+0x20) at +0x0C, LDR it back at +0x10.
const WatchCase watchCases[] = {
    {"write", Code + 0x20, 4, WatchWrite, 0x0C, WatchWrite, 0, 1},
    {"read", Code + 0x20, 4, WatchRead, 0x10, WatchRead, 1, 1},
    {"access to one byte of it", Code + 0x21, 1, WatchAccess, 0x0C, WatchWrite, 0, 0},
};

TEST(DebugPoints, WatchpointStopsRightAfterTheAccessWithOldAndNewValue) {
    for (const WatchCase& c : watchCases) {
        SCOPED_TRACE(c.what);
        TestMachine t;
        t.loadImage("watch_loop", Code);
        t.startAt(Code);
        ASSERT_TRUE(t.machine->debugTarget().addWatchpoint(1, c.start, c.length, c.kind));
        runThreadPasses(t);
        const StopReport& r = t.cpu().debug.stop;
        ASSERT_EQ(t.cpu().runState.load(), RunState::AtBreakpoint);
        EXPECT_EQ(r.reason, StopReason::Watchpoint);
        EXPECT_EQ(r.instructionAddress, Code + c.instruction);
        EXPECT_EQ(t.nextAddress(), Code + c.instruction + 4) << "right after the access";
        EXPECT_EQ(r.kind, c.reported);
        EXPECT_EQ(r.dataAddress, std::max(c.start, Code + 0x20));
        EXPECT_EQ(r.watchStart, c.start);
        EXPECT_EQ(r.oldValue, c.oldValue);
        EXPECT_EQ(r.newValue, c.newValue);
    }
}

TEST(DebugPoints, WatchpointStopsEveryTimeAndNotBesideItsRange) {
    TestMachine t;
    t.loadImage("watch_loop", Code);
    t.startAt(Code);
    ASSERT_TRUE(t.machine->debugTarget().addWatchpoint(1, Code + 0x20, 4, WatchWrite));
    ASSERT_TRUE(t.machine->debugTarget().addWatchpoint(1, Code + 0x24, 4, WatchAccess));  // beside it: never touched
    for (uint32_t round = 1; round <= 5; ++round) {
        runThreadPasses(t);
        ASSERT_EQ(t.cpu().runState.load(), RunState::AtBreakpoint) << round;
        EXPECT_EQ(t.cpu().debug.stop.oldValue, round - 1);
        EXPECT_EQ(t.cpu().debug.stop.newValue, round);
        t.cpu().runState.store(RunState::ContinueRequest);
        runPass(t.cpu(), 1);
    }
    runThreadPasses(t);
    EXPECT_EQ(t.cpu().runState.load(), RunState::Halted);
    EXPECT_TRUE(t.machine->debugTarget().removeWatchpoint(1, Code + 0x20, 4, WatchWrite));
    EXPECT_FALSE(t.machine->debugTarget().removeWatchpoint(1, Code + 0x20, 4, WatchWrite));
}

TEST(DebugPoints, WatchpointSeesABlockTransferAndAStep) {
    TestMachine t;
    // MOV R1,#0x9000; STMIA R1,{R0,R2}; B .
    t.loadWords(Code, {0xE3A01A09, 0xE8810005, 0xEAFFFFFE});
    t.startAt(Code);
    t.cpu().userBank[2] = 0x55;
    ASSERT_TRUE(t.machine->debugTarget().addWatchpoint(1, 0x9004, 4, WatchWrite));
    t.cpu().runState.store(RunState::StepRequest);
    runPass(t.cpu(), ThreadPassBudget);
    EXPECT_EQ(t.cpu().runState.load(), RunState::Paused) << "the MOV touches no memory";
    t.cpu().runState.store(RunState::StepRequest);
    runPass(t.cpu(), ThreadPassBudget);
    EXPECT_EQ(t.cpu().runState.load(), RunState::AtBreakpoint);
    EXPECT_EQ(t.cpu().debug.stop.instructionAddress, Code + 4);
    EXPECT_EQ(t.cpu().debug.stop.newValue, 0x55u);
}

}  // namespace
}  // namespace nimbrel::test
