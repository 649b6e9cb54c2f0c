#pragma once
// R15: N Z C V I F in bits 31..26, the PC field in 25..2, the mode in 1..0.
// Every change of R15 is worked out by the functions here: the PC field
// alone, the whole word with the user-mode mask, or the status bits alone.

#include <cstdint>

namespace nimbrel {

constexpr uint32_t PcMask = 0x03FFFFFC;
constexpr uint32_t ModeMask = 0x00000003;
constexpr uint32_t FlagN = 0x80000000;
constexpr uint32_t FlagZ = 0x40000000;
constexpr uint32_t FlagC = 0x20000000;
constexpr uint32_t FlagV = 0x10000000;
constexpr uint32_t FlagI = 0x08000000;
constexpr uint32_t FlagF = 0x04000000;
constexpr uint32_t ConditionFlagsMask = 0xF0000000;
constexpr uint32_t PrivilegedBitsMask = 0x0C000003;  // I, F and mode: not changeable in USR

enum Mode : uint32_t { USR = 0, FIQ = 1, IRQ = 2, SVC = 3 };

// R15 with its PC field replaced by that of `value`: the status is kept and
// the PC wraps at 64 MB.
constexpr uint32_t withPcField(uint32_t r15, uint32_t value) { return (r15 & ~PcMask) | (value & PcMask); }

// R15 with `delta` added to its PC field.
constexpr uint32_t pcPlus(uint32_t r15, uint32_t delta) { return withPcField(r15, r15 + delta); }

// R15 after `value` is written to it whole (a data-processing result with S,
// LDM with ^ loading R15): in USR mode I, F and the mode stay as they were.
constexpr uint32_t withWholeWord(uint32_t r15, uint32_t value) {
    if ((r15 & ModeMask) != USR) return value;
    return (value & ~PrivilegedBitsMask) | (r15 & PrivilegedBitsMask);
}

// R15 after `value` is written to its status bits only (TSTP and the other
// tests with Rd = R15): the PC field stays; in USR mode only N Z C V change.
constexpr uint32_t withStatusBits(uint32_t r15, uint32_t value) {
    if ((r15 & ModeMask) != USR) return (r15 & PcMask) | (value & ~PcMask);
    return (r15 & ~ConditionFlagsMask) | (value & ConditionFlagsMask);
}

// R15 with the carry flag set to `carry`.
constexpr uint32_t withCarry(uint32_t r15, bool carry) { return (r15 & ~FlagC) | (carry ? FlagC : 0); }

// The condition flags as a running block keeps them, each cheap to set and to
// test: N is bit 31 of n, Z is set when z is 0, C is c (0 or 1), V is bit 31
// of v. Outside a block R15 holds them, and the block's edges convert.
struct Flags {
    uint32_t n, z, c, v;
};
constexpr Flags unpackFlags(uint32_t r15) { return {r15, (r15 & FlagZ) ? 0u : 1u, (r15 >> 29) & 1, r15 << 3}; }
// R15 with its N Z C V replaced by f.
constexpr uint32_t withFlags(uint32_t r15, const Flags& f) {
    return (r15 & ~ConditionFlagsMask) | (f.n & FlagN) | (f.z == 0 ? FlagZ : 0) | (f.c << 29) | ((f.v >> 31) << 28);
}

}  // namespace nimbrel
