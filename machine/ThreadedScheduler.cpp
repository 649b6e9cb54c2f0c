#include "machine/ThreadedScheduler.h"

#include <system_error>

namespace nimbrel {

namespace {

constexpr int StartPollMs = 1;
constexpr int HoldPollMs = 5;

bool paused(RunState s) { return s == RunState::Paused; }

}  // namespace

ThreadedScheduler::~ThreadedScheduler() {
    askToQuit();
    for (std::thread& t : threads) t.join();
}

bool ThreadedScheduler::start(int n) {
    Processor& p = processor(n);
    try {
        threads.emplace_back(runProcessor, std::ref(p), std::cref(*set.pace));
    } catch (const std::system_error&) {
        return false;
    }
    started = n;
    // The next one starts only once this one answers.
    awaitRunState(p.runState, paused, StartPollMs);
    return true;
}

void ThreadedScheduler::awaitAnswer(const RunRequest& request, int n) {
    RunState asked = request.asked[n - 1];
    awaitRunState(
        processor(n).runState, [&](RunState now) { return request.answered(asked, now); }, request.sleepMs);
}

void ThreadedScheduler::request(const RunRequest& request) {
    bool continues = !request.awaitsTake;
    for (int n = 1; n <= started; ++n)
        continues &= request.asked[n - 1] == RunState::ContinueRequest || !isRequest(request.asked[n - 1]);
    if (continues) {
        // One after another, each once the one before has answered, so that
        // no two start at the same moment: a program that tells processors
        // apart by their timing (as the demo's numbering does) can.
        say(request.waiting);
        for (int n = 1; n <= started; ++n)
            if (isRequest(request.asked[n - 1])) {
                setRunState(processor(n).runState, request.asked[n - 1]);
                awaitAnswer(request, n);
            }
        return;
    }
    for (int n = 1; n <= started; ++n)
        if (isRequest(request.asked[n - 1])) setRunState(processor(n).runState, request.asked[n - 1]);
    say(request.waiting);
    for (int n = 1; n <= started; ++n)
        if (isRequest(request.asked[n - 1])) awaitAnswer(request, n);
}

std::array<RunState, MaxProcessors> ThreadedScheduler::holdAll() {
    std::array<RunState, MaxProcessors> states{};
    std::array<bool, MaxProcessors> asked{};
    for (int n = 1; n <= started; ++n) {
        std::atomic<RunState>& state = processor(n).runState;
        RunState s = state.load(std::memory_order_acquire);
        // Written only over a state that executes, so that a halt or a
        // breakpoint reached meanwhile is kept.
        while (executes(s) && !state.compare_exchange_weak(s, RunState::PauseRequest, std::memory_order_release,
                                                           std::memory_order_acquire)) {}
        asked[n - 1] = executes(s) || s == RunState::PauseRequest;
        if (executes(s)) wakeWaiters(state);
        states[n - 1] = heldState(s);
    }
    for (int n = 1; n <= started; ++n)
        if (asked[n - 1]) awaitRunState(processor(n).runState, paused, HoldPollMs);
    return states;
}

void ThreadedScheduler::releaseAll(const std::array<RunState, MaxProcessors>& states) {
    for (int n = 1; n <= started; ++n)
        if (states[n - 1] == RunState::Running) setRunState(processor(n).runState, RunState::ContinueRequest);
}

void ThreadedScheduler::stopAll() {
    askToQuit();
    for (int n = 1; n <= started; ++n)
        while (processor(n).runState.load(std::memory_order_acquire) != RunState::Stopped) std::this_thread::yield();
    for (std::thread& t : threads) t.join();
    threads.clear();
}

}  // namespace nimbrel
