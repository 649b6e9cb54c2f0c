// The sixteen ALU operations in their three operand forms, and MUL/MLA.

#include "core/Instructions.h"
#include "core/Shifter.h"

namespace nimbrel {

using namespace fields;

namespace {

enum Opcode : uint32_t {
    AND, EOR, SUB, RSB, ADD, ADC, SBC, RSC, TST, TEQ, CMP, CMN, ORR, MOV, BIC, MVN,
};

struct AluResult {
    uint32_t value;
    bool carry;     // for logical operations: the shifter's carry
    bool overflow;  // arithmetic only
    bool arithmetic;
};

constexpr bool addOverflow(uint32_t a, uint32_t b, uint32_t r) { return ((~(a ^ b) & (a ^ r)) >> 31) != 0; }
constexpr bool subOverflow(uint32_t a, uint32_t b, uint32_t r) { return (((a ^ b) & (a ^ r)) >> 31) != 0; }

inline AluResult add(uint32_t a, uint32_t b, uint32_t carryIn) {
    uint64_t wide = uint64_t(a) + b + carryIn;
    uint32_t r = uint32_t(wide);
    return {r, (wide >> 32) != 0, addOverflow(a, b, r), true};
}

// a - b - borrow, carry meaning "no borrow".
inline AluResult subtract(uint32_t a, uint32_t b, uint32_t borrow) {
    uint32_t r = a - b - borrow;
    return {r, uint64_t(a) >= uint64_t(b) + borrow, subOverflow(a, b, r), true};
}

inline AluResult alu(uint32_t op, uint32_t a, uint32_t b, bool shifterCarry, uint32_t c) {
    switch (op) {
    case AND: case TST: return {a & b, shifterCarry, false, false};
    case EOR: case TEQ: return {a ^ b, shifterCarry, false, false};
    case SUB: case CMP: return subtract(a, b, 0);
    case RSB: return subtract(b, a, 0);
    case ADD: case CMN: return add(a, b, 0);
    case ADC: return add(a, b, c);
    case SBC: return subtract(a, b, 1 - c);
    case RSC: return subtract(b, a, 1 - c);
    case ORR: return {a | b, shifterCarry, false, false};
    case MOV: return {b, shifterCarry, false, false};
    case BIC: return {a & ~b, shifterCarry, false, false};
    default: return {~b, shifterCarry, false, false};  // MVN
    }
}

inline uint32_t withFlags(uint32_t r15, const AluResult& r) {
    uint32_t flags = (r.value & FlagN) | (r.value == 0 ? FlagZ : 0) | (r.carry ? FlagC : 0);
    if (r.arithmetic)
        return (r15 & 0x0FFFFFFF) | flags | (r.overflow ? FlagV : 0);
    return (r15 & 0x1FFFFFFF) | flags;  // V unchanged
}

// The part all three forms share: compute, then write the result, the flags
// or R15 by the rules of 26-bit mode.
inline void dataOperation(Processor& p, uint32_t w, uint32_t a, uint32_t b, bool shifterCarry) {
    uint32_t op = opcode(w);
    uint32_t d = rd(w);
    bool s = setFlags(w);
    bool test = op >= TST && op <= CMN;
    if (test && !s) return;  // nothing at all is written
    AluResult r = alu(op, a, b, shifterCarry, (p.r15 >> 29) & 1);

    if (test) {
        if (d != 15) {
            p.r15 = withFlags(p.r15, r);
        } else if (p.mode() != USR) {
            // TSTP & co: status bits straight from the result, PC unchanged.
            p.r15 = (p.r15 & PcMask) | (r.value & ~PcMask);
        } else {
            p.r15 = (p.r15 & ~ConditionFlagsMask) | (r.value & ConditionFlagsMask);
        }
        return;
    }
    if (d == 15) {
        if (!s)
            p.r15 = withPcField(p.r15, r.value);
        else if (p.mode() != USR)
            p.r15 = r.value;
        else
            p.r15 = (r.value & ~PrivilegedBitsMask) | (p.r15 & PrivilegedBitsMask);
        p.pcWritten = 1;
        return;
    }
    p.reg(d) = r.value;
    if (s) p.r15 = withFlags(p.r15, r);
}

inline bool carryFlag(const Processor& p) { return (p.r15 & FlagC) != 0; }

} // namespace

// {op}{cond}{S} Rd, Rn, #imm8 ROR #2*rot
void dataProcessingImmediate(Processor& p, uint32_t w) {
    uint32_t rot = rotation(w) * 2;
    uint32_t op2 = rotateRight(immediate8(w), rot);
    bool carry = rot ? (op2 >> 31) != 0 : carryFlag(p);
    uint32_t n = rn(w);
    uint32_t a = n == 15 ? p.r15 & PcMask : p.reg(n);
    dataOperation(p, w, a, op2, carry);
}

// {op}{cond}{S} Rd, Rn, Rm {shift} #amount
void dataProcessingImmediateShift(Processor& p, uint32_t w) {
    uint32_t m = rm(w);
    uint32_t rmValue = p.reg(m);  // R15 reads whole: PC+8 with status bits
    ShiftResult op2 = shiftByImmediate(rmValue, shiftType(w), shiftAmount(w), carryFlag(p));
    uint32_t n = rn(w);
    uint32_t a = n == 15 ? p.r15 & PcMask : p.reg(n);
    dataOperation(p, w, a, op2.value, op2.carry);
}

// {op}{cond}{S} Rd, Rn, Rm {shift} Rs
void dataProcessingRegisterShift(Processor& p, uint32_t w) {
    uint32_t s = rs(w);
    uint32_t amount = (s == 15 ? p.r15 & 0xFC : p.reg(s)) & 0xFF;
    uint32_t m = rm(w);
    uint32_t rmValue = m == 15 ? pcPlus(p.r15, 4) : p.reg(m);
    ShiftResult op2 = shiftByRegister(rmValue, shiftType(w), amount, carryFlag(p));
    uint32_t n = rn(w);
    uint32_t a = n == 15 ? (p.r15 + 4) & PcMask : p.reg(n);
    dataOperation(p, w, a, op2.value, op2.carry);
}

// MUL{cond}{S} Rd, Rm, Rs   MLA{cond}{S} Rd, Rm, Rs, Rn
void multiply(Processor& p, uint32_t w) {
    uint32_t d = mulRd(w);
    if (d == 15) return;
    uint32_t m = rm(w), s = rs(w);
    uint32_t mValue = m == 15 ? pcPlus(p.r15, 4) : p.reg(m);
    uint32_t sValue = s == 15 ? p.r15 & PcMask : p.reg(s);
    uint32_t result = mValue * sValue;
    if (accumulate(w)) result += p.reg(mulRn(w));  // R15 reads whole
    p.reg(d) = result;
    if (setFlags(w))
        p.r15 = (p.r15 & 0x1FFFFFFF) | (result & FlagN) | (result == 0 ? FlagZ : 0);
}

} // namespace nimbrel
