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
    uint8_t glyphs[256][64];  // glyph k, byte row*8+column, row 0 at the bottom
    int escapeFlag;
    int vduBank;
    int graphicsColour;
    int textColour;
    int cursorColumn;
    int cursorRow;
    EnvironmentHandler handlers[EnvironmentHandlerCount];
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
    uint32_t osReadWord(uint32_t index);
    uint8_t osReadByte(uint32_t address);
    void osWriteWord(uint32_t index, uint32_t value);
    void osWriteByte(uint32_t address, uint8_t value);
};

// Sets the record up for `processor`, just built: its number, register
// cells, memory views and limits; loads the character set from
// shared.charDataPath.
void initialise(OsContext& os, Processor& processor, SharedOsState& shared);

// Fills the glyph table from the host file at `path` (up to 16384 bytes); a
// file that cannot be opened leaves the table as it was and shows a message
// box.
void loadCharacterSet(OsContext& os, const std::string& path);

}  // namespace nimbrel
