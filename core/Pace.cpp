#include "core/Pace.h"

#include <algorithm>
#include <cstring>

#include "platform/WordWait.h"

namespace nimbrel {

namespace {

using std::chrono::microseconds;

// A thread ahead by less than this runs on, so that its waits stay few.
constexpr microseconds LeastWait{1000};
// A thread behind by more than this was held back (paused, waiting in the
// OS) rather than slow: its pace begins again instead of running flat out
// to catch up.
constexpr microseconds MostBehind{5000};
// The longest single wait, so that a change of pace seen late ends it soon.
constexpr microseconds LongestWait{20000};

}  // namespace

const char* paceName(uint32_t rate) { return rate == FullSpeed ? "full" : "original"; }

bool parsePaceName(const char* text, uint32_t& rate) {
    if (std::strcmp(text, "full") == 0)
        rate = FullSpeed;
    else if (std::strcmp(text, "original") == 0)
        rate = OriginalPace;
    else
        return false;
    return true;
}

void PaceKeeper::begin(const Processor& p, uint32_t rate, std::chrono::steady_clock::time_point now) {
    kept = rate;
    since = now;
    ranBefore = p.instructionsRun.load(std::memory_order_relaxed);
}

void PaceKeeper::keep(Processor& p, const std::atomic<uint32_t>& pace, uint32_t rate) {
    auto now = std::chrono::steady_clock::now();
    if (rate != kept) {
        begin(p, rate, now);
        return;
    }
    for (;;) {
        uint64_t ran = p.instructionsRun.load(std::memory_order_relaxed) - ranBefore;
        std::chrono::duration<double> due(double(ran) / rate);
        auto ahead = std::chrono::duration_cast<microseconds>(due - (now - since));
        if (ahead < LeastWait) {
            if (ahead < -MostBehind) begin(p, rate, now);
            return;
        }
        waitForChange(p.runState, RunState::Running, std::min(ahead, LongestWait));
        if (p.runState.load(std::memory_order_relaxed) != RunState::Running ||
            pace.load(std::memory_order_relaxed) != rate)
            return;
        now = std::chrono::steady_clock::now();
    }
}

}  // namespace nimbrel
