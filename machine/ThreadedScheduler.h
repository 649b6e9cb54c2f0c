#pragma once
// Each processor on a host thread of its own, running passes of
// ThreadPassBudget instructions; the controlling thread writes requests and
// waits for the answers on the processors' run-state words.

#include <thread>
#include <vector>

#include "machine/Scheduler.h"

namespace nimbrel {

class ThreadedScheduler final : public Scheduler {
public:
    ThreadedScheduler(ScheduledProcessors processors, HostServices& host) : Scheduler(processors, host) {}
    ~ThreadedScheduler() override;

    bool countsTime() const override { return false; }
    bool start(int n) override;
    void request(const RunRequest& request) override;
    std::array<RunState, MaxProcessors> holdAll() override;
    void releaseAll(const std::array<RunState, MaxProcessors>& states) override;
    void stopAll() override;
    PassResult runPass(int, uint32_t) override { return PassResult::Idle; }

private:
    void awaitAnswer(const RunRequest& request, int n);

    std::vector<std::thread> threads;
};

}  // namespace nimbrel
