#pragma once
// Random instruction sequences of the kinds that behave alike in 26-bit and
// 32-bit ARM: data processing and multiply without R15, LDR/STR word (aligned)
// and byte, LDM/STM without the S bit, R15 or the awkward base-in-list forms.
//
// Registers have fixed roles so that every address stays inside the data
// window: R0..R7, R13 and R14 hold data and are the only destinations;
// R8 and R9 hold small index values and are never written; R10..R12 are base
// registers, changed only by write-back. Every transfer that writes back runs
// unconditionally, so the generator knows each base exactly and picks only
// offsets whose addresses fall in the window.

#include <cstdint>
#include <vector>

#include "tests/reference/ReferenceCpu.h"

namespace nimbrel::reference {

struct RandomProgram {
    CpuState initial;
    std::vector<uint32_t> code;
};

RandomProgram randomProgram(uint32_t seed, unsigned length);

// A loop at CodeBase: `bodyLength` random instructions without write-back
// (so that every round stays in the data window), a compare of one of the
// forms a loop ends with (CMP, CMN, SUBS, TST and others, immediate or
// register), a branch back to CodeBase on a random condition, and then a
// branch to itself. It never ends; run it for a number of instructions.
RandomProgram randomLoop(uint32_t seed, unsigned bodyLength);

}  // namespace nimbrel::reference
