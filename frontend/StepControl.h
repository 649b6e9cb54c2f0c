#pragma once
// Run control as a debugger's user asks for it, on the GUI thread: a step
// that executes the instruction a breakpoint stopped in front of, a step
// over a BL, running to an address, continuing from a breakpoint. What runs
// to an address does so up to a temporary breakpoint in the processors'
// shared set, taken away once the processor stops for whatever reason.

#include <cstdint>

namespace nimbrel {

class DebugTarget;

class StepControl {
public:
    explicit StepControl(DebugTarget& target) : target(target) {}

    // One instruction of processor n, which does not execute. A breakpoint
    // at its PC is lifted for that instruction and put back: it is stepped
    // over, not hit again.
    void step(int n);
    // As step, but a BL runs until it returns to the instruction after it.
    // False (nothing done) when no breakpoint is free for that.
    bool stepOver(int n);
    // Runs processor n until its next instruction is at `address` (or it
    // stops otherwise). False when no breakpoint is free.
    bool runTo(int n, uint32_t address);
    // Processor n goes on, first past the breakpoint it stands at.
    void resume(int n);
    // Every processor goes on, each first past the breakpoint it stands at.
    void resumeAll();

    // Call on each stop and refresh: once the processor running to an
    // address no longer executes, its temporary breakpoint goes, and a stop
    // there reads as a finished step (Paused). True when that happened.
    bool settle();
    // The processor running to an address, 0 for none.
    int runningTo() const { return runner; }

private:
    bool breakpointAt(int n, uint32_t address) const;
    // One step when n stands at a breakpoint; true when it may go on.
    bool leaveBreakpoint(int n);
    bool startRunTo(int n, uint32_t address);

    DebugTarget& target;
    int runner = 0;
    uint32_t destination = 0;
    bool added = false;  // the temporary breakpoint is ours to take away
};

}  // namespace nimbrel
