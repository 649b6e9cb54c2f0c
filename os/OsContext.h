#pragma once
// The OS layer's record of one processor: its view of the processor's
// registers and of emulated memory, the text cursor and colours, the escape
// flag, the environment handlers and its own copy of the character set.
// The machine keeps one beside each processor. Used only on its processor's
// thread (and on the building thread while the machine is built).

#include <cstdint>
#include <string>

#include "core/Processor.h"

namespace nimbrel {

class HostServices;
struct SharedOsState;

constexpr int EnvironmentHandlerCount = 17;
constexpr int ErrorHandler = 6;
constexpr int ExitHandler = 11;
constexpr int CharacterSetSize = 256 * 64;

struct EnvironmentHandler {
    uint32_t address;    // emulated address; 0 = none
    uint32_t workspace;  // handed to the handler in R12 or R0
    uint32_t buffer;     // emulated address of the handler's buffer
};

// The watch on one OS call's accesses while the processor has watchpoints
// set: the call, and the first access that touched a watched range.
struct OsCallWatch {
    bool active;  // set by the dispatcher for the call, while watchpoints are set
    bool hit;
    uint32_t number;   // the call's SWI number
    uint32_t address;  // the SWI's address
    Watchpoint watchpoint;
    StopReport report;  // newValue is filled in once the call is over
};

struct OsContext {
    int processorNumber;
    uint32_t readLimit;
    uint32_t writeLimit;
    uint32_t* memoryWords;
    uint8_t* memoryBytes;
    uint8_t* screenBase;
    uint32_t* r15;
    int32_t* pcWritten;
    uint32_t* registerMap[4][16];
    Processor* processor;
    OsCallWatch watch;        // beside the memory views the accessors load
    uint8_t glyphs[256][64];  // this processor's copy of the character set
    int escapeFlag;
    int vduBank;
    int graphicsColour;
    int textColour;
    int cursorColumn;
    int cursorRow;
    EnvironmentHandler handlers[EnvironmentHandlerCount];
    // Counted time (os/Clock.h): the instructions this processor executed
    // in the passes before the current one, one microsecond each, and the
    // sync a wait is for (0: none).
    uint64_t countedMicroseconds;
    uint64_t vsyncDue;
    // An OS_ReadLine whose call runs again for its keys (keyWaitsRunAgain):
    // set while its line is being read, with the characters stored so far.
    int32_t lineInProgress;
    int32_t lineTaken;
    SharedOsState* shared;  // machine-wide OS state and the host's services

    // Register n of the mode current at this moment.
    uint32_t& reg(unsigned n) { return *registerMap[*r15 & ModeMask][n]; }
    uint32_t carry() const { return (*r15 >> 29) & 1; }
    void setCarry(bool c) { *r15 = withCarry(*r15, c); }
    // Address of the SWI being executed (R15 runs 8 bytes ahead).
    uint32_t swiAddress() const { return (*r15 & PcMask) - 8; }

    // Bounds-checked access to emulated memory for the OS layer: out of range
    // reads give 0, writes are skipped, and a debug line says so. They never
    // raise an exception on the processor.
    // Addresses are 64-bit so that one worked out past the top of the 32-bit
    // address space is out of range rather than wrapped to the bottom.
    uint32_t osReadWord(uint64_t index);
    uint8_t osReadByte(uint64_t address);
    void osWriteWord(uint64_t index, uint32_t value);
    void osWriteByte(uint64_t address, uint8_t value);

    // The current call's access of `kind` (WatchWrite or WatchRead) to the
    // bytes [first, end), checked against the processor's watchpoints while
    // they are set. `oldValues`, when given, holds each watchpoint's value
    // from before the bytes were written (watchedValues).
    void noteAccess(uint32_t kind, uint64_t first, uint64_t end, const uint32_t* oldValues = nullptr) {
        if (watch.active) [[unlikely]]
            watchAccess(kind, first, end, oldValues);
    }
    // Each watchpoint's value now, in the order of the processor's view.
    void watchedValues(uint32_t (&values)[MaxWatchpoints]) const;

private:
    void watchAccess(uint32_t kind, uint64_t first, uint64_t end, const uint32_t* oldValues);
};

// The 256 glyphs of 64 bytes, glyph k at row*8+column, row 0 at the bottom.
using CharacterSet = uint8_t[256][64];

// Sets the record up for `processor`, just built: its number, register
// cells, memory views and limits, and its own copy of `glyphs`.
void initialise(OsContext& os, Processor& processor, SharedOsState& shared, const CharacterSet& glyphs);

// Fills `glyphs` from the host file at `path`, which must be a regular file
// of exactly CharacterSetSize bytes. Anything else leaves the table as it
// was and shows one message box ("Error loading character set", and the
// size found when it is not CharacterSetSize); false then.
bool loadCharacterSet(HostServices& host, const std::string& path, CharacterSet& glyphs);

}  // namespace nimbrel
