#pragma once
// The OS calls: a SWI (or an extended instruction) is answered here, on the
// calling processor's thread, by reading and writing its registers and
// emulated memory. The table of calls is the one list of their numbers and
// names: the disassembler shows them and the assembler include file of the
// ROMs and test programs is generated from it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/Processor.h"

namespace nimbrel {

struct OsContext;

constexpr uint32_t SwiXBit = 0x00020000;                   // "return errors": changes nothing here
constexpr uint32_t SwiNumberMask = 0x00FFFFFF & ~SwiXBit;  // bits 23..0 without the X bit
// OS_WriteI: the numbers 256..511 each write one byte, number - 256.
constexpr uint32_t WriteIFirst = 0x100;
constexpr uint32_t WriteILast = 0x1FF;

struct OsCall {
    uint32_t number;
    const char* name;
    void (*handler)(OsContext&);
    bool starred;  // the disassembly writes " *" after its number (every call but OS_EnterOS)
};

// Every call the dispatcher answers but OS_WriteI, in ascending numbers.
std::span<const OsCall> osCalls();
// The call with that number (masked with SwiNumberMask), or nullptr.
const OsCall* findOsCall(uint32_t number);
// The name of the call with that number: OS_WriteI's too, and
// "an unknown OS call" for a number there is no call of.
const char* osCallName(uint32_t number);
// The call with that name, compared exactly, or nullptr.
const OsCall* findOsCall(std::string_view name);

// Handles one call; 1 when handled, 0 for a number this layer does not know
// (the core then takes the SWI exception). Every call is a full memory
// barrier for emulated memory.
int dispatch(OsContext& os, uint32_t instruction);

// The hook through which a processor's SWIs reach `dispatch` on `os`.
OsCallHook osCallHook(OsContext& os);

// Copies the CR- or NUL-terminated text at `source` into `destination`,
// always NUL-terminated and cut to fit `size` bytes.
void copyLine(OsContext& os, char* destination, size_t size, uint64_t source);

// Jumps to the error handler (if one is set) with the error block filled in.
void raiseError(OsContext& os, uint32_t number, const char* text);

}  // namespace nimbrel
