#pragma once
// The processors stepped on the thread that drives the machine, with no
// host threads: the owner runs passes of as many instructions as it asks
// (one unless it asks for more), and each pass moves that processor's
// counted clock on by the instructions it executed (os/Clock.h), so that the
// same passes give the same machine. A request is answered by passes of one
// instruction of every processor in turn until each asked one has answered
// it. Each processor's stops are told as its passes leave it stopped.

#include "machine/Scheduler.h"

namespace nimbrel {

class SteppedScheduler final : public Scheduler {
public:
    SteppedScheduler(ScheduledProcessors processors, HostServices& host) : Scheduler(processors, host) {}

    bool countsTime() const override { return true; }
    bool start(int n) override;
    void request(const RunRequest& request) override;
    // The processors are still already between passes: nothing is asked.
    std::array<RunState, MaxProcessors> holdAll() override;
    void releaseAll(const std::array<RunState, MaxProcessors>&) override {}
    void stopAll() override;
    // A pass of up to `budget` instructions; of one while the processor has
    // debug points still to take in. A processor that watches memory runs
    // its watched pass, as long, its clock exact within it.
    PassResult runPass(int n, uint32_t budget) override;
    // One pass of one instruction of each processor, 1 first.
    void runRound();

private:
    bool answered(const RunRequest& request);

    std::array<StopTracker, MaxProcessors> trackers{};  // each processor's, seen around its passes
};

}  // namespace nimbrel
