#pragma once
// One emulated ARM2 processor: R15 with PC, flags and mode, the banked
// registers, and its view of the shared memory block.

#include <atomic>
#include <cstdint>

#include "core/DebugPoints.h"
#include "core/R15.h"
#include "core/RunState.h"

namespace nimbrel {

class HostServices;
class TraceLog;
struct BlockCache;
struct Translator;

constexpr uint32_t AddressExceptionBoundary = 0x04000000;
constexpr uint32_t NoBreakpoint = 0xFFFFFFFF;

enum class ExceptionKind : int32_t {
    None = 0,
    Reset = 1,
    Undefined = 2,
    Swi = 3,
    PrefetchAbort = 4,
    DataAbort = 5,
    AddressException = 6,
};

// How the core hands SWIs and extended instructions to the OS layer: `call`
// with `context` and the whole instruction word; it returns 1 when it
// handled the call, 0 for a number it does not know. The core knows nothing
// else of the OS layer.
struct OsCallHook {
    int (*call)(void* context, uint32_t instruction);
    void* context;
};

struct Processor;

// How the core tells the machine that a processor stopped running: `call`
// with `context`, the state it last ran in (Running, ContinueRequest or
// StepRequest) and the one it stopped in (Paused, AtBreakpoint, Halted, or
// PauseRequest when it is about to answer a pause), on the thread that runs
// its passes. A null `call` tells no one.
struct StopHook {
    void (*call)(void* context, Processor& p, RunState ranIn, RunState stoppedIn);
    void* context;
};

// Shared with the controlling threads: runState, resetRequest, breakpoint,
// debugPoints and stopUntold (atomics, each one word), and the instruction
// count they only read. Everything else belongs to the processor's own
// thread; the others read registers only after the thread has answered a
// pause or a step, which it publishes with a release store of runState.
struct alignas(64) Processor {
    std::atomic<RunState> runState;
    std::atomic<int32_t> resetRequest;
    std::atomic<uint32_t> breakpoint;  // byte address; NoBreakpoint = none
    uint32_t r15;
    uint32_t* registerMap[4][16];
    int32_t number;
    uint32_t readLimit;
    uint32_t writeLimit;
    OsCallHook osCall;
    uint32_t userBank[15];
    uint32_t fiqBank[7];
    uint32_t irqBank[2];
    uint32_t svcBank[2];
    uint32_t* memoryWords;
    uint8_t* memoryBytes;
    int32_t pcWritten;
    ExceptionKind pendingException;
    int32_t haltPending;     // OS_Exit without a handler: Halted once the instruction is complete
    Flags flags;             // while a block runs; R15's N Z C V are stale meanwhile
    BlockCache* blockCache;  // this processor's decoded blocks
    Translator* translator;  // its translated code; nullptr: it runs on the interpreter
    // Set while the processor's own thread runs its passes: a translated
    // pass may then end in front of a block longer than what it has left
    // (the count stays exact); a pass run by anyone else runs its whole
    // budget.
    int32_t threadPasses;
    // Set by each pass: the ops it may still run after the current block's
    // allowance (once it is over, the part of its budget it left unrun), and
    // the breakpoint's word index.
    uint32_t passRemaining;
    uint32_t passBreakpoint;
    // The budget of the pass runPass runs (0 between passes), and, once an
    // OS call of it has started, the instructions the pass ran before that
    // call: a stepped processor's counted clock (os/Clock.h) reads it.
    uint32_t passBudget;
    uint32_t ranBeforeCall;
    // Set by an OS call that runs again: further runs of it, each failing
    // as this one did, that the pass counts now rather than runs (no more
    // than the pass has left after it).
    uint32_t runsAgain;
    // Instructions run so far, added up pass by pass by the processor's own
    // thread; others read it (relaxed) for the emulated speed.
    std::atomic<uint64_t> instructionsRun;
    HostServices* host;
    TraceLog* traceLog;
    SharedDebugPoints debugPoints;  // the breakpoints and watchpoints beside `breakpoint`
    DebugView debug;                // this thread's copy of them, and why it last stopped
    StopHook stopHook;
    // 1 from the pass in which the processor starts to run until it has told
    // its stop (StopTracker), so that a controlling thread that saw it stop
    // can wait for the telling.
    std::atomic<int32_t> stopUntold;

    // Register n of the current mode.
    uint32_t& reg(unsigned n) { return *registerMap[r15 & ModeMask][n]; }
    uint32_t mode() const { return r15 & ModeMask; }
    uint32_t pc() const { return r15 & PcMask; }
};

// Sets up the record for processor `number` (1..64) over the memory block: PC
// field 8 in USR mode, so the first fetch is from address 0. Until the
// machine hands it the OS layer's hook, every SWI is unknown.
void initialiseProcessor(Processor& p, int number, uint32_t* memoryWords, uint8_t* memoryBytes, uint32_t readLimit,
                         uint32_t writeLimit, HostServices& host, TraceLog& traceLog);

// Kept by whoever runs a processor's passes, which shows it the state before
// each pass and after a pass that left it stopped: it calls the stop hook
// once per stop. A pause is told before it is answered, so that whoever has
// seen the answer finds the stop told; a stop the pass itself ended in
// (breakpoint, halt, step) is told right after it, and stopUntold says
// until when.
struct StopTracker {
    RunState ranIn = RunState::Stopped;  // Stopped: not run since the last stop

    void see(Processor& p, RunState s) {
        if (executes(s)) {
            if (ranIn == RunState::Stopped) p.stopUntold.store(1, std::memory_order_relaxed);
            ranIn = s;
            return;
        }
        if (ranIn == RunState::Stopped || s == RunState::QuitRequest || s == RunState::Stopped) return;
        if (p.stopHook.call != nullptr) p.stopHook.call(p.stopHook.context, p, ranIn, s);
        ranIn = RunState::Stopped;
        p.stopUntold.store(0, std::memory_order_release);
    }
};

// OS_Exit without a handler: a running (or single-stepping) processor halts
// when the instruction is complete, so that no one reads its registers
// before; a pause written meanwhile is answered by the halt, any other
// request is left for the next pass (stopRunning).
inline void haltProcessor(Processor& p) { p.haltPending = 1; }

// The writes of R15 with a new target, each marking the PC written: the PC
// field alone (branches, loads and write-backs into R15, OS_WriteS); the
// whole word with the user-mode mask (data processing with S, LDM with ^);
// the whole word as it stands (the OS layer entering a handler).
inline void setPc(Processor& p, uint32_t value) {
    p.r15 = withPcField(p.r15, value);
    p.pcWritten = 1;
}
inline void setR15(Processor& p, uint32_t value) {
    p.r15 = withWholeWord(p.r15, value);
    p.pcWritten = 1;
}
// The PC field alone, or with `withStatus` the whole word with the user-mode
// mask: a data-processing result or an LDM into R15 without or with S.
inline void setPcOrR15(Processor& p, uint32_t value, bool withStatus) {
    if (withStatus)
        setR15(p, value);
    else
        setPc(p, value);
}
inline void enterHandler(Processor& p, uint32_t word) {
    p.r15 = word;
    p.pcWritten = 1;
}

// The four data access operations of the load and store instructions. Out of
// range they read 0 or store nothing and leave DataAbort (below 64 MB) or
// AddressException pending; they never fail towards the caller, but tell
// whether the access was in range (the readers through `inRange`), so that
// the instruction need not read pendingException back.
inline ExceptionKind accessFault(uint32_t byteAddress) {
    return byteAddress < AddressExceptionBoundary ? ExceptionKind::DataAbort : ExceptionKind::AddressException;
}
inline uint32_t readWord(Processor& p, uint32_t index, bool& inRange) {
    inRange = index < (p.readLimit >> 2);
    if (inRange) [[likely]]
        return p.memoryWords[index];
    p.pendingException = accessFault(index << 2);
    return 0;
}
inline bool writeWord(Processor& p, uint32_t index, uint32_t value) {
    if (index < (p.writeLimit >> 2)) [[likely]] {
        p.memoryWords[index] = value;
        return true;
    }
    p.pendingException = accessFault(index << 2);
    return false;
}
inline uint8_t readByte(Processor& p, uint32_t address, bool& inRange) {
    inRange = address < p.readLimit;
    if (inRange) [[likely]]
        return p.memoryBytes[address];
    p.pendingException = accessFault(address);
    return 0;
}
inline bool writeByte(Processor& p, uint32_t address, uint8_t value) {
    if (address < p.writeLimit) [[likely]] {
        p.memoryBytes[address] = value;
        return true;
    }
    p.pendingException = accessFault(address);
    return false;
}
inline uint32_t readWord(Processor& p, uint32_t index) {
    bool inRange;
    return readWord(p, index, inRange);
}
inline uint8_t readByte(Processor& p, uint32_t address) {
    bool inRange;
    return readByte(p, address, inRange);
}

}  // namespace nimbrel
