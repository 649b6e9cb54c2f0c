#pragma once
// The sixteen ALU operations in their three operand forms, and MUL/MLA. Each
// handler is a template over the bits the decode index fixes (opcode, S,
// shift type) and over NamesPc, false when the decode has seen that no
// register field of the word is R15.

#include "core/Instructions.h"
#include "core/Shifter.h"

namespace nimbrel::dataprocessing {

// a + b + carryIn, setting N Z C V. Without a carry in, the host's own add
// gives carry and overflow.
inline uint32_t addWithFlags(Flags& f, uint32_t a, uint32_t b, uint32_t carryIn) {
    uint32_t r;
    if (carryIn == 0) {
        int32_t signedSum;
        f.c = __builtin_add_overflow(a, b, &r);
        f.v = uint32_t(__builtin_add_overflow(int32_t(a), int32_t(b), &signedSum)) << 31;
    } else {
        uint64_t wide = uint64_t(a) + b + carryIn;
        r = uint32_t(wide);
        f.c = uint32_t(wide >> 32);
        f.v = ~(a ^ b) & (a ^ r);
    }
    f.n = f.z = r;
    return r;
}
// a - b - borrow, setting N Z C V; C means "no borrow".
inline uint32_t subtractWithFlags(Flags& f, uint32_t a, uint32_t b, uint32_t borrow) {
    uint32_t r;
    if (borrow == 0) {
        int32_t signedDifference;
        f.c = !__builtin_sub_overflow(a, b, &r);
        f.v = uint32_t(__builtin_sub_overflow(int32_t(a), int32_t(b), &signedDifference)) << 31;
    } else {
        r = a - b - borrow;
        f.c = uint64_t(a) >= uint64_t(b) + borrow;
        f.v = (a ^ b) & (a ^ r);
    }
    f.n = f.z = r;
    return r;
}

// One ALU operation: flags only when S asks for them, then the result to
// register d, to R15 or, for the tests, nowhere.
template <uint32_t Op, bool S, bool NamesPc>
[[gnu::always_inline]] inline bool operate(Processor& p, RegisterRow row, uint32_t d, uint32_t a, uint32_t b,
                                           bool shifterCarry) {
    constexpr bool logical = logicalOpcode(Op);
    constexpr bool test = testOpcode(Op);
    if constexpr (test && !S) return true;  // nothing at all is written
    // With Rd = R15 the flags set here give way to R15's new status bits.
    Flags& f = p.flags;
    uint32_t c = f.c;
    uint32_t r;
    // clang-format off
    if constexpr (Op == AND || Op == TST) r = a & b;
    else if constexpr (Op == EOR || Op == TEQ) r = a ^ b;
    else if constexpr (Op == ORR) r = a | b;
    else if constexpr (Op == MOV) r = b;
    else if constexpr (Op == BIC) r = a & ~b;
    else if constexpr (Op == MVN) r = ~b;
    else if constexpr (Op == SUB || Op == CMP) r = S ? subtractWithFlags(f, a, b, 0) : a - b;
    else if constexpr (Op == RSB) r = S ? subtractWithFlags(f, b, a, 0) : b - a;
    else if constexpr (Op == ADD || Op == CMN) r = S ? addWithFlags(f, a, b, 0) : a + b;
    else if constexpr (Op == ADC) r = S ? addWithFlags(f, a, b, c) : a + b + c;
    else if constexpr (Op == SBC) r = S ? subtractWithFlags(f, a, b, 1 - c) : a - b - (1 - c);
    else r = S ? subtractWithFlags(f, b, a, 1 - c) : b - a - (1 - c);  // RSC
    // clang-format on
    if constexpr (logical && S) {
        f.n = f.z = r;
        f.c = shifterCarry;
    }

    if (NamesPc && d == 15) [[unlikely]] {
        if constexpr (test)
            p.r15 = withStatusBits(p.r15, r);  // TSTP & co: the PC stays, the mode may change
        else
            setPcOrR15(p, r, S);
        return false;
    }
    if constexpr (!test) *row[d] = r;
    return true;
}

inline bool carryFlag(const Processor& p) { return p.flags.c != 0; }

// {op}{cond}{S} Rd, Rn, #imm8 ROR #2*rot; the operand comes rotated.
template <uint32_t Op, bool S, bool NamesPc>
uint32_t dataProcessingImmediate(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left) {
    if constexpr (NamesPc) syncR15(p, *op);
    uint32_t op2 = op->operand;
    bool carry = fields::rotation(op->word) ? (op2 >> 31) != 0 : carryFlag(p);
    uint32_t n = op->rn;
    uint32_t a = NamesPc && n == 15 ? p.r15 & PcMask : *row[n];
    return proceed(operate<Op, S, NamesPc>(p, row, op->rd, a, op2, carry), p, op, row, left);
}

// {op}{cond}{S} Rd, Rn, Rm {shift} #amount, with the amount 0 exactly when
// ZeroAmount.
template <uint32_t Op, bool S, uint32_t Type, bool ZeroAmount, bool NamesPc>
uint32_t dataProcessingImmediateShift(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left) {
    if constexpr (NamesPc) syncR15(p, *op);
    uint32_t rmValue = *row[op->rm];  // R15 reads whole: PC+8 with status bits
    ShiftResult op2 = shiftByImmediate(rmValue, Type, immediateShiftAmount<ZeroAmount>(*op), carryFlag(p));
    uint32_t n = op->rn;
    uint32_t a = NamesPc && n == 15 ? p.r15 & PcMask : *row[n];
    return proceed(operate<Op, S, NamesPc>(p, row, op->rd, a, op2.value, op2.carry), p, op, row, left);
}

// {op}{cond}{S} Rd, Rn, Rm {shift} Rs
template <uint32_t Op, bool S, uint32_t Type, bool NamesPc>
uint32_t dataProcessingRegisterShift(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left) {
    if constexpr (NamesPc) syncR15(p, *op);
    uint32_t s = op->rs;
    uint32_t amount = (NamesPc && s == 15 ? p.r15 & 0xFC : *row[s]) & 0xFF;
    uint32_t m = op->rm;
    uint32_t rmValue = NamesPc && m == 15 ? pcPlus(p.r15, 4) : *row[m];
    ShiftResult op2 = shiftByRegister(rmValue, Type, amount, carryFlag(p));
    uint32_t n = op->rn;
    uint32_t a = NamesPc && n == 15 ? (p.r15 + 4) & PcMask : *row[n];
    return proceed(operate<Op, S, NamesPc>(p, row, op->rd, a, op2.value, op2.carry), p, op, row, left);
}

// MUL{cond}{S} Rd, Rm, Rs   MLA{cond}{S} Rd, Rm, Rs, Rn
template <bool Accumulate, bool S, bool NamesPc>
uint32_t multiply(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left) {
    if constexpr (NamesPc) syncR15(p, *op);
    uint32_t d = op->rd;
    if (NamesPc && d == 15) return continueBlock(p, op, row, left);
    uint32_t m = op->rm, s = op->rs;
    uint32_t mValue = NamesPc && m == 15 ? pcPlus(p.r15, 4) : *row[m];
    uint32_t sValue = NamesPc && s == 15 ? p.r15 & PcMask : *row[s];
    uint32_t result = mValue * sValue;
    if constexpr (Accumulate) result += *row[op->rn];  // R15 reads whole
    *row[d] = result;
    if constexpr (S) {  // N and Z from the result, C cleared, V kept
        p.flags.n = p.flags.z = result;
        p.flags.c = 0;
    }
    return continueBlock(p, op, row, left);
}

}  // namespace nimbrel::dataprocessing
