// LDR and STR, word and byte, with an immediate or a shifted register offset.

#include "core/Instructions.h"
#include "core/Shifter.h"

namespace nimbrel {

using namespace fields;

namespace {

// Loading R15 changes only its PC field, so one row serves every access.
[[gnu::always_inline]] inline void transfer(Processor& p, uint32_t* const* row, uint32_t w, uint32_t offset) {
    uint32_t n = rn(w), d = rd(w);
    uint32_t base = n == 15 ? p.r15 & PcMask : *row[n];
    uint32_t offsetAddress = up(w) ? base + offset : base - offset;
    uint32_t address = preIndex(w) ? offsetAddress : base;

    if (load(w)) {
        uint32_t value;
        if (byteTransfer(w)) {
            value = readByte(p, address);
        } else {
            value = rotateRight(readWord(p, address >> 2), (address & 3) * 8);
        }
        if (d == 15)
            setPc(p, value);
        else
            *row[d] = value;
        if (d == n) return;  // the loaded value wins over the write-back
    } else {
        if (byteTransfer(w)) {
            uint32_t value = d == 15 ? p.r15 + 4 : *row[d];
            writeByte(p, address, uint8_t(value));
        } else {
            uint32_t value = d == 15 ? pcPlus(p.r15, 4) : *row[d];
            writeWord(p, address >> 2, value);
        }
    }

    if (preIndex(w) && !writeBack(w)) return;
    // Post-indexed transfers always write back.
    if (n == 15)
        setPc(p, offsetAddress);
    else
        *row[n] = offsetAddress;
}

} // namespace

// LDR|STR{cond}{B} Rd, [Rn, #+/-offset]{!}   LDR|STR{cond}{B} Rd, [Rn], #+/-offset
void singleTransferImmediate(Processor& p, uint32_t w) {
    transfer(p, p.registerMap[p.r15 & ModeMask], w, immediate12(w));
}

// LDR|STR{cond}{B} Rd, [Rn, +/-Rm {shift} #amount]{!}   ... [Rn], +/-Rm {shift}
void singleTransferRegister(Processor& p, uint32_t w) {
    uint32_t* const* row = p.registerMap[p.r15 & ModeMask];
    uint32_t rmValue = *row[rm(w)];  // R15 reads whole: PC+8 with status bits
    ShiftResult offset = shiftByImmediate(rmValue, shiftType(w), shiftAmount(w), (p.r15 & FlagC) != 0);
    transfer(p, row, w, offset.value);
}

} // namespace nimbrel
