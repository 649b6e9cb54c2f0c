// The Code window's run control on processors on host threads: a step from
// a breakpoint executes its instruction, a step over a BL runs to its
// return, running to an address, continuing from a breakpoint; and the
// listing it shows.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "frontend/CodeListing.h"
#include "frontend/StepControl.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

constexpr uint32_t Code = 0x8000;
// The loop runs Call, Subroutine, AfterCall, Back, and the branch at Back leads to Call again.
// Each round adds 1 to R0 in the subroutine and 1 to R2 at AfterCall, so the tests count rounds by
// these registers.
constexpr uint32_t Call = Code + 4, AfterCall = Code + 8, Back = Code + 12, Subroutine = Code + 16;

// call_loop at Code, processor 1 paused in front of its first instruction.
struct CallLoop {
    // R15 reads two words ahead of the instruction to be executed next, so Code + 8 puts the
    // processor in front of Code.
    CallLoop() : t(MachineConfig{}, Threading::HostThreads), target(t.machine->debugTarget()), control(target) {
        t.loadImage("call_loop", Code);
        t.cpu(1).r15 = Code + 8;
        t.cpu(1).pcWritten = 0;
        target.state(1);
    }
    // This body runs before the members are destroyed, so the pause reaches the host threads while
    // the machine still exists.
    ~CallLoop() { target.pauseAll(); }
    uint32_t pc() { return nextInstruction(target, 1); }
    // Until processor 1 no longer executes (ten seconds at most), then the
    // control's look at the stop.
    bool stopped() {
        // A step over or a run to an address only starts the processor, so the tests must wait
        // here before they look at it. After a timeout the processor still executes and the result
        // is false.
        for (int i = 0; i < 10000 && target.executes(1); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Without this call the control would not have dealt with the stop, and the checks on the
        // temporary breakpoint and the Paused state rely on that.
        control.settle();
        return !target.executes(1);
    }
    // Returns void because the ASSERT macros leave the function with a plain return.
    void runToBreakpoint(uint32_t address) {
        target.addBreakpoint(1, address);
        target.resume(1);
        ASSERT_TRUE(stopped());
        ASSERT_EQ(target.state(1), RunState::AtBreakpoint);
        ASSERT_EQ(pc(), address);
    }

    // The order of these members matters: target refers into the machine that t owns, and control
    // is built on target.
    TestMachine t;
    DebugTarget& target;
    StepControl control;
};

TEST(StepControl, AStepFromABreakpointExecutesItsInstructionAndKeepsTheBreakpoint) {
    CallLoop c;
    c.runToBreakpoint(Call);
    c.control.step(1);
    EXPECT_EQ(c.pc(), Subroutine) << "the BL was executed, not hit again";
    EXPECT_EQ(c.target.state(1), RunState::Paused);
    EXPECT_EQ(c.target.breakpoints(1), std::vector<uint32_t>{Call});

    // The same from the breakpoint box.
    c.target.removeBreakpoint(1, Call);
    // From Subroutine the processor returns to AfterCall and then reaches Back. This breakpoint is
    // set and read back through the box's own calls, not through the list.
    c.target.setBreakpoint(1, Back);
    c.target.resume(1);
    ASSERT_TRUE(c.stopped());
    ASSERT_EQ(c.pc(), Back);
    c.control.step(1);
    EXPECT_EQ(c.pc(), Call);
    EXPECT_EQ(c.target.breakpointBox(1), Back);
}

TEST(StepControl, AStepOverABlRunsToItsReturn) {
    CallLoop c;
    c.control.step(1);
    ASSERT_EQ(c.pc(), Call);
    // The return address is Call + 4, where the run must end after the whole subroutine has
    // executed.
    ASSERT_TRUE(c.control.stepOver(1));
    ASSERT_TRUE(c.stopped());
    EXPECT_EQ(c.pc(), AfterCall);
    EXPECT_EQ(c.target.currentRegister(1, 0), 1u) << "the subroutine ran once";
    EXPECT_EQ(c.target.state(1), RunState::Paused) << "it reads as a finished step";
    EXPECT_TRUE(c.target.breakpoints(1).empty()) << "the temporary breakpoint is gone";

    // Any other instruction is one step.
    ASSERT_TRUE(c.control.stepOver(1));
    // No wait is needed: for an instruction other than a BL, stepOver returns with the step done
    // and no run under way.
    EXPECT_EQ(c.pc(), Back);
    EXPECT_EQ(c.control.runningTo(), 0);
}

TEST(StepControl, AStepOverFromABreakpointOnTheBlStopsAtABreakpointInside) {
    CallLoop c;
    c.runToBreakpoint(Call);
    // This address comes before the return to AfterCall, so the run ends early and the temporary
    // breakpoint must go although it was never reached.
    c.target.addBreakpoint(1, Subroutine + 4);
    ASSERT_TRUE(c.control.stepOver(1));
    ASSERT_TRUE(c.stopped());
    EXPECT_EQ(c.pc(), Subroutine + 4);
    EXPECT_EQ(c.target.state(1), RunState::AtBreakpoint);
    EXPECT_EQ(c.target.breakpoints(1), (std::vector<uint32_t>{Call, Subroutine + 4})) << "only the user's stay";
}

TEST(StepControl, RunToAnAddressStopsThereAndTakesItsBreakpointAway) {
    CallLoop c;
    ASSERT_TRUE(c.control.runTo(1, Back));
    ASSERT_TRUE(c.stopped());
    EXPECT_EQ(c.pc(), Back);
    EXPECT_EQ(c.target.currentRegister(1, 2), 1u);
    EXPECT_EQ(c.target.state(1), RunState::Paused);
    EXPECT_TRUE(c.target.breakpoints(1).empty());

    // Run to where it stands: once round the loop.
    ASSERT_TRUE(c.control.runTo(1, Back));
    // The processor already stands at Back, so the run must first execute the branch there instead
    // of stopping at once; R2 then goes from 1 to 2.
    ASSERT_TRUE(c.stopped());
    EXPECT_EQ(c.pc(), Back);
    EXPECT_EQ(c.target.currentRegister(1, 2), 2u);
}

TEST(StepControl, ContinuingFromABreakpointGoesOnUntilItIsHitAgain) {
    CallLoop c;
    c.runToBreakpoint(AfterCall);
    // A breakpoint stops in front of its instruction, so the addition to R2 at AfterCall has not
    // happened yet.
    ASSERT_EQ(c.target.currentRegister(1, 2), 0u);
    c.control.resumeAll();
    ASSERT_TRUE(c.stopped());
    EXPECT_EQ(c.pc(), AfterCall);
    EXPECT_EQ(c.target.state(1), RunState::AtBreakpoint);
    EXPECT_EQ(c.target.currentRegister(1, 2), 1u) << "once round the loop";
    // Resuming one processor must get past its breakpoint just as resumeAll does.
    c.control.resume(1);
    ASSERT_TRUE(c.stopped());
    EXPECT_EQ(c.target.currentRegister(1, 2), 2u);
}

TEST(StepControl, NoRunToWithoutAFreeBreakpoint) {
    CallLoop c;
    // Takes breakpoints until addBreakpoint refuses one, at addresses away from the loop's code.
    for (uint32_t a = 0x10000; c.target.addBreakpoint(1, a); a += 4) {}
    // runTo needs a breakpoint of its own, so it must refuse and leave the processor paused, not
    // start a run that nothing would stop.
    EXPECT_FALSE(c.control.runTo(1, Back));
    EXPECT_EQ(c.target.state(1), RunState::Paused);
    EXPECT_EQ(c.control.runningTo(), 0);
}

TEST(StepControl, AStepThatHaltsReturnsWithTheProcessorHalted) {
    TestMachine t(MachineConfig{}, Threading::HostThreads);
    t.loadImage("exit_sum", Code);
    DebugTarget& target = t.machine->debugTarget();
    t.cpu(1).r15 = Code + 20 + 8;  // in front of its SWI OS_Exit
    t.cpu(1).pcWritten = 0;
    target.state(1);
    StepControl control(target);
    // The step runs on a second thread so that the wait for it can be limited to ten seconds.
    auto step = std::async(std::launch::async, [&] { control.step(1); });
    bool returned = step.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the step still waits in " << runStateName(target.state(1));
    EXPECT_EQ(target.state(1), RunState::Halted);
    // The future from std::async waits for its task when it is destroyed, so a step still waiting
    // would hang the test here.
    if (!returned) target.pause(1);  // lets the step return
}

TEST(CodeListing, LinesShowLabelsFullOperandsAndBreakpoints) {
    TestMachine t;
    t.loadImage("call_loop", Code);
    DebugTarget& target = t.machine->debugTarget();
    target.addBreakpoint(1, Back);
    SymbolTable symbols = {{Code, "start"}, {Subroutine, "add_one"}};
    // Code + 2 is rounded down to Code, so the six lines run from Code to Code + 20 and take in
    // the subroutine's label.
    std::vector<CodeLine> lines = codeLines(target, symbols, 1, Code + 2, 6);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].address, Code) << "word-aligned";
    EXPECT_EQ(lines[0].label, "start");
    EXPECT_EQ(lines[1].label, "") << "only a symbol at exactly the address";
    EXPECT_EQ(lines[1].text, "BL 0x00008010 <add_one>");
    EXPECT_EQ(lines[3].text, "B 0x00008004 <start+0x4>");
    EXPECT_EQ(lines[4].label, "add_one");
    for (const CodeLine& line : lines) EXPECT_EQ(line.breakpoint, line.address == Back) << line.address;

    uint32_t size = target.memorySize();
    EXPECT_EQ(codeLines(target, symbols, 1, size - 8, 6).size(), 2u) << "nothing past the end of memory";
    EXPECT_TRUE(codeLines(target, symbols, 1, size, 6).empty());
    // With 30 lines, ten go above the PC: Code + 40 less 10 * 4 is Code. Near address 0 the start
    // is held at 0, and near the end at size - 30 * 4 = size - 120, so that the window stays full.
    EXPECT_EQ(firstCodeLine(Code + 40, 30, size), Code) << "the PC a third of the way down";
    EXPECT_EQ(firstCodeLine(8, 30, size), 0u);
    EXPECT_EQ(firstCodeLine(size - 4, 30, size), size - 120);
}

}  // namespace
}  // namespace nimbrel::test
