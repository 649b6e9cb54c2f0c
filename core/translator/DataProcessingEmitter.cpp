// Data processing, the barrel shifter and multiplies.

#include "core/translator/BlockEmitter.h"

#include "core/DataProcessing.h"

namespace nimbrel {

using namespace Xbyak::util;
using Xbyak::Operand;
using Xbyak::Reg32;
using C = InstructionClass;
namespace f = fields;
using namespace dataprocessing;

namespace {

using CG = Xbyak::CodeGenerator;
// By host condition code (BlockEmitter::HostCode).
constexpr void (CG::*conditionalMoves[16])(const Xbyak::Reg&, const Operand&) = {
    &CG::cmovo, &CG::cmovno, &CG::cmovb, &CG::cmovae, &CG::cmove, &CG::cmovne, &CG::cmovbe, &CG::cmova,
    &CG::cmovs, &CG::cmovns, &CG::cmovp, &CG::cmovnp, &CG::cmovl, &CG::cmovge, &CG::cmovle, &CG::cmovg,
};
constexpr void (CG::*conditionalSets[16])(const Operand&) = {
    &CG::seto, &CG::setno, &CG::setb, &CG::setae, &CG::sete, &CG::setne, &CG::setbe, &CG::seta,
    &CG::sets, &CG::setns, &CG::setp, &CG::setnp, &CG::setl, &CG::setge, &CG::setle, &CG::setg,
};

}  // namespace

// The flags of the result, right after the host operation that made it (its
// carry and overflow still in the host flags).
void BlockEmitter::storeResultFlags(uint8_t mask, bool subtraction, bool arithmetic, bool keepHostFlags,
                                    const Reg32& result) {
    regs.setNZ(mask, result);
    if (!arithmetic) return;
    if (mask & FlagBitC) {
        if (subtraction)
            g.setnc(regs.flagC());  // C means no borrow
        else
            g.setc(regs.flagC());
    }
    if (mask & FlagBitV) regs.setVFromOverflow(keepHostFlags);
}

// r := r shifted by an amount from the word; with carryTo the shifter's
// carry goes there (except LSL #0, which leaves C alone).
void BlockEmitter::emitShiftByImmediate(const Reg32& r, uint32_t type, uint32_t amount, const Operand* carryTo) {
    auto carryOfShiftBy32 = [&] {  // bit 31 goes out last
        if (!carryTo) return;
        g.bt(r, 31);
        g.setc(*carryTo);
    };
    switch (type) {
    case f::LSL:
        if (amount == 0) return;
        g.shl(r, amount);
        break;
    case f::LSR:
        if (amount == 0) {  // LSR #32
            carryOfShiftBy32();
            g.mov(r, 0);
            return;
        }
        g.shr(r, amount);
        break;
    case f::ASR:
        if (amount == 0) {  // ASR #32
            carryOfShiftBy32();
            g.sar(r, 31);
            return;
        }
        g.sar(r, amount);
        break;
    default:
        if (amount == 0) {  // RRX
            regs.carryIntoHost();
            g.rcr(r, 1);
        } else {
            g.ror(r, amount);
        }
        break;
    }
    if (carryTo) g.setc(*carryTo);
}

// edx := Rm shifted by the bottom byte of Rs, through ecx (and eax for ROR
// with carryTo). With carryTo the shifter's carry goes there: the shift is
// done in 64 bits, so that the host's carry is the last bit out for every
// amount up to 63 (the same value and carry as any amount above 32), and an
// amount of 0 changes no host flag, which hold C on the way in.
void BlockEmitter::emitShiftByRegister(const PlannedOp& o, const Operand* carryTo) {
    if (const Reg32* rs = regs.host(o.rs))
        g.movzx(ecx, rs->cvt8());
    else
        g.movzx(ecx, byte[rbx + offsetOf(p.registerMap[mode][o.rs])]);
    const Operand& rm = regs.reg(o.rm);
    auto amountAtMost = [&](uint32_t most) {
        g.mov(edx, most);
        g.cmp(ecx, edx);
        g.cmova(ecx, edx);
    };
    if (!carryTo) {
        switch (o.shiftType) {
        case f::LSL:
        case f::LSR:
            g.mov(edx, rm);
            if (o.shiftType == f::LSL)
                g.shl(edx, cl);
            else
                g.shr(edx, cl);
            g.cmp(ecx, 32);  // from 32 on: 0
            g.sbb(ecx, ecx);
            g.and_(edx, ecx);
            break;
        case f::ASR:
            amountAtMost(31);
            g.mov(edx, rm);
            g.sar(edx, cl);
            break;
        default:
            g.mov(edx, rm);
            g.ror(edx, cl);
            break;
        }
        return;
    }
    switch (o.shiftType) {
    case f::LSL:  // Rm in the top half: the bits out of it go into the carry
        amountAtMost(63);
        g.mov(edx, rm);
        g.shl(rdx, 32);
        regs.carryIntoHost();
        g.shl(rdx, cl);
        g.setc(*carryTo);
        g.shr(rdx, 32);
        break;
    case f::LSR:
        amountAtMost(63);
        g.mov(edx, rm);
        regs.carryIntoHost();
        g.shr(rdx, cl);
        g.setc(*carryTo);
        break;
    case f::ASR:
        amountAtMost(63);
        g.movsxd(rdx, rm);
        regs.carryIntoHost();
        g.sar(rdx, cl);
        g.setc(*carryTo);
        break;
    default:
        // Rm:Rm rotated by the amount made 32..63 (0 stays 0): the rotation
        // by the amount modulo 32 with C its bit 31, by 32 too.
        g.mov(edx, ecx);
        g.or_(edx, 32);
        g.test(ecx, ecx);
        g.cmovnz(ecx, edx);
        g.mov(edx, rm);
        g.mov(eax, edx);
        g.shl(rdx, 32);
        g.or_(rdx, rax);
        regs.carryIntoHost();
        g.ror(rdx, cl);
        g.setc(*carryTo);
        break;
    }
}

// What the host flags hold right after operation `op` with S.
BlockEmitter::HostFlags BlockEmitter::hostFlagsOf(uint32_t op) {
    if (logicalOpcode(op)) return HostFlags::Logical;
    bool subtraction = op == SUB || op == CMP || op == RSB || op == SBC || op == RSC;
    return subtraction ? HostFlags::Subtraction : HostFlags::Addition;
}

BlockEmitter::HostFlags BlockEmitter::emitDataProcessing(const PlannedOp& o, const PlannedOp* next, HostFlags before) {
    if (testOpcode(o.opcode) && !o.setFlags) return before;  // writes nothing at all
    if (!o.conditional()) {
        // The host flags are kept for the instruction after when it reads
        // them: a condition they tell (a conditional operation without S
        // reads those of one flag where they are kept, unless it leaves the
        // host flags alone), or the carry of ADC, SBC or RSC after an
        // arithmetic operation.
        HostFlags kind = hostFlagsOf(o.opcode);
        bool keepHostFlags = false;
        if (next && next->conditional())
            keepHostFlags = hostConditionCode(next->condition, kind) >= 0 &&
                            (next->form != Form::DataProcessing || next->setFlags || next->condition >= 8 ||
                             next->opcode == MOV || next->opcode == MVN || next->opcode == ADD || next->opcode == SUB);
        else if (next)
            keepHostFlags =
                kind != HostFlags::Logical && next->form == Form::DataProcessing && (next->reads & FlagBitC);
        return emitOperation(o, keepHostFlags, before, nullptr);
    }
    if (!o.setFlags) return emitConditionalOperation(o, before);
    // Flags set only when it runs: a branch around it.
    Xbyak::Label skip;
    emitCondition(o.condition, skip, before);
    emitOperation(o, false, HostFlags::None, nullptr);
    g.L(skip);
    return HostFlags::None;
}

BlockEmitter::HostFlags BlockEmitter::emitLoopCompare(const PlannedOp& o) {
    const Reg32* rn = regs.host(o.rn);
    if (!rn) {
        g.mov(ecx, regs.reg(o.rn));
        rn = &ecx;
    }
    if (compareBaseKept) g.mov(loopCompareBase(), *rn);
    if (o.instructionClass == C::DataProcessingImmediate)
        g.cmp(*rn, o.operand);
    else
        g.cmp(*rn, regs.reg(o.rm));
    return HostFlags::Subtraction;
}

void BlockEmitter::emitLoopCompareFlags(uint32_t i) {
    const PlannedOp& o = plan.ops[count - 2];
    // Rn as the compare saw it: where it is, unless an instruction in front
    // of i changed it.
    bool changed = false;
    for (uint32_t j = 0; j < i && i + 2 < count; ++j) changed |= (plan.ops[j].writtenRegisters >> o.rn) & 1;
    if (changed)
        g.mov(ecx, loopCompareBase());
    else
        g.mov(ecx, regs.reg(o.rn));
    if (o.instructionClass == C::DataProcessingImmediate)
        g.sub(ecx, o.operand);
    else
        g.sub(ecx, regs.reg(o.rm));
    storeResultFlags(o.writes & o.liveAfter, true, true, false, ecx);
}

// Whether the operation is an addition or subtraction of an immediate, or
// an addition of a register shifted left by 0 to 3, with its registers in
// host registers: one LEA, which leaves the host flags alone.
bool BlockEmitter::sumByLea(const PlannedOp& o) const {
    if (!regs.host(o.rn)) return false;
    if (o.instructionClass == C::DataProcessingImmediate) return o.opcode == ADD || o.opcode == SUB;
    return o.instructionClass == C::DataProcessingImmediateShift && o.opcode == ADD && regs.host(o.rm) &&
           o.shiftType == f::LSL && o.shiftAmount <= 3;
}

// to := the sum sumByLea allows.
void BlockEmitter::emitSumByLea(const PlannedOp& o, const Reg32& to) {
    Xbyak::Reg64 rn = regs.host(o.rn)->cvt64();
    if (o.instructionClass == C::DataProcessingImmediate)
        g.lea(to, ptr[rn + int32_t(o.opcode == ADD ? o.operand : 0u - o.operand)]);
    else
        g.lea(to, ptr[rn + regs.host(o.rm)->cvt64() * (1 << o.shiftAmount)]);
}

// A conditional operation without S: its result is worked out whatever the
// flags and given to Rd by a conditional move, with no branch to mispredict.
// The condition comes from the host flags the instruction before left when
// the operation leaves them alone (a move, or an addition or subtraction done
// by LEA); a condition of two flags is read from them before an operation
// that changes them, into a byte the operation leaves alone; any other
// condition is read where the flags are kept, after the operation. The host
// flags are left telling the condition, for the same or the opposite one
// after it.
BlockEmitter::HostFlags BlockEmitter::emitConditionalOperation(const PlannedOp& o, HostFlags before) {
    uint32_t op = o.opcode;
    bool immediate = o.instructionClass == C::DataProcessingImmediate;
    bool registerShift = o.instructionClass == C::DataProcessingRegisterShift;
    bool plainRegister =
        o.instructionClass == C::DataProcessingImmediateShift && o.shiftType == f::LSL && o.shiftAmount == 0;
    bool byLea = sumByLea(o);
    bool keepsHostFlags = byLea || ((op == MOV || op == MVN) && (immediate || plainRegister));
    int hostCode = hostConditionCode(o.condition, before);
    Reg32 result = registerShift ? ecx : eax;           // ecx is free once the amount has been used
    const Xbyak::Reg8& held = registerShift ? al : dl;  // the condition read before the operation
    bool readFirst = hostCode >= 0 && !keepsHostFlags && o.condition >= 8;
    if (readFirst) (g.*conditionalSets[hostCode])(held);
    if (byLea)
        emitSumByLea(o, eax);
    else
        emitOperation(o, false, before, &result);
    Reg32 value = result;
    int code = hostCode;
    if (readFirst) {
        g.test(held, held);
        code = HostNE;
    } else if (!(keepsHostFlags && hostCode >= 0)) {
        if (o.condition >= 8 && value.getIdx() != edx.getIdx()) {  // those conditions read through eax and ecx
            g.mov(edx, value);
            value = edx;
        }
        code = emitStoredCondition(o.condition);
    }
    if (const Reg32* d = regs.host(o.rd)) {
        (g.*conditionalMoves[code])(*d, value);
    } else {
        (g.*conditionalMoves[code ^ 1])(value, regs.reg(o.rd));
        g.mov(regs.reg(o.rd), value);
    }
    if (keepsHostFlags && hostCode >= 0) return before;
    // The host flags tell this condition and its opposite.
    selectedCondition = o.condition;
    selectedCode = code;
    return HostFlags::Selected;
}

// Rd := Rn op operand 2 and, with S, the flags of the result. With `select`
// the result is left in a scratch register, *select (which names it), the
// flags and Rd untouched. `before`: what the host flags hold at the start,
// for the carry of ADC, SBC and RSC.
BlockEmitter::HostFlags BlockEmitter::emitOperation(const PlannedOp& o, bool keepHostFlags, HostFlags before,
                                                    Reg32* select) {
    uint32_t op = o.opcode, n = o.rn, d = o.rd, m = o.rm;
    bool s = o.setFlags && !select;
    bool logical = logicalOpcode(op), test = testOpcode(op);
    uint8_t store = s ? o.writes & o.liveAfter : 0;
    // A logical operation's shifter carry goes straight to C: the operation
    // itself reads no flag.
    const Operand* carryTo = logical && (store & FlagBitC) ? &regs.flagC() : nullptr;
    bool immediate = o.instructionClass == C::DataProcessingImmediate;
    bool registerShift = o.instructionClass == C::DataProcessingRegisterShift;
    bool plainRegister = !immediate && !registerShift && o.shiftType == f::LSL && o.shiftAmount == 0;
    uint32_t value = o.operand;
    auto flagsLeft = [&] { return s && keepHostFlags ? hostFlagsOf(op) : HostFlags::None; };
    auto rotatedCarry = [&] {
        if (carryTo && immediate && o.rotated) g.mov(*carryTo, value >> 31);
    };

    if (!s && !select && sumByLea(o)) {
        const Reg32* rd = regs.host(d);
        emitSumByLea(o, rd ? *rd : eax);
        if (!rd) g.mov(regs.reg(d), eax);
        return HostFlags::None;
    }

    // A move into Rd's host register: the shift by an immediate done there.
    if ((op == MOV || op == MVN) && !select && !registerShift && regs.host(d)) {
        const Reg32& rd = *regs.host(d);
        if (immediate) {
            g.mov(rd, op == MVN ? ~value : value);
        } else {
            if (m != d) g.mov(rd, regs.reg(m));
            emitShiftByImmediate(rd, o.shiftType, o.shiftAmount, carryTo);
            if (op == MVN) g.not_(rd);
        }
        if (!s) return HostFlags::None;
        if (keepHostFlags) g.test(rd, rd);
        regs.setNZ(store, rd);
        rotatedCarry();
        return flagsLeft();
    }

    // Operand 2: the immediate, Rm where it is, or Rm shifted in ecx or edx.
    const Reg32& shifted = registerShift ? edx : ecx;
    bool hostFlagsKept = immediate || plainRegister;  // up to the operation
    if (registerShift) {
        emitShiftByRegister(o, carryTo);
    } else if (!immediate && !plainRegister) {
        g.mov(ecx, regs.reg(m));
        emitShiftByImmediate(ecx, o.shiftType, o.shiftAmount, carryTo);
    }
    const Operand& operand2 = plainRegister ? regs.reg(m) : static_cast<const Operand&>(shifted);
    // Rd := Rn op operand 2 straight in Rd's host register, unless operand 2
    // is Rd itself and Rd is not Rn.
    bool direct =
        !select && regs.host(d) && !(plainRegister && m == d && d != n) &&
        (op == AND || op == EOR || op == ORR || op == ADD || op == SUB || op == ADC || op == SBC || op == MOV ||
         op == MVN || (op == BIC && (immediate || d != n)) || ((op == RSB || op == RSC) && d != n));
    // With operand 2 shifted into a scratch register, an operation that needs
    // no copy of Rn first is done there.
    bool inShifted = !immediate && !plainRegister && !direct && op != SUB && op != SBC && op != CMP;
    const Reg32& acc = inShifted ? shifted : select ? *select : direct ? *regs.host(d) : eax;
    auto second = [&](auto&& apply) {
        if (immediate)
            apply(acc, value);
        else
            apply(acc, operand2);
    };
    auto loadSecond = [&] {
        if (immediate)
            g.mov(acc, value);
        else
            g.mov(acc, operand2);
    };
    auto first = [&] {
        if (!(direct && d == n)) g.mov(acc, regs.reg(n));
    };
    // The host's carry as C (or, with `borrow`, inverted), unless the host
    // flags already hold it.
    auto carryIn = [&](bool borrow) {
        bool held = hostFlagsKept && before == (borrow ? HostFlags::Subtraction : HostFlags::Addition);
        if (held) return;
        if (borrow)
            g.cmp(regs.flagC(), 1);  // the host borrows when C is clear
        else
            regs.carryIntoHost();
    };
    bool subtraction = op == SUB || op == CMP || op == RSB || op == SBC || op == RSC, arithmetic = !logical;
    if (inShifted) {
        const Operand& rn = regs.reg(n);
        switch (op) {
        case AND:
        case TST: g.and_(acc, rn); break;
        case EOR:
        case TEQ: g.xor_(acc, rn); break;
        case ORR: g.or_(acc, rn); break;
        case ADD:
        case CMN: g.add(acc, rn); break;
        case ADC: carryIn(false), g.adc(acc, rn); break;
        case RSB: g.sub(acc, rn); break;
        case RSC: carryIn(true), g.sbb(acc, rn); break;
        case MOV: break;
        case MVN: g.not_(acc); break;
        default: g.not_(acc), g.and_(acc, rn); break;  // BIC
        }
    } else {
        switch (op) {
        case AND:
        case TST: first(), second([&](const auto& a, const auto& b) { g.and_(a, b); }); break;
        case EOR:
        case TEQ: first(), second([&](const auto& a, const auto& b) { g.xor_(a, b); }); break;
        case ORR: first(), second([&](const auto& a, const auto& b) { g.or_(a, b); }); break;
        case MOV: loadSecond(); break;
        case MVN:
            if (immediate)
                g.mov(acc, ~value);
            else
                loadSecond(), g.not_(acc);
            break;
        case BIC:
            if (immediate) {
                first();
                g.and_(acc, ~value);
            } else {
                loadSecond();
                g.not_(acc);
                g.and_(acc, regs.reg(n));
            }
            break;
        case ADD:
        case CMN: first(), second([&](const auto& a, const auto& b) { g.add(a, b); }); break;
        case SUB:
        case CMP: first(), second([&](const auto& a, const auto& b) { g.sub(a, b); }); break;
        case RSB: loadSecond(), g.sub(acc, regs.reg(n)); break;
        case ADC:
            first();
            carryIn(false);
            second([&](const auto& a, const auto& b) { g.adc(a, b); });
            break;
        case SBC:
            first();
            carryIn(true);
            second([&](const auto& a, const auto& b) { g.sbb(a, b); });
            break;
        default:  // RSC
            loadSecond();
            carryIn(true);
            g.sbb(acc, regs.reg(n));
            break;
        }
    }
    if (select) {
        *select = acc;
        return HostFlags::None;
    }
    // Rd first: V may be set through dl.
    if (!test && !direct) g.mov(regs.reg(d), acc);
    if (s) {
        if (keepHostFlags && (op == MOV || op == MVN)) g.test(acc, acc);  // a move sets no host flags
        storeResultFlags(store, subtraction, arithmetic, keepHostFlags, acc);
        rotatedCarry();
    }
    return flagsLeft();
}

void BlockEmitter::emitMultiply(const PlannedOp& o) {
    g.mov(eax, regs.reg(o.rm));
    g.imul(eax, regs.reg(o.rs));
    if (o.accumulate) g.add(eax, regs.reg(o.rn));
    g.mov(regs.reg(o.rd), eax);
    if (!o.setFlags) return;
    uint8_t store = o.writes & o.liveAfter;
    regs.setNZ(store, eax);
    if (store & FlagBitC) g.mov(regs.flagC(), 0);
}

}  // namespace nimbrel
