#pragma once
// The run state a processor shares with the threads that control it, and
// the one way its own thread changes it.

#include <atomic>
#include <cstdint>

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

// Replaces `from` by `to` only if the state still holds `from`, so that a
// request written meanwhile survives to the next pass. The release makes
// what the processor did before visible to whoever reads `to`.
inline bool transition(std::atomic<RunState>& state, RunState from, RunState to) {
    return state.compare_exchange_strong(from, to, std::memory_order_release, std::memory_order_relaxed);
}

// A running or single-stepping processor stops in `to` (Halted by OS_Exit,
// AtBreakpoint); any other state, a request among them, is left as it is.
inline void stopRunning(std::atomic<RunState>& state, RunState to) {
    RunState now = state.load(std::memory_order_relaxed);
    if (now == RunState::Running || now == RunState::StepRequest) transition(state, now, to);
}

}  // namespace nimbrel
