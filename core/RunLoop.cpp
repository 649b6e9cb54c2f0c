#include "core/RunLoop.h"

#include "core/Pace.h"
#include "platform/HostServices.h"

namespace nimbrel {

namespace {

struct ExceptionEntry {
    uint32_t vector;
    uint32_t returnAdjust;  // subtracted from the PC field for R14
};

// Indexed by ExceptionKind; Reset is handled on its own.
constexpr ExceptionEntry exceptionEntries[7] = {
    {0, 0}, {0, 0}, {0x04, 4}, {0x08, 4}, {0x0C, 4}, {0x10, 0}, {0x14, 0},
};

constexpr int PausedSleepMs = 50;

}  // namespace

void enterException(Processor& p) {
    ExceptionKind kind = p.pendingException;
    if (kind == ExceptionKind::Reset) {
        p.r15 = 0;
        return;
    }
    const ExceptionEntry& e = exceptionEntries[int(kind)];
    uint32_t old = p.r15;
    p.svcBank[1] = e.returnAdjust ? withPcField(old, old - e.returnAdjust) : old;
    // N Z C V and F kept, I set, SVC mode, PC field at the vector.
    p.r15 = (old & (ConditionFlagsMask | FlagF)) | FlagI | SVC | e.vector;
}

void finishExceptionalPass(Processor& p) {
    if (p.pendingException == ExceptionKind::None && p.resetRequest.load(std::memory_order_relaxed) == 1) {
        p.pendingException = ExceptionKind::Reset;
        p.resetRequest.store(0, std::memory_order_relaxed);
        p.host->debugOutput("Got reset interupt\n");
    }
    if (p.pendingException != ExceptionKind::None) {
        enterException(p);
        p.pcWritten = 1;
        p.pendingException = ExceptionKind::None;
    }
    advancePc(p);
    // Only now is the instruction complete: whoever sees Halted may read
    // the registers.
    if (p.haltPending != 0) {
        p.haltPending = 0;
        stopRunning(p.runState, RunState::Halted);
    }
}

RequestAnswer answerRequests(Processor& p) {
    // Read again with acquire: whatever the controlling thread wrote before
    // its request (ROM images, a breakpoint) is visible from here on.
    switch (p.runState.load(std::memory_order_acquire)) {
    case RunState::QuitRequest: return RequestAnswer::Quit;
    case RunState::PauseRequest:
        transition(p.runState, RunState::PauseRequest, RunState::Paused);
        return RequestAnswer::Idle;
    case RunState::ContinueRequest:
        return transition(p.runState, RunState::ContinueRequest, RunState::Running) ? RequestAnswer::Run
                                                                                    : RequestAnswer::Idle;
    case RunState::StepRequest: return RequestAnswer::Step;
    default:  // Paused, AtBreakpoint, Halted, Stopped
        return RequestAnswer::Idle;
    }
}

void runProcessor(Processor& p, const std::atomic<uint32_t>& pace) {
    p.threadPasses = 1;
    setRunState(p.runState, RunState::Paused);
    StopTracker stops;
    PaceKeeper keeper;
    const uint32_t budget = threadPassBudget(p);
    for (;;) {
        if (RunState s = p.runState.load(std::memory_order_relaxed); s != stops.ranIn) [[unlikely]]
            stops.see(p, s);
        PassResult r = runPass(p, budget);
        if (r == PassResult::Executed) [[likely]] {
            keeper.afterPass(p, pace);
            continue;
        }
        if (r == PassResult::Quit) break;
        RunState s = p.runState.load(std::memory_order_relaxed);
        if (s == RunState::QuitRequest) break;
        // Idle until a request changes the state (or the poll's period ends),
        // once a stop the pass ended in is told.
        if (s == RunState::Paused || s == RunState::AtBreakpoint || s == RunState::Halted) {
            stops.see(p, s);
            waitForChange(p.runState, s, PausedSleepMs);
        }
    }
    p.threadPasses = 0;
    setRunState(p.runState, RunState::Stopped);
}

}  // namespace nimbrel
