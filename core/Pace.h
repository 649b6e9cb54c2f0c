#pragma once
// Holding a processor's thread to a pace: a number of instructions a second
// of host time, set machine-wide in one word that every thread looks at
// once per pass. At full speed that look is all it costs.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/Processor.h"

namespace nimbrel {

// Instructions a second; FullSpeed: as fast as the host runs them.
constexpr uint32_t FullSpeed = 0;
// An ARM2 at 8 MHz runs about 4 million instructions a second.
constexpr uint32_t OriginalPace = 4'000'000;

// The two paces by name, as the command line and the settings give them:
// "full" and "original".
const char* paceName(uint32_t rate);
bool parsePaceName(const char* text, uint32_t& rate);

// Kept by a processor's thread beside its passes. The pace begins when the
// word changes (and again after the processor has been held back by
// something else: a pause, an OS wait); from then on the thread compares the
// instructions it has run with the host time gone by and waits while it is
// ahead, on its run state, so that any request still ends the wait at once.
class PaceKeeper {
public:
    // After each pass that executed: one relaxed load while the pace is full.
    void afterPass(Processor& p, const std::atomic<uint32_t>& pace) {
        uint32_t rate = pace.load(std::memory_order_relaxed);
        if ((rate | kept) != 0) [[unlikely]]
            keep(p, pace, rate);
    }

private:
    void keep(Processor& p, const std::atomic<uint32_t>& pace, uint32_t rate);
    void begin(const Processor& p, uint32_t rate, std::chrono::steady_clock::time_point now);

    uint32_t kept = FullSpeed;  // the pace the thread holds to
    std::chrono::steady_clock::time_point since;
    uint64_t ranBefore = 0;  // instructionsRun when the pace began
};

}  // namespace nimbrel
