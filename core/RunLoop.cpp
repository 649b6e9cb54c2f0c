#include "core/RunLoop.h"

#include <chrono>
#include <thread>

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

// Only a state change the thread has observed is replaced: a request the GUI
// wrote in the meantime survives to the next pass.
bool transition(Processor& p, int32_t from, int32_t to) {
    return p.runState.compare_exchange_strong(from, to, std::memory_order_release,
                                              std::memory_order_relaxed);
}

} // namespace

void enterException(Processor& p) {
    int32_t kind = p.pendingException;
    if (kind == ExceptionReset) {
        p.r15 = 0;
        return;
    }
    const ExceptionEntry& e = exceptionEntries[kind];
    uint32_t old = p.r15;
    p.svcBank[1] = e.returnAdjust ? withPcField(old, old - e.returnAdjust) : old;
    // N Z C V and F kept, I set, SVC mode, PC field at the vector.
    p.r15 = (old & (ConditionFlagsMask | FlagF)) | FlagI | SVC | e.vector;
}

void finishExceptionalPass(Processor& p) {
    if (p.pendingException == ExceptionNone && p.resetRequest.load(std::memory_order_relaxed) == 1) {
        p.pendingException = ExceptionReset;
        p.resetRequest.store(0, std::memory_order_relaxed);
        p.host->debugOutput("Got reset interupt\n");
    }
    if (p.pendingException != ExceptionNone) {
        enterException(p);
        p.pcWritten = 1;
        p.pendingException = ExceptionNone;
    }
}

RequestAnswer answerRequests(Processor& p, int32_t state) {
    // Whatever the GUI wrote before its request (ROM images, a breakpoint)
    // is visible from here on.
    std::atomic_thread_fence(std::memory_order_acquire);
    switch (state) {
    case QuitRequest:
        return RequestAnswer::Quit;
    case PauseRequest:
        transition(p, PauseRequest, Paused);
        return RequestAnswer::Idle;
    case ContinueRequest:
        return transition(p, ContinueRequest, Running) ? RequestAnswer::Run : RequestAnswer::Idle;
    case StepRequest:
        return RequestAnswer::Step;
    default:  // Paused, AtBreakpoint, Halted, Stopped
        return RequestAnswer::Idle;
    }
}

void runProcessor(Processor& p) {
    p.runState.store(Paused, std::memory_order_release);
    for (;;) {
        PassResult r = runPass(p, ThreadPassBudget);
        if (r == PassResult::Executed) [[likely]]
            continue;
        if (r == PassResult::Quit) break;
        if (p.runState.load(std::memory_order_relaxed) == QuitRequest) break;
        int32_t s = p.runState.load(std::memory_order_relaxed);
        if (s == Paused || s == AtBreakpoint || s == Halted)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    p.runState.store(Stopped, std::memory_order_release);
}

} // namespace nimbrel
