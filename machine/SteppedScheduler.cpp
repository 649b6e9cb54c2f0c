#include "machine/SteppedScheduler.h"

namespace nimbrel {

bool SteppedScheduler::start(int n) {
    // What a processor thread's entry does.
    processor(n).runState.store(RunState::Paused, std::memory_order_release);
    started = n;
    return true;
}

PassResult SteppedScheduler::runPass(int n, uint32_t budget) {
    Processor& p = processor(n);
    // The pass that takes changed debug points in is one instruction; a
    // processor that watches keeps its seen generation odd, which is no
    // change: its passes are as long as asked.
    if (p.debugPoints.generation.load(std::memory_order_relaxed) != (p.debug.generationSeen & ~1u)) [[unlikely]]
        budget = 1;
    StopTracker& stops = trackers[size_t(n - 1)];
    // As a processor thread does: the tracker looks only at a change.
    auto look = [&] {
        if (RunState s = p.runState.load(std::memory_order_relaxed); s != stops.ranIn) [[unlikely]]
            stops.see(p, s);
    };
    look();
    uint64_t before = p.instructionsRun.load(std::memory_order_relaxed);
    PassResult r = nimbrel::runPass(p, budget);
    look();
    context(n).countedMicroseconds += p.instructionsRun.load(std::memory_order_relaxed) - before;
    if (r == PassResult::Quit) p.runState.store(RunState::Stopped, std::memory_order_release);
    return r;
}

void SteppedScheduler::runRound() {
    for (int n = 1; n <= started; ++n) runPass(n, 1);
}

bool SteppedScheduler::answered(const RunRequest& request) {
    for (int n = 1; n <= started; ++n) {
        RunState asked = request.asked[n - 1];
        if (isRequest(asked) && !request.answered(asked, processor(n).runState.load(std::memory_order_acquire)))
            return false;
    }
    return true;
}

void SteppedScheduler::request(const RunRequest& request) {
    for (int n = 1; n <= started; ++n)
        if (isRequest(request.asked[n - 1])) setRunState(processor(n).runState, request.asked[n - 1]);
    say(request.waiting);
    while (!answered(request)) runRound();
}

std::array<RunState, MaxProcessors> SteppedScheduler::holdAll() {
    std::array<RunState, MaxProcessors> states{};
    for (int n = 1; n <= started; ++n) states[n - 1] = heldState(processor(n).runState.load(std::memory_order_acquire));
    return states;
}

void SteppedScheduler::stopAll() {
    askToQuit();
    for (int n = 1; n <= started; ++n)
        while (processor(n).runState.load(std::memory_order_acquire) != RunState::Stopped) runPass(n, 1);
}

}  // namespace nimbrel
