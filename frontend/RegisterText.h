#pragma once
// R15's status bits and registers as the debugger windows write them.

#include <cstdint>
#include <string>

namespace nimbrel {

// "USR", "FIQ", "IRQ" or "SVC" for the mode bits of R15.
const char* modeName(uint32_t r15);

// N Z C V I F, each upper case when set: "NzCvIf".
std::string flagLetters(uint32_t r15);

// Eight upper-case hex digits.
std::string hexWord(uint32_t value);

}  // namespace nimbrel
