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

}  // namespace nimbrel
