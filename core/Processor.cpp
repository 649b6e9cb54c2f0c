/*
 * Puts a processor record into its stopped starting state and gives run states their printable
 * names. Set-up writes the limits, memory pointers and pass counters, then builds the register map
 * through which instructions reach the banks. The map points into the record itself, so the record
 * must stay at its address afterwards.
 */
#include "core/Processor.h"

namespace nimbrel {

namespace {

int noOsCalls(void*, uint32_t) { return 0; }

}  // namespace

const char* runStateName(RunState state) {
    switch (state) {
    case RunState::Stopped: return "Stopped";
    case RunState::Halted: return "Halted";
    case RunState::Paused: return "Paused";
    case RunState::AtBreakpoint: return "AtBreakpoint";
    case RunState::Running: return "Running";
    case RunState::QuitRequest: return "QuitRequest";
    case RunState::PauseRequest: return "PauseRequest";
    case RunState::ContinueRequest: return "ContinueRequest";
    case RunState::StepRequest: return "StepRequest";
    }
    return "Unknown";
}

void initialiseProcessor(Processor& p, int number, uint32_t* memoryWords, uint8_t* memoryBytes, uint32_t readLimit,
                         uint32_t writeLimit, HostServices& host, TraceLog& traceLog) {
    // Relaxed stores publish nothing to other threads, so set-up must be finished before another
    // thread uses the record.
    p.runState.store(RunState::Stopped, std::memory_order_relaxed);
    p.readLimit = readLimit;
    p.writeLimit = writeLimit;
    p.pendingException = ExceptionKind::None;
    p.haltPending = 0;
    p.memoryWords = memoryWords;
    p.memoryBytes = memoryBytes;
    p.breakpoint.store(NoBreakpoint, std::memory_order_relaxed);
    clearDebugPoints(p.debugPoints);
    // Comes after the clearing, so that the thread's own copy starts from the emptied set.
    takeDebugPoints(p.debugPoints, p.debug, p.debugPoints.generation.load(std::memory_order_relaxed));
    p.number = number;
    p.r15 = 8;
    p.resetRequest.store(0, std::memory_order_relaxed);
    p.pcWritten = 1;
    p.passBudget = 0;
    p.ranBeforeCall = 0;
    p.runsAgain = 0;
    p.osCall = {noOsCalls, nullptr};
    p.host = &host;
    p.traceLog = &traceLog;

    // R0..R7 are never banked; FIQ banks R8..R14, IRQ and SVC bank R13..R14.
    for (unsigned m = 0; m < 4; ++m) {
        // Every mode starts on the user bank; the lines after the loop then replace the banked
        // entries, so they must follow it.
        for (unsigned n = 0; n < 15; ++n) p.registerMap[m][n] = &p.userBank[n];
        p.registerMap[m][15] = &p.r15;
    }
    // R8 maps to fiqBank[0] and R14 to fiqBank[6].
    for (unsigned n = 8; n < 15; ++n) p.registerMap[FIQ][n] = &p.fiqBank[n - 8];
    p.registerMap[IRQ][13] = &p.irqBank[0];
    p.registerMap[IRQ][14] = &p.irqBank[1];
    p.registerMap[SVC][13] = &p.svcBank[0];
    p.registerMap[SVC][14] = &p.svcBank[1];
}

}  // namespace nimbrel
