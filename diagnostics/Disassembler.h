#pragma once
// One ARM instruction word to one line of text. Pure: no state, any thread.

#include <cstdint>
#include <string>

namespace nimbrel {

std::string disassemble(uint32_t word);

}  // namespace nimbrel
