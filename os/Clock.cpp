#include "os/Clock.h"

#include <algorithm>

#include "os/OsContext.h"
#include "os/OsWait.h"
#include "os/SharedOsState.h"
#include "platform/HostServices.h"

namespace nimbrel {

namespace {

// Host sleeps of a vertical-sync wait are at most this long, as in a key
// wait, so that requests are answered within them.
constexpr uint64_t VsyncPollMs = 5;

// The counted clock at the call in progress: the instructions executed in
// passes before this one, and in this one before the call.
uint64_t countedNow(const OsContext& os) { return os.countedMicroseconds + os.processor->ranBeforeCall; }

uint64_t nextVsync(uint64_t now) { return (now / MicrosecondsPerVsync + 1) * MicrosecondsPerVsync; }

bool hostVsync(OsContext& os) {
    uint64_t due = nextVsync(machineMicroseconds(os));
    return waitOnHost(os, [&] {
        uint64_t now = machineMicroseconds(os);
        if (now >= due) return 0;
        return int(std::min((due - now + 999) / 1000, VsyncPollMs));
    });
}

// The sync the wait is for is kept in vsyncDue while the call runs again; a
// reset forgets it.
bool countedVsync(OsContext& os) {
    if (resetPending(os)) {
        os.vsyncDue = 0;
        return false;
    }
    uint64_t now = countedNow(os);
    if (os.vsyncDue == 0) os.vsyncDue = nextVsync(now);
    if (now < os.vsyncDue) return false;
    os.vsyncDue = 0;
    return true;
}

// The runs of a counted wait's call that would fail as this one did, counted
// at once (Processor::runsAgain): within a stepped pass nothing else runs
// and nothing is asked, so each would find the machine as this one leaves
// it but for the clock, until the sync or the end of the pass
// (runsLeftInPass).
uint32_t failingRunsAhead(OsContext& os) {
    uint64_t beforeSync = os.vsyncDue - countedNow(os) - 1;
    return uint32_t(std::min<uint64_t>(beforeSync, runsLeftInPass(os)));
}

}  // namespace

uint64_t machineMicroseconds(OsContext& os) {
    const MachineClock& clock = os.shared->clock;
    return clock.counted ? countedNow(os) : os.shared->host->monotonicMicroseconds() - clock.builtAt;
}

void readMonotonicTime(OsContext& os) { os.reg(0) = uint32_t(machineMicroseconds(os) / MicrosecondsPerCentisecond); }

void waitForVsync(OsContext& os) {
    bool synced = os.shared->clock.counted ? countedVsync(os) : hostVsync(os);
    if (synced) return;
    if (stepping(os)) {
        os.vsyncDue = 0;
        return;
    }
    setPc(*os.processor, os.swiAddress());
    if (os.shared->clock.counted && os.vsyncDue != 0) os.processor->runsAgain = failingRunsAhead(os);
}

}  // namespace nimbrel
