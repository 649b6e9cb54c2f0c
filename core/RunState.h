#pragma once
// The run state a processor shares with the threads that control it, and
// the one way its own thread changes it.

#include <atomic>
#include <cstdint>

#include "platform/WordWait.h"

namespace nimbrel {

enum class RunState : int32_t {
    Stopped = 0,
    Halted = 1,
    Paused = 2,
    AtBreakpoint = 3,
    Running = 4,
    QuitRequest = 10,
    PauseRequest = 12,
    ContinueRequest = 14,
    StepRequest = 16,
};

const char* runStateName(RunState state);

// Running, or asked to run or step: a state in which the processor's thread
// may be executing (and its registers are its own).
inline bool executes(RunState s) {
    return s == RunState::Running || s == RunState::ContinueRequest || s == RunState::StepRequest;
}

// Writes a request or an answer, and wakes whoever waits for the state to
// change (an idle processor thread, a controlling thread awaiting an
// answer): they would otherwise see it at their next poll. The release makes
// what the writer did before visible to whoever reads `to`.
inline void setRunState(std::atomic<RunState>& state, RunState to) {
    state.store(to, std::memory_order_release);
    wakeWaiters(state);
}

// Replaces `from` by `to` only if the state still holds `from`, so that a
// request written meanwhile survives to the next pass; wakes the waiters as
// setRunState does.
inline bool transition(std::atomic<RunState>& state, RunState from, RunState to) {
    if (!state.compare_exchange_strong(from, to, std::memory_order_release, std::memory_order_relaxed)) return false;
    wakeWaiters(state);
    return true;
}

// Returns once `answered` holds for the state, looking again whenever the
// state changes and at least every `pollMs`.
template <typename Answered>
void awaitRunState(const std::atomic<RunState>& state, Answered answered, int pollMs) {
    for (RunState s; !answered(s = state.load(std::memory_order_acquire));) waitForChange(state, s, pollMs);
}

// A running or single-stepping processor stops in `to` (Halted by OS_Exit,
// AtBreakpoint); any other state, a request among them, is left as it is,
// except that a halt answers a pause asked while its instruction ran: the
// processor is still either way, and the halt is not lost.
inline void stopRunning(std::atomic<RunState>& state, RunState to) {
    RunState now = state.load(std::memory_order_relaxed);
    if (now == RunState::Running || now == RunState::StepRequest ||
        (now == RunState::PauseRequest && to == RunState::Halted))
        transition(state, now, to);
}

}  // namespace nimbrel
