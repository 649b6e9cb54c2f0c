#pragma once
// LDM and STM in all four directions, with write-back and the S bit: a
// template over the P U S W L bits and NamesPc (false when neither the base
// nor the list is R15).

#include <array>
#include <cstring>

#include "core/InstructionFacts.h"
#include "core/Instructions.h"

namespace nimbrel::blocktransfer {

consteval std::array<uint8_t, 256> buildBitCounts() {
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = uint8_t(__builtin_popcount(i));
    return t;
}
inline constexpr std::array<uint8_t, 256> bitCounts = buildBitCounts();

inline uint32_t registerCount(uint32_t list) { return bitCounts[list & 0xFF] + bitCounts[list >> 8]; }

// Words index .. index + count - 1 all lie below `limit` bytes.
inline bool inside(uint32_t index, uint32_t count, uint32_t limit) {
    uint32_t words = limit >> 2;
    return index < words && count <= words - index;
}

// The user bank's R0..R14 lie side by side, so through the user row a run of
// consecutive registers (R0..R14 only) is one copy, worth it from four
// registers on. Returns that run's first register, or 15 when `regs` is no
// such run or `row` another mode's.
inline uint32_t userRun(const Processor& p, RegisterRow row, uint32_t regs, uint32_t n) {
    if (row != p.registerMap[USR] || n < 4) return 15;
    uint32_t first = __builtin_ctz(regs), run = regs >> first;
    return (run & (run + 1)) == 0 ? first : 15;
}

template <uint32_t W, bool NamesPc>
[[gnu::always_inline]] inline void store(Processor& p, RegisterRow modeRow, uint32_t list, uint32_t n, uint32_t index,
                                         uint32_t count, uint32_t newBase) {
    // STM with S stores the user bank, whatever the mode.
    RegisterRow row = fields::psrOrUserBank(W) ? p.registerMap[USR] : modeRow;
    if constexpr (fields::writeBack(W))
        if (!NamesPc || n != 15) *modeRow[n] = newBase;
    if (inside(index, count, p.writeLimit)) [[likely]] {
        // The whole block is writable: no check per word.
        uint32_t* cell = p.memoryWords + index;
        uint32_t regs = list & 0x7FFF, lowCount = count - (list >> 15);  // R0..R14 listed
        if (uint32_t first = userRun(p, row, regs, lowCount); first != 15) {
            std::memcpy(cell, &p.userBank[first], lowCount * 4);
            cell += lowCount;
        } else {
            for (; regs; regs &= regs - 1) *cell++ = *row[__builtin_ctz(regs)];
        }
        if (NamesPc && ((list >> 15) & 1)) *cell = pcPlus(p.r15, 4);
        return;
    }
    for (unsigned r = 0; r < 15; ++r)
        if ((list >> r) & 1) writeWord(p, index++, *row[r]);
    if (NamesPc && ((list >> 15) & 1)) writeWord(p, index, pcPlus(p.r15, 4));
}

template <uint32_t W, bool NamesPc>
[[gnu::always_inline]] inline void load(Processor& p, RegisterRow modeRow, uint32_t list, uint32_t n, uint32_t index,
                                        uint32_t count, uint32_t newBase) {
    constexpr bool s = fields::psrOrUserBank(W);
    bool pcListed = NamesPc && ((list >> 15) & 1);
    // LDM with S but without R15 loads the user bank.
    RegisterRow row = s && !pcListed ? p.registerMap[USR] : modeRow;
    uint32_t value = 0;
    if (inside(index, count, p.readLimit)) [[likely]] {
        const uint32_t* cell = p.memoryWords + index;
        uint32_t regs = list & 0x7FFF, lowCount = count - (list >> 15);  // R0..R14 listed
        if (uint32_t first = userRun(p, row, regs, lowCount); first != 15) {
            std::memcpy(&p.userBank[first], cell, lowCount * 4);
            cell += lowCount;
        } else {
            for (; regs; regs &= regs - 1) *row[__builtin_ctz(regs)] = *cell++;
        }
        if (pcListed) value = *cell;
    } else {
        for (unsigned r = 0; r < 15; ++r)
            if ((list >> r) & 1) *row[r] = readWord(p, index++);
        if (pcListed) value = readWord(p, index);
    }
    if (pcListed) {
        setPcOrR15(p, value, s);  // with S the status comes back too, as far as the mode allows
    }
    // The base goes back into the bank of the mode the instruction started
    // in, even when loading R15 with S has just changed the mode: a handler's
    // LDMFD R13!, {..., PC}^ pops its own stack, not the caller's.
    if constexpr (fields::writeBack(W))
        if ((!NamesPc || n != 15) && !((list >> n) & 1)) *modeRow[n] = newBase;
}

// LDM|STM{cond}{IA|IB|DA|DB} Rn{!}, {list}{^}; a store sets wroteOwnBlock
// when it wrote a word of the op's own block.
template <uint32_t W, bool NamesPc>
[[gnu::always_inline]] inline bool transfer(Processor& p, const DecodedOp& op, RegisterRow row, bool& wroteOwnBlock) {
    if constexpr (NamesPc) syncR15(p, op);
    uint32_t w = op.word;
    uint32_t list = fields::registerList(w);
    if (list == 0) return true;  // nothing transferred, base unchanged

    uint32_t n = op.rn;
    uint32_t base = *row[n];  // R15 as the base: whole, status bits included
    uint32_t k = base >> 2, low = base & 3;
    uint32_t count = registerCount(list);
    constexpr bool ascending = fields::up(W), pre = fields::preIndex(W);
    uint32_t index = firstTransferWord(k, count, pre, ascending);
    uint32_t newBase = ((ascending ? k + count : k - count) << 2) | low;

    if constexpr (fields::load(W))
        load<W, NamesPc>(p, row, list, n, index, count, newBase);
    else {
        store<W, NamesPc>(p, row, list, n, index, count, newBase);
        wroteOwnBlock = writesOwnBlock(op, index, count);
    }
    return accessLetsBlockGoOn<NamesPc>(p, op, p.pendingException == ExceptionKind::None);
}

template <uint32_t W, bool NamesPc>
uint32_t blockTransfer(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left) {
    bool wroteOwnBlock = false;
    bool goOn = transfer<W, NamesPc>(p, *op, row, wroteOwnBlock);
    return proceedAfterAccess(goOn, wroteOwnBlock, p, op, row, left);
}

}  // namespace nimbrel::blocktransfer
