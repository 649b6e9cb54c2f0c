#pragma once
// Random programs of every kind of instruction, for running one program on
// both cores: branches and loops, every condition, R15 read and written,
// mode changes, loads and stores in and out of range, block transfers,
// stores into code, undefined instructions and SWIs. They need not agree
// with any other ARM; the two cores must only agree with each other.
//
// The image is laid out for a machine of 256 KB main memory, 480 KB screen
// memory and 4 KB of high ROM:
//   0x0000  the vectors, each a branch to its handler
//   0x0100  one handler per vector (0x20 bytes each): it counts its calls,
//           keeps the last R14 it got and returns past the instruction
//           (the prefetch abort handler restarts the program instead)
//   0x1000  the program; its last instruction branches back to its start
//   0x2000  a table of jump targets and data for LDR PC and LDM with PC
//   0x3000  8 KB of random data, R10's area
// R0..R7, R13 and R14 hold data; R8 a small index; R9 counts loops round;
// R10 is a base in the data area, R11 the table's, R12 a base outside
// memory (or in the ROM, where stores fault, or at its end) or, for an LDM into R15, in the
// table; R10 and R12 are set again before use.

#include <array>
#include <cstdint>
#include <vector>

#include "core/Processor.h"

namespace nimbrel::reference {

constexpr uint32_t MixedMainMemoryKB = 256;
constexpr uint32_t MixedScreenMemoryKB = 480;
constexpr uint32_t MixedHighRomKB = 4;
constexpr uint32_t MixedRomBase = (MixedMainMemoryKB + MixedScreenMemoryKB) * 1024;
constexpr uint32_t MixedMemoryEnd = MixedRomBase + MixedHighRomKB * 1024;

constexpr uint32_t HandlerBase = 0x100;
constexpr uint32_t HandlerBytes = 0x20;
constexpr uint32_t HandlerCountOffset = 24;  // the call count in each handler
constexpr uint32_t MixedCodeBase = 0x1000;
constexpr uint32_t TableBase = 0x2000;
constexpr uint32_t TableWords = 64;
constexpr uint32_t DataBase = 0x3000;
constexpr uint32_t DataBytes = 0x2000;
// Everything above lies below this: the bytes compared after every pass.
constexpr uint32_t ImageBytes = DataBase + DataBytes;

struct MixedProgram {
    uint32_t seed = 0;
    std::vector<uint32_t> code;  // at MixedCodeBase
    std::array<uint32_t, TableWords> table{};
    std::array<uint8_t, DataBytes> data{};
    // R0..R14 of USR mode (the FIQ bank starts as a copy of R8..R14), R13 and
    // R14 of SVC and IRQ mode, and N Z C V; the program starts in USR mode.
    std::array<uint32_t, 15> registers{};
    std::array<uint32_t, 2> svcRegisters{};
    uint32_t flags = 0;
};

MixedProgram mixedProgram(uint32_t seed);

// Writes the vectors, handlers, program, table and data into `memory` (of at
// least ImageBytes), the bytes above them untouched.
void writeImage(const MixedProgram& program, uint8_t* memory);

// Puts `p` in front of the program's first instruction with its registers.
void startProgram(const MixedProgram& program, Processor& p);

}  // namespace nimbrel::reference
