#pragma once
// What tells two processors apart after the same passes, for the tests and
// the fuzz target that run one program on both cores: R15, every register
// bank, the pending exception, the run state, the unrun part of the last
// pass and the instruction count; and the first differing byte of memory.
// Equal states cost no allocation, so a fuzz target may ask after every pass.

#include <cstdint>
#include <string>

#include "core/Processor.h"

namespace nimbrel::test {

// "" when equal, else one line per difference, naming each core's value.
std::string processorDifferences(const Processor& interpreter, const Processor& translator);

// "" when bytes [from, to) of the two memories are equal, else the first
// differing byte and how many differ.
std::string memoryDifference(const uint8_t* interpreter, const uint8_t* translator, uint32_t from, uint32_t to);

}  // namespace nimbrel::test
