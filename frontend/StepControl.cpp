/*
 * Steps and resumes processors through the debug target, lifting a breakpoint where a processor
 * has to get past it. Stepping over a call and running to an address share one path: startRunTo
 * records the run, and settle ends it once the processor no longer executes. Only one such run can
 * be pending, so settle must be called before another can start.
 */
#include "frontend/StepControl.h"

#include <algorithm>
#include <string>

#include "core/InstructionFields.h"
#include "core/Instructions.h"
#include "frontend/CodeListing.h"
#include "machine/DebugTarget.h"

namespace nimbrel {

bool StepControl::breakpointAt(int n, uint32_t address) const {
    std::vector<uint32_t> points = target.breakpoints(n);
    return std::find(points.begin(), points.end(), address) != points.end();
}

void StepControl::step(int n) {
    if (target.executes(n)) return;
    uint32_t pc = nextInstruction(target, n);
    uint32_t box = target.breakpointBox(n);
    // The box is compared without its low two bits but put back whole, so those bits survive the
    // step.
    bool inBox = box != NoBreakpoint && (box & ~3u) == pc;
    bool inSet = target.removeBreakpoint(n, pc);
    if (inBox) target.setBreakpoint(n, NoBreakpoint);
    target.step(n);
    if (inBox) target.setBreakpoint(n, box);
    if (inSet) target.addBreakpoint(n, pc);
}

bool StepControl::leaveBreakpoint(int n) {
    if (breakpointAt(n, nextInstruction(target, n))) step(n);
    // The step itself may have halted or stopped the processor, so its state is read afterwards
    // and only a pause or breakpoint lets it go on.
    RunState s = target.state(n);
    return s == RunState::Paused || s == RunState::AtBreakpoint;
}

bool StepControl::startRunTo(int n, uint32_t address) {
    if (target.executes(n) || runner != 0) return false;
    address &= ~3u;
    bool present = breakpointAt(n, address);
    if (!present && !target.addBreakpoint(n, address)) return false;
    // Recorded before leaving the breakpoint, because settle below works from these fields. A
    // breakpoint already at the address is borrowed: added stays false and settle leaves it in
    // place.
    runner = n;
    destination = address;
    added = !present;
    // Stepping off a breakpoint here may land on the destination: then the
    // processor stops in front of it as soon as it goes on.
    if (leaveBreakpoint(n))
        target.resume(n);
    else
        settle();
    return true;
}

bool StepControl::stepOver(int n) {
    if (target.executes(n)) return false;
    uint32_t pc = nextInstruction(target, n);
    std::string bytes;
    uint32_t word = 0;
    if (target.readMemory(pc, 4, bytes))
        for (int b = 3; b >= 0; --b) word = word << 8 | uint8_t(bytes[size_t(b)]);
    bool call = instructionClass(word) == InstructionClass::Branch && fields::link(word);
    if (!call) {
        step(n);
        return true;
    }
    return startRunTo(n, (pc + 4) & PcMask);
}

bool StepControl::runTo(int n, uint32_t address) { return startRunTo(n, address); }

void StepControl::resume(int n) {
    if (!target.executes(n) && leaveBreakpoint(n)) target.resume(n);
}

void StepControl::resumeAll() {
    std::vector<RunState> requests(size_t(target.processorCount()), RunState::ContinueRequest);
    // A processor that cannot go on after its step gets a Paused request in place of the default
    // continue.
    for (int n = 1; n <= target.processorCount(); ++n)
        if (!target.executes(n) && !leaveBreakpoint(n)) requests[size_t(n - 1)] = RunState::Paused;
    target.resume(requests);
}

bool StepControl::settle() {
    if (runner == 0 || target.executes(runner)) return false;
    int n = runner;
    runner = 0;
    if (added) target.removeBreakpoint(n, destination);
    bool arrived = nextInstruction(target, n) == destination && target.state(n) == RunState::AtBreakpoint;
    // With the temporary breakpoint gone, the stop becomes a plain pause; if the set still holds a
    // breakpoint there, the state stays AtBreakpoint.
    if (arrived && !breakpointAt(n, destination)) target.pause(n);
    return arrived;
}

}  // namespace nimbrel
