#pragma once
// How a machine's processors are run: each on a host thread of its own, or
// stepped in passes on the thread that drives the machine. The machine
// writes every request to its processors through its scheduler, which waits
// for the answers in the way its processors run.

#include <array>
#include <memory>
#include <string>

#include "core/RunLoop.h"
#include "machine/MachineSetup.h"
#include "os/OsContext.h"

namespace nimbrel {

class HostServices;

enum class Threading {
    HostThreads,  // one host thread per processor, as in normal use
    Manual,       // no threads: the owner runs passes (deterministic runs, tests); time is counted (os/Clock.h)
};

// What the controlling thread asks: a request for each processor (anything
// that is not a request leaves that one alone), what it says on the debug
// output while it waits (nullptr: nothing), how often it looks at least,
// and when a processor has answered what it was asked. A request that
// awaits only being taken (the debugger's resume) is written to every
// processor at once.
struct RunRequest {
    std::array<RunState, MaxProcessors> asked;
    const char* waiting;
    int sleepMs;
    bool (*answered)(RunState asked, RunState now);
    bool awaitsTake = false;
};

// Whether `s` is a request a processor answers.
inline bool isRequest(RunState s) {
    return s == RunState::QuitRequest || s == RunState::PauseRequest || s == RunState::ContinueRequest ||
           s == RunState::StepRequest;
}

// What a state leads to once the processor holds still: a continue to
// running, a step or a pause (or the end of the thread) to Paused.
RunState heldState(RunState s);

// The processors a scheduler runs: processor n and its OS record at [n - 1],
// and the machine-wide pace their threads keep (core/Pace.h).
struct ScheduledProcessors {
    Processor* processors;
    OsContext* contexts;
    const std::atomic<uint32_t>* pace;
};

class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Whether the OS clock counts executed instructions (os/Clock.h) rather
    // than reading the host's.
    virtual bool countsTime() const = 0;
    // Brings processor n up, Paused; processors are started in order. False
    // when it could not be.
    virtual bool start(int n) = 0;
    // Writes the request and returns once each processor asked has answered.
    virtual void request(const RunRequest& request) = 0;
    // Every started processor still for a look at the whole machine, and
    // the state each was in, requests read as what they lead to (heldState);
    // release lets the ones that were running go on.
    virtual std::array<RunState, MaxProcessors> holdAll() = 0;
    virtual void releaseAll(const std::array<RunState, MaxProcessors>& states) = 0;
    // Ends every started processor: each is Stopped once this returns.
    virtual void stopAll() = 0;
    // One pass of up to `budget` instructions of processor n on the calling
    // thread, for a scheduler whose owner runs the passes; a threaded
    // scheduler's processors run on their own, and it runs nothing (Idle).
    virtual PassResult runPass(int n, uint32_t budget) = 0;

protected:
    Scheduler(ScheduledProcessors processors, HostServices& host) : set(processors), host(&host) {}
    Processor& processor(int n) { return set.processors[n - 1]; }
    OsContext& context(int n) { return set.contexts[n - 1]; }
    void say(const char* text);
    // Writes QuitRequest to every started processor that is not Stopped.
    void askToQuit();

    ScheduledProcessors set;
    HostServices* host;
    int started = 0;  // processors 1..started are up
};

std::unique_ptr<Scheduler> makeScheduler(Threading threading, ScheduledProcessors processors, HostServices& host);

}  // namespace nimbrel
