#pragma once
// The clock programs read: time since the machine was built, and the
// vertical sync, 50 a second. Threaded machines run on host time. Machines
// stepped without threads (the deterministic runner, tests) count time
// instead, each processor by the instructions it has executed, one
// microsecond each, so that their runs stay reproducible.

#include <cstdint>

namespace nimbrel {

struct OsContext;

constexpr uint64_t MicrosecondsPerCentisecond = 10'000;
constexpr uint64_t MicrosecondsPerVsync = 20'000;  // 50 syncs a second
// Counted time: one instruction is one microsecond (an emulated 1 MIPS).
constexpr uint64_t CountedInstructionsPerCentisecond = MicrosecondsPerCentisecond;

// Machine-wide; counted time lives in each OsContext (countedMicroseconds).
struct MachineClock {
    bool counted = false;
    uint64_t builtAt = 0;  // host time (monotonicMicroseconds) when the machine was built
};

// The calling processor's time since the machine was built.
uint64_t machineMicroseconds(OsContext& os);

// OS_ReadMonotonicTime: R0 := centiseconds since the machine was built.
void readMonotonicTime(OsContext& os);

// OS_Byte 19: returns at the next vertical sync. On host time the processor
// sleeps; on counted time the call runs again, an instruction at a time,
// until the processor's clock reaches the sync (the runs a pass would make
// of it before the sync or the pass's end are counted at once, as they
// would all fail alike). A single step ends the wait
// at once; a pause, quit or reset leaves the call to run again when the
// processor next runs.
void waitForVsync(OsContext& os);

}  // namespace nimbrel
