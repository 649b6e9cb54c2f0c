#pragma once
// LDR and STR, word and byte, with an immediate or a shifted register offset.
// Templates over the P U B W L bits, the offset form and shift type, and
// NamesPc (false when no register field of the word is R15).

#include "core/InstructionFacts.h"
#include "core/Instructions.h"
#include "core/Shifter.h"

namespace nimbrel::loadstore {

// Loading R15 changes only its PC field, so one row serves every access. A
// store sets wroteOwnBlock when it wrote a word of the op's own block.
template <uint32_t W, bool NamesPc>
[[gnu::always_inline]] inline bool transfer(Processor& p, const DecodedOp& op, RegisterRow row, uint32_t offset,
                                            bool& wroteOwnBlock) {
    constexpr bool pre = fields::preIndex(W), ascending = fields::up(W), byte = fields::byteTransfer(W);
    uint32_t n = op.rn, d = op.rd;
    // Taken before the access: a byte store may alias anything.
    uint32_t* baseRegister = row[n];
    uint32_t base = NamesPc && n == 15 ? p.r15 & PcMask : *baseRegister;
    uint32_t offsetAddress = offsetBase(base, offset, ascending);
    uint32_t address = transferAddress(base, offset, pre, ascending);
    bool back = !pre || fields::writeBack(W);  // post-indexed transfers always write back

    bool inRange;
    if constexpr (fields::load(W)) {
        uint32_t value;
        if constexpr (byte)
            value = readByte(p, address, inRange);
        else
            value = rotateRight(readWord(p, address >> 2, inRange), (address & 3) * 8);
        if (NamesPc && d == 15)
            setPc(p, value);
        else
            *row[d] = value;
        if (d == n) back = false;  // the loaded value wins over the write-back
    } else {
        if constexpr (byte) {
            uint32_t value = NamesPc && d == 15 ? p.r15 + 4 : *row[d];
            inRange = writeByte(p, address, uint8_t(value));
        } else {
            uint32_t value = NamesPc && d == 15 ? pcPlus(p.r15, 4) : *row[d];
            inRange = writeWord(p, address >> 2, value);
        }
        wroteOwnBlock = inRange && writesOwnBlock(op, address >> 2, 1);
    }
    if (back) {
        if (NamesPc && n == 15)
            setPc(p, offsetAddress);
        else
            *baseRegister = offsetAddress;
    }
    return accessLetsBlockGoOn<NamesPc>(p, op, inRange);
}

// LDR|STR{cond}{B} Rd, [Rn, #+/-offset]{!}   LDR|STR{cond}{B} Rd, [Rn], #+/-offset
template <uint32_t W, bool NamesPc>
uint32_t singleTransferImmediate(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left) {
    if constexpr (NamesPc) syncR15(p, *op);
    bool wroteOwnBlock = false;
    bool goOn = transfer<W, NamesPc>(p, *op, row, op->operand, wroteOwnBlock);
    return proceedAfterAccess(goOn, wroteOwnBlock, p, op, row, left);
}

// LDR|STR{cond}{B} Rd, [Rn, +/-Rm {shift} #amount]{!}   ... [Rn], +/-Rm {shift},
// with the amount 0 exactly when ZeroAmount.
template <uint32_t W, bool ZeroAmount, bool NamesPc>
uint32_t singleTransferRegister(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left) {
    if constexpr (NamesPc) syncR15(p, *op);
    uint32_t rmValue = *row[op->rm];  // R15 reads whole: PC+8 with status bits
    ShiftResult offset =
        shiftByImmediate(rmValue, fields::shiftType(W), immediateShiftAmount<ZeroAmount>(*op), p.flags.c != 0);
    bool wroteOwnBlock = false;
    bool goOn = transfer<W, NamesPc>(p, *op, row, offset.value, wroteOwnBlock);
    return proceedAfterAccess(goOn, wroteOwnBlock, p, op, row, left);
}

}  // namespace nimbrel::loadstore
