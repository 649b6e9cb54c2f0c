#pragma once
// One ARM instruction word to one line of text. Pure: no state, any thread.

#include <cstdint>
#include <string>

#include "diagnostics/Symbols.h"

namespace nimbrel {

std::string disassemble(uint32_t word);

// The same for the word at `address`: a branch's target and an address
// relative to the PC (LDR/STR from R15, ADD/SUB with R15) are followed by
// their symbol in angle brackets, " <loop+0x1C>", when `symbols` names them.
std::string disassemble(uint32_t word, uint32_t address, const SymbolTable& symbols);

// The word at `address` with every operand written out, in the usual
// assembler syntax: the shifter operand, multiplies, register offsets, the
// register lists of LDM and STM, the absolute target of a branch and the
// address a PC-relative transfer reaches, each with its symbol when
// `symbols` names it ("BL 0x00008010 <print>").
std::string disassembleFull(uint32_t word, uint32_t address, const SymbolTable& symbols);

}  // namespace nimbrel
