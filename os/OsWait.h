#pragma once
// How a processor waits in the OS layer on the host (for a key, for the
// vertical sync): in host sleeps, giving up as soon as it is wanted
// elsewhere, so that every pause, step, quit and reset is answered at once.
// Or, on a machine stepped on one thread, by its call running again.

#include "core/DebugPoints.h"
#include "core/Processor.h"
#include "os/OsContext.h"
#include "os/SharedOsState.h"
#include "platform/HostServices.h"

namespace nimbrel {

inline bool resetPending(const OsContext& os) {
    return os.processor->resetRequest.load(std::memory_order_relaxed) == 1;
}

inline bool stepping(const OsContext& os) {
    return os.processor->runState.load(std::memory_order_relaxed) == RunState::StepRequest;
}

// Calls `poll` until it returns 0 (true then), sleeping the milliseconds it
// returns otherwise. Gives up (false) before a poll once a reset is pending,
// so that nothing is taken for a program about to be reset, and after a poll
// once the processor's runState has left Running (a request).
template <typename Poll>
bool waitOnHost(OsContext& os, Poll poll) {
    for (;;) {
        if (resetPending(os)) return false;
        int sleepMs = poll();
        if (sleepMs == 0) return true;
        if (os.processor->runState.load(std::memory_order_relaxed) != RunState::Running) return false;
        os.shared->host->sleepFor(sleepMs);
    }
}

// The runs a stepped pass would still make of a call that runs again
// (Processor::runsAgain), each of them one instruction: the rest of the
// pass. None when the pass would stop in front of the call (a breakpoint
// there) or end after it (the processor no longer runs), or outside a pass.
inline uint32_t runsLeftInPass(const OsContext& os) {
    const Processor& p = *os.processor;
    if (p.passBudget == 0 || p.runState.load(std::memory_order_relaxed) != RunState::Running) return 0;
    uint32_t word = os.swiAddress() >> 2;
    if (word == p.passBreakpoint || isBreakpointWord(p.debug, word)) return 0;
    return p.passBudget - p.ranBeforeCall - 1;
}

}  // namespace nimbrel
