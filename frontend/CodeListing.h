#pragma once
// The Code window's lines: the instructions around a processor's PC, each
// with its label, its full disassembly and whether a breakpoint is set on it.

#include <cstdint>
#include <string>
#include <vector>

#include "diagnostics/Symbols.h"

namespace nimbrel {

class DebugTarget;

struct CodeLine {
    uint32_t address;
    uint32_t word;
    std::string label;  // the symbol at exactly this address, or empty
    std::string text;   // disassembleFull
    bool breakpoint;    // one of the processor's breakpoints is here
};

// The first line's address for `count` lines that show `pc` a third of the
// way down; never below 0 and never past the end of memory.
uint32_t firstCodeLine(uint32_t pc, int count, uint32_t memorySize);

// Up to `count` lines of processor n's breakpoints over memory from `first`
// (word-aligned); none past the end of memory.
std::vector<CodeLine> codeLines(const DebugTarget& target, const SymbolTable& symbols, int n, uint32_t first,
                                int count);

// The address of processor n's next instruction.
uint32_t nextInstruction(const DebugTarget& target, int n);

}  // namespace nimbrel
