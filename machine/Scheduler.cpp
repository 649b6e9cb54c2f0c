/*
 * What both schedulers share: how a run state reads once its processor settles, the waiting
 * message, the request to quit, and the choice between stepping and threads.
 */
#include "machine/Scheduler.h"

#include "machine/SteppedScheduler.h"
#include "machine/ThreadedScheduler.h"
#include "platform/HostServices.h"

namespace nimbrel {

RunState heldState(RunState s) {
    switch (s) {
    case RunState::Running:
    case RunState::ContinueRequest: return RunState::Running;
    case RunState::Halted:
    case RunState::AtBreakpoint: return s;
    default: return RunState::Paused;
    }
}

void Scheduler::say(const char* text) {
    if (text != nullptr) host->debugOutput(text);
}

// Only writes the requests: the caller must then step, wait for or join the processors. One
// already Stopped is skipped, since nothing would answer it.
void Scheduler::askToQuit() {
    for (int n = 1; n <= started; ++n) {
        Processor& p = processor(n);
        if (p.runState.load(std::memory_order_acquire) != RunState::Stopped)
            setRunState(p.runState, RunState::QuitRequest);
    }
}

std::unique_ptr<Scheduler> makeScheduler(Threading threading, ScheduledProcessors processors, HostServices& host) {
    if (threading == Threading::Manual) return std::make_unique<SteppedScheduler>(processors, host);
    return std::make_unique<ThreadedScheduler>(processors, host);
}

}  // namespace nimbrel
