// Faults found by the reference-CPU comparison, the fuzzers or the tests of
// other behaviour, each pinned by a test named after what was wrong.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

// Runs processor 1 in passes of `budget` instructions until it stops running.
void runInPasses(TestMachine& t, uint32_t budget) {
    for (int i = 0; i < 100000 && t.cpu().runState.load() == RunState::Running; ++i) runPass(t.cpu(), budget);
}

// Data-processing handlers naming R15 in the middle of a straight run once
// read the PC of an earlier instruction of the block: ADD and MOV must read
// their own address + 8, STR its own + 12, and TEQP must change the flags
// the next instruction sees.
TEST(Regression, R15ReadInTheMiddleOfABlockIsThatInstructionsPc) {
    for (uint32_t budget : {1u, ThreadPassBudget}) {
        SCOPED_TRACE(budget);
        TestMachine t;
        t.loadImage("pc_reads", 0x8000);
        t.startAt(0x8000);
        runInPasses(t, budget);
        EXPECT_EQ(t.cpu().runState.load(), RunState::Halted);
        EXPECT_EQ(t.cpu().userBank[1], 0x8004u);  // ADD R1, PC, #0 less 8
        EXPECT_EQ(t.cpu().userBank[2], 0x8014u);  // MOV R2, PC at 0x800C
        EXPECT_EQ(t.cpu().userBank[3], 1u);       // MOVEQ after TEQP
        EXPECT_EQ(t.cpu().userBank[4], 0x801Cu);  // STR PC at 0x8010
    }
}

// OS_Exit once published Halted in the middle of its instruction, before the
// PC had moved on past the SWI, so a thread that saw Halted could read R15
// while the processor's thread still wrote it. The registers must be
// complete once Halted is seen; the ThreadSanitizer run reports the race
// when they are not.
TEST(Regression, HaltedIsPublishedOnlyOnceTheInstructionIsComplete) {
    for (int round = 0; round < 3; ++round) {
        TestMachine t(MachineConfig{}, Threading::HostThreads);
        t.loadImage("exit_sum", 0x8000);
        uint32_t swiAt = 0x8000;
        while (t.word(swiAt) != 0xEF000011) swiAt += 4;
        t.machine->startAddress = 0x8000;
        t.machine->resetMachine();
        t.machine->continueAll();
        for (int i = 0; i < 2000 && t.cpu().runState.load(std::memory_order_acquire) != RunState::Halted; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(t.cpu().runState.load(std::memory_order_acquire), RunState::Halted);
        EXPECT_EQ(t.nextAddress(), swiAt + 4) << "round " << round;
        EXPECT_EQ(t.cpu().userBank[0], 55u);
    }
}

}  // namespace
}  // namespace nimbrel::test
