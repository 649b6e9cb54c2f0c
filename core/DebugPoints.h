#pragma once
// A processor's breakpoints and watchpoints beside the Debug window's box:
// the set the controlling threads edit, the copy the processor's own thread
// works from, and what it reports when one of them stops it.
//
// The controlling side writes slots and then bumps `generation` (release).
// The processor compares `generation` with the one it last took in once per
// pass; only when they differ does it copy the set and drop its decoded
// blocks, which are then cut at every breakpoint. While watchpoints are set
// the generation it keeps is odd, so that every pass takes the watched path.

#include <atomic>
#include <cstdint>

namespace nimbrel {

constexpr int MaxBreakpoints = 64;
constexpr int MaxWatchpoints = 32;
constexpr uint32_t FreeSlot = 0xFFFFFFFF;

// Bit 0 stops on writes, bit 1 on reads.
enum WatchKind : uint32_t { WatchWrite = 1, WatchRead = 2, WatchAccess = 3 };

struct SharedWatchpoint {
    std::atomic<uint32_t> start;
    std::atomic<uint32_t> length;  // bytes; 0 = free
    std::atomic<uint32_t> kind;
};

struct SharedDebugPoints {
    std::atomic<uint32_t> generation;                   // even; +2 after every change
    std::atomic<uint32_t> breakpoints[MaxBreakpoints];  // byte addresses; FreeSlot = none
    SharedWatchpoint watchpoints[MaxWatchpoints];
};

struct Watchpoint {
    uint32_t start, length, kind;
};

enum class StopReason : int32_t { Breakpoint = 0, Watchpoint = 1 };

// A stop report's osCall when an instruction made the access.
constexpr uint32_t NoOsCall = 0xFFFFFFFF;

// Why the processor last became AtBreakpoint; with a watchpoint, which
// access stopped it. Written before the release store of runState.
struct StopReport {
    StopReason reason;
    uint32_t kind;                // the access: WatchWrite or WatchRead
    uint32_t watchKind;           // the watchpoint's own kind
    uint32_t dataAddress;         // the first byte of the access inside the watched range
    uint32_t watchStart;          // the watchpoint's start
    uint32_t instructionAddress;  // the instruction that made the access
    uint32_t oldValue, newValue;  // up to four bytes at watchStart, little-endian, before and after
    uint32_t osCall = NoOsCall;   // the SWI number when the OS call of that SWI made the access
};

// The processor's own copy: breakpoints as sorted word indices.
struct DebugView {
    uint32_t generationSeen;
    uint32_t breakpointCount;
    uint32_t breakpointWords[MaxBreakpoints];
    uint32_t watchpointCount;
    Watchpoint watchpoints[MaxWatchpoints];
    StopReport stop;
};

// The controlling side's edits (one editor at a time: the Machine holds a
// lock around them). Each returns false when nothing changed: the set is
// full, the point is there already, or not there to remove.
void clearDebugPoints(SharedDebugPoints& s);
bool addBreakpoint(SharedDebugPoints& s, uint32_t address);
bool removeBreakpoint(SharedDebugPoints& s, uint32_t address);
bool addWatchpoint(SharedDebugPoints& s, uint32_t start, uint32_t length, WatchKind kind);
bool removeWatchpoint(SharedDebugPoints& s, uint32_t start, uint32_t length, WatchKind kind);

// The processor side: copies the set into `view`; returns whether any
// watchpoint is set.
bool takeDebugPoints(const SharedDebugPoints& s, DebugView& view, uint32_t generation);

// The first watchpoint of `view` that an access of `kind` (WatchWrite or
// WatchRead) to the bytes [first, end) touches, or nullptr.
const Watchpoint* watchpointHit(const DebugView& view, uint32_t kind, uint64_t first, uint64_t end);

// Up to four bytes at the watchpoint's start, little-endian, from `memory`;
// bytes at or past `limit` read as 0.
uint32_t watchedValue(const uint8_t* memory, uint32_t limit, const Watchpoint& w);

// Whether word index `index` holds a breakpoint of the view, and the first
// breakpoint's index after it (FreeSlot when there is none).
bool isBreakpointWord(const DebugView& view, uint32_t index);
uint32_t breakpointAfter(const DebugView& view, uint32_t index);

}  // namespace nimbrel
