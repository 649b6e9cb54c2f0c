#pragma once
// What every debugger drives a machine through (the GDB server, the Debug
// and Memory windows): run control of one processor or all, registers and
// memory of a processor that does not run, the breakpoints and watchpoints,
// and the stops, which each processor publishes on its own thread as it
// stops running and each listener takes in its own time.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/Processor.h"
#include "machine/MachineSetup.h"

namespace nimbrel {

class Machine;
class RecordingSchedule;

enum class StopWhy : uint32_t {
    Breakpoint,  // in front of a breakpoint
    Watchpoint,  // after an access to a watched range
    StepDone,    // a single step is complete
    Halted,      // OS_Exit without a handler
    Paused,      // by a pause request: a debugger, a save, the machine's own
};

const char* stopWhyName(StopWhy why);

// One stop of one processor. The watch fields are those of a Watchpoint.
struct StopEvent {
    int processor;
    StopWhy why;
    uint32_t pc;                  // the address of the next instruction
    uint32_t accessKind;          // WatchWrite or WatchRead
    uint32_t watchKind;           // the watchpoint's own kind
    uint32_t dataAddress;         // the first byte of the access inside the watched range
    uint32_t watchStart;          // the watchpoint's start
    uint32_t instructionAddress;  // the instruction that made the access
    uint32_t oldValue, newValue;  // up to four bytes at watchStart, before and after
    uint32_t osCall;              // the SWI number when its OS call made the access, else NoOsCall
};

// A listener's place in the stops: the last one taken of each processor.
struct StopCursor {
    std::array<uint32_t, MaxProcessors> seen{};
};

// Each processor's last stop, written by its own thread without a lock or
// an allocation: a sequence word, odd while the words are written, and a
// machine-wide count of stops that listeners wait on.
class StopBoard {
public:
    // The processors' stop hook (StopHook): the board is its context.
    static void publish(void* board, Processor& p, RunState ranIn, RunState stoppedIn);

    uint32_t count() const { return stops.load(std::memory_order_acquire); }
    // Processor n's stop when it is newer than `seen`, which then moves on.
    bool take(int n, uint32_t& seen, StopEvent& event) const;
    uint32_t sequence(int n) const { return records[n - 1].sequence.load(std::memory_order_acquire); }
    // Returns once the count is no longer `count` or `ms` have passed.
    void wait(uint32_t count, int ms) const;

private:
    static constexpr int Words = 10;
    struct alignas(64) Record {
        std::atomic<uint32_t> sequence{0};
        std::array<std::atomic<uint32_t>, Words> words{};
    };
    std::array<Record, MaxProcessors> records;
    std::atomic<uint32_t> stops{0};
};

class DebugTarget {
public:
    DebugTarget(Machine& machine, const StopBoard& board) : machine(machine), board(board) {}
    DebugTarget(const DebugTarget&) = delete;
    DebugTarget& operator=(const DebugTarget&) = delete;

    int processorCount() const;
    uint32_t memorySize() const;

    // Run control, each returning once answered: one processor as the Debug
    // window drives it, every processor at once, and a debugger's resume of
    // each processor with its own request (ContinueRequest, StepRequest, or
    // anything else for none), which waits only until each has taken it.
    // Those that leave processors still return once every stop they caused
    // is told: a listener that looks then finds it.
    void pause(int n);
    void resume(int n);
    void step(int n);
    void pauseAll();
    // Every processor that executes asked to pause and awaited; one that
    // halted or stopped at a breakpoint stays as it is (Machine::holdAll).
    void holdAll();
    void resume(const std::vector<RunState>& requests);
    RunState state(int n) const;
    // Running, or asked to run or step: its registers are its own then.
    bool executes(int n) const { return nimbrel::executes(state(n)); }

    // Registers, of a processor that does not execute: R15 as it stands, and
    // register r (0..14) of mode `mode` (USR, FIQ, IRQ, SVC), or of its
    // current mode. On the recording schedule the writes, of registers and
    // memory, go through it (recorded; refused while it runs).
    uint32_t r15(int n) const;
    void setR15(int n, uint32_t value);
    uint32_t bankedRegister(int n, uint32_t mode, int r) const;
    uint32_t currentRegister(int n, int r) const;
    void setCurrentRegister(int n, int r, uint32_t value);

    // Memory: false (nothing read or written) when the range leaves the
    // block. The processors are compared with memory when they enter a
    // decoded block, so the next fetch sees what was written.
    bool readMemory(uint32_t address, uint32_t length, std::string& bytes) const;
    bool writeMemory(uint32_t address, std::string_view bytes);

    // The breakpoint box of processor n (NoBreakpoint clears it), and its
    // set of breakpoints and watchpoints beside the box, shared by every
    // debugger; each edit is taken in by the processor's next pass. False
    // when nothing changed (full, already there, not there).
    void setBreakpoint(int n, uint32_t address);
    uint32_t breakpointBox(int n) const;
    bool addBreakpoint(int n, uint32_t address);
    bool removeBreakpoint(int n, uint32_t address);
    bool addWatchpoint(int n, uint32_t start, uint32_t length, WatchKind kind);
    bool removeWatchpoint(int n, uint32_t start, uint32_t length, WatchKind kind);
    // Every breakpoint of processor n, the box's first when it is set.
    std::vector<uint32_t> breakpoints(int n) const;

    // The recording schedule the machine runs on (machine/RecordingSchedule.h),
    // or null. While there is one, a debugger's run control, writes and
    // going back go through it.
    RecordingSchedule* schedule() const { return recording.load(std::memory_order_acquire); }
    void setSchedule(RecordingSchedule* s) { recording.store(s, std::memory_order_release); }

    // The stops: a cursor from now on (earlier stops are not delivered),
    // the stops published since the cursor (each processor's latest, in
    // processor order), and a wait of at most `ms` for one.
    StopCursor listen() const;
    std::vector<StopEvent> takeStops(StopCursor& cursor) const;
    void waitForStop(const StopCursor& cursor, int ms) const;

private:
    Processor& processor(int n) const;
    // Returns once every processor that does not execute has told its stop.
    void settle() const;

    Machine& machine;
    const StopBoard& board;
    std::mutex debugEdits;  // one editor of the debug points at a time
    std::atomic<RecordingSchedule*> recording{nullptr};
};

}  // namespace nimbrel
