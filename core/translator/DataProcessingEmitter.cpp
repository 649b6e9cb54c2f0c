// Data processing, shifts by an immediate and multiplies.

#include "core/translator/BlockEmitter.h"

#include "core/DataProcessing.h"

namespace nimbrel {

using namespace Xbyak::util;
using Xbyak::Reg32;
using C = InstructionClass;
namespace f = fields;
using namespace dataprocessing;

// The flags of the result in eax, right after the host operation that made
// it (its carry and overflow still in the host flags).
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

// r := Rm shifted by an amount from the word; with carryOut the shifter's
// carry goes to dl (except LSL #0, which leaves C alone).
void BlockEmitter::emitShiftByImmediate(const Reg32& r, uint32_t type, uint32_t amount, bool carryOut) {
    auto carryOfShiftBy32 = [&] {  // bit 31 goes out last
        if (!carryOut) return;
        g.bt(r, 31);
        g.setc(dl);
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
    if (carryOut) g.setc(dl);
}

BlockEmitter::HostFlags BlockEmitter::emitDataProcessing(const PlannedOp& o, bool keepHostFlags) {
    using namespace dataprocessing;
    uint32_t op = o.opcode;
    bool s = o.setFlags;
    bool logical = logicalOpcode(op);
    bool test = testOpcode(op);
    if (test && !s) return HostFlags::None;  // writes nothing at all
    uint8_t store = o.writes & o.liveAfter;
    // The second operand: an immediate, or ecx.
    bool immediate = o.instructionClass == C::DataProcessingImmediate;
    uint32_t value = 0;
    enum class Carry { Unchanged, Zero, One, InDl } carry = Carry::Unchanged;
    bool wantCarry = logical && (store & FlagBitC);
    if (immediate) {
        value = o.operand;
        if (o.rotated) carry = (value >> 31) ? Carry::One : Carry::Zero;
    } else if (o.instructionClass == C::DataProcessingImmediateShift) {
        uint32_t type = o.shiftType, amount = o.shiftAmount;
        if (!(type == f::LSL && amount == 0 && op != BIC)) {  // a plain register is used where it is
            g.mov(ecx, regs.reg(o.rm));
            emitShiftByImmediate(ecx, type, amount, wantCarry);
        }
        if (wantCarry && !(type == f::LSL && amount == 0)) carry = Carry::InDl;
    } else {  // into edx, by the bottom byte of Rs; never a logical operation with S here
        uint32_t rs = o.rs;
        if (regs.host(rs))
            g.movzx(ecx, regs.host(rs)->cvt8());
        else
            g.movzx(ecx, byte[rbx + offsetOf(p.registerMap[mode][rs])]);
        g.mov(edx, regs.reg(o.rm));
        switch (o.shiftType) {
        case f::LSL:
        case f::LSR:
            if (o.shiftType == f::LSL)
                g.shl(edx, cl);
            else
                g.shr(edx, cl);
            g.cmp(ecx, 32);  // from 32 on: 0
            g.sbb(eax, eax);
            g.and_(edx, eax);
            break;
        case f::ASR:
            g.mov(eax, 31);
            g.cmp(ecx, eax);
            g.cmova(ecx, eax);
            g.sar(edx, cl);
            break;
        default: g.ror(edx, cl); break;
        }
    }
    const Reg32& shifted = o.instructionClass == C::DataProcessingRegisterShift ? edx : ecx;
    bool plainRegister = o.instructionClass == C::DataProcessingImmediateShift && o.shiftType == f::LSL &&
                         o.shiftAmount == 0 && op != BIC;
    const Xbyak::Operand& operand2 = plainRegister ? regs.reg(o.rm) : static_cast<const Xbyak::Operand&>(shifted);
    uint32_t n = o.rn, d = o.rd;
    // Rd := Rn op operand2 straight in Rd's host register, unless the
    // operand is Rd itself and Rd is not Rn.
    bool direct = regs.host(d) && !(plainRegister && o.rm == d && d != n) &&
                  (op == AND || op == EOR || op == ORR || op == ADD || op == SUB || op == ADC || op == SBC ||
                   (op == BIC && immediate));
    const Reg32& acc = direct ? *regs.host(d) : eax;
    auto second = [&](auto&& apply) {
        if (immediate)
            apply(acc, value);
        else
            apply(acc, operand2);
    };
    auto loadSecond = [&] {
        if (immediate)
            g.mov(eax, value);
        else
            g.mov(eax, operand2);
    };
    auto first = [&] {
        if (!(direct && d == n)) g.mov(acc, regs.reg(n));
    };
    if (op == MOV && !s && regs.host(d)) {  // straight into Rd's host register
        if (immediate)
            g.mov(*regs.host(d), value);
        else
            g.mov(*regs.host(d), operand2);
        return HostFlags::None;
    }
    bool subtraction = false, arithmetic = !logical;
    switch (op) {
    case AND:
    case TST: first(), second([&](const auto& a, const auto& b) { g.and_(a, b); }); break;
    case EOR:
    case TEQ: first(), second([&](const auto& a, const auto& b) { g.xor_(a, b); }); break;
    case ORR: first(), second([&](const auto& a, const auto& b) { g.or_(a, b); }); break;
    case MOV: loadSecond(); break;
    case MVN: loadSecond(), g.not_(eax); break;
    case BIC:
        if (immediate) {
            first();
            g.and_(acc, ~value);
        } else {
            g.not_(shifted);
            g.mov(eax, regs.reg(n));
            g.and_(eax, shifted);
        }
        break;
    case ADD:
    case CMN: first(), second([&](const auto& a, const auto& b) { g.add(a, b); }); break;
    case SUB:
    case CMP:
        first(), second([&](const auto& a, const auto& b) { g.sub(a, b); });
        subtraction = true;
        break;
    case RSB:
        loadSecond(), g.sub(eax, regs.reg(n));
        subtraction = true;
        break;
    case ADC:
        first();
        regs.carryIntoHost();
        second([&](const auto& a, const auto& b) { g.adc(a, b); });
        break;
    case SBC:
        first();
        g.cmp(regs.flagC(), 1);  // the host borrows when C is clear
        second([&](const auto& a, const auto& b) { g.sbb(a, b); });
        subtraction = true;
        break;
    default:  // RSC
        loadSecond();
        g.cmp(regs.flagC(), 1);
        g.sbb(eax, regs.reg(n));
        subtraction = true;
        break;
    }
    HostFlags left = HostFlags::None;
    if (s && keepHostFlags) {
        if (op == MOV || op == MVN) g.test(eax, eax);  // a move sets no host flags
        left = arithmetic ? (subtraction ? HostFlags::Subtraction : HostFlags::Addition) : HostFlags::Logical;
    }
    if (s) {
        storeResultFlags(store, subtraction, arithmetic, keepHostFlags, acc);
        if (logical && (store & FlagBitC)) {
            if (carry == Carry::InDl) g.mov(regs.flagC(), dl);
            if (carry == Carry::Zero) g.mov(regs.flagC(), 0);
            if (carry == Carry::One) g.mov(regs.flagC(), 1);
        }
    }
    if (!test && !direct) g.mov(regs.reg(d), eax);
    return left;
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
