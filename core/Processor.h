#pragma once
// One emulated ARM2 processor: R15 with PC, flags and mode, the banked
// registers, and its view of the shared memory block.

#include <atomic>
#include <cstdint>

#include "os/OsContext.h"

namespace nimbrel {

class HostServices;
class TraceLog;
struct BlockCache;

// R15: N Z C V I F in bits 31..26, the PC field in 25..2, the mode in 1..0.
constexpr uint32_t PcMask = 0x03FFFFFC;
constexpr uint32_t ModeMask = 0x00000003;
constexpr uint32_t FlagN = 0x80000000;
constexpr uint32_t FlagZ = 0x40000000;
constexpr uint32_t FlagC = 0x20000000;
constexpr uint32_t FlagV = 0x10000000;
constexpr uint32_t FlagI = 0x08000000;
constexpr uint32_t FlagF = 0x04000000;
constexpr uint32_t ConditionFlagsMask = 0xF0000000;
constexpr uint32_t PrivilegedBitsMask = 0x0C000003;  // I, F and mode: not changeable in USR
constexpr uint32_t AddressExceptionBoundary = 0x04000000;

enum Mode : uint32_t { USR = 0, FIQ = 1, IRQ = 2, SVC = 3 };

enum RunState : int32_t {
    Stopped = 0,
    Halted = 1,
    Paused = 2,
    AtBreakpoint = 3,
    Running = 4,
    QuitRequest = 10,
    PauseRequest = 12,
    ContinueRequest = 14,
    StepRequest = 16,
};

enum ExceptionKind : int32_t {
    ExceptionNone = 0,
    ExceptionReset = 1,
    ExceptionUndefined = 2,
    ExceptionSwi = 3,
    ExceptionPrefetchAbort = 4,
    ExceptionDataAbort = 5,
    ExceptionAddress = 6,
};

const char* runStateName(int32_t state);

// The condition flags as a running block keeps them, each cheap to set and to
// test: N is bit 31 of n, Z is set when z is 0, C is c (0 or 1), V is bit 31
// of v. Outside a block R15 holds them, and the block's edges convert.
struct Flags {
    uint32_t n, z, c, v;
};
constexpr Flags unpackFlags(uint32_t r15) {
    return {r15, (r15 & FlagZ) ? 0u : 1u, (r15 >> 29) & 1, r15 << 3};
}
// R15 with its N Z C V replaced by f.
constexpr uint32_t withFlags(uint32_t r15, const Flags& f) {
    return (r15 & ~ConditionFlagsMask) | (f.n & FlagN) | (f.z == 0 ? FlagZ : 0) | (f.c << 29) |
           ((f.v >> 31) << 28);
}

// Shared with the GUI thread: runState, resetRequest and breakpoint (atomics,
// each one word). Everything else belongs to the processor's own thread; the
// GUI reads registers only after the thread has answered a pause or a step,
// which it publishes with a release store of runState.
struct alignas(64) Processor {
    std::atomic<int32_t> runState;
    std::atomic<int32_t> resetRequest;
    std::atomic<uint32_t> breakpoint;  // byte address; 0xFFFFFFFF = none
    uint32_t r15;
    uint32_t* registerMap[4][16];
    int32_t number;
    uint32_t readLimit;
    uint32_t writeLimit;
    OsContext os;
    uint32_t userBank[15];
    uint32_t fiqBank[7];
    uint32_t irqBank[2];
    uint32_t svcBank[2];
    uint32_t* memoryWords;
    uint8_t* memoryBytes;
    int32_t pcWritten;
    int32_t pendingException;
    Flags flags;  // while a block runs; R15's N Z C V are stale meanwhile
    BlockCache* blockCache;  // this processor's decoded blocks
    // Set by each pass: the ops it may still run after the current block's
    // allowance, and the breakpoint's word index.
    uint32_t passRemaining;
    uint32_t passBreakpoint;
    HostServices* host;
    TraceLog* traceLog;

    // Register n of the current mode.
    uint32_t& reg(unsigned n) { return *registerMap[r15 & ModeMask][n]; }
    uint32_t mode() const { return r15 & ModeMask; }
    uint32_t pc() const { return r15 & PcMask; }
};

// Sets up the record for processor `number` (1..64) over the memory block: PC
// field 8 in USR mode, so the first fetch is from address 0. The OS record is
// initialised separately, right after.
void initialiseProcessor(Processor& p, int number, uint32_t* memoryWords, uint8_t* memoryBytes,
                         uint32_t readLimit, uint32_t writeLimit, HostServices& host,
                         TraceLog& traceLog);

// OS_Exit without a handler: a running (or single-stepping) processor halts;
// a request the GUI wrote meanwhile is left for the next pass.
inline void haltProcessor(Processor& p) {
    int32_t s = p.runState.load(std::memory_order_relaxed);
    if (s == Running || s == StepRequest)
        p.runState.compare_exchange_strong(s, Halted, std::memory_order_release,
                                           std::memory_order_relaxed);
}

// PC writes. setPc replaces the PC field only and marks the PC written;
// advancePc moves the field on within its 26 bits, leaving the status alone.
inline uint32_t withPcField(uint32_t r15, uint32_t value) {
    return (r15 & ~PcMask) | (value & PcMask);
}
inline void setPc(Processor& p, uint32_t value) {
    p.r15 = withPcField(p.r15, value);
    p.pcWritten = 1;
}
// R15 with `delta` added to its PC field (wrapping at 64 MB), status kept.
inline uint32_t pcPlus(uint32_t r15, uint32_t delta) { return withPcField(r15, r15 + delta); }

// The four data access operations of the load and store instructions. Out of
// range they read 0 or store nothing and leave DataAbort (below 64 MB) or
// AddressException pending; they never fail towards the caller, but tell
// whether the access was in range (the readers through `inRange`), so that
// the instruction need not read pendingException back.
inline ExceptionKind accessFault(uint32_t byteAddress) {
    return byteAddress < AddressExceptionBoundary ? ExceptionDataAbort : ExceptionAddress;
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

} // namespace nimbrel
