// LDM and STM in all four directions, with write-back and the S bit.

#include <array>

#include "core/Instructions.h"

namespace nimbrel {

using namespace fields;

namespace {

consteval std::array<uint8_t, 256> buildBitCounts() {
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = uint8_t(__builtin_popcount(i));
    return t;
}
constexpr std::array<uint8_t, 256> bitCounts = buildBitCounts();

inline uint32_t registerCount(uint32_t list) { return bitCounts[list & 0xFF] + bitCounts[list >> 8]; }

// Words index .. index + count - 1 all lie below `limit` bytes.
inline bool inside(uint32_t index, uint32_t count, uint32_t limit) {
    uint32_t words = limit >> 2;
    return index < words && count <= words - index;
}

} // namespace

// LDM|STM{cond}{IA|IB|DA|DB} Rn{!}, {list}{^}
void blockTransfer(Processor& p, uint32_t w) {
    uint32_t list = registerList(w);
    if (list == 0) return;  // nothing transferred, base unchanged

    uint32_t n = rn(w);
    uint32_t startMode = p.mode();
    uint32_t base = p.reg(n);  // R15 as the base: whole, status bits included
    uint32_t k = base >> 2, low = base & 3;
    uint32_t count = registerCount(list);
    bool ascending = up(w), pre = preIndex(w);
    uint32_t index = ascending ? k + (pre ? 1 : 0) : k - count + (pre ? 0 : 1);
    uint32_t newBase = ((ascending ? k + count : k - count) << 2) | low;
    bool pcListed = (list >> 15) & 1;
    bool s = psrOrUserBank(w);

    if (!load(w)) {
        // STM with S stores the user bank, whatever the mode.
        uint32_t* const* row = p.registerMap[s ? USR : startMode];
        if (writeBack(w) && n != 15) p.reg(n) = newBase;
        if (inside(index, count, p.writeLimit)) {
            // The whole block is writable: no check per word.
            uint32_t* cell = p.memoryWords + index;
            for (uint32_t regs = list & 0x7FFF; regs; regs &= regs - 1) *cell++ = *row[__builtin_ctz(regs)];
            if (pcListed) *cell = pcPlus(p.r15, 4);
            return;
        }
        for (unsigned r = 0; r < 15; ++r)
            if ((list >> r) & 1) writeWord(p, index++, *row[r]);
        if (pcListed) writeWord(p, index, pcPlus(p.r15, 4));
        return;
    }

    // LDM with S but without R15 loads the user bank.
    uint32_t* const* row = p.registerMap[s && !pcListed ? USR : startMode];
    uint32_t value = 0;
    if (inside(index, count, p.readLimit)) {
        const uint32_t* cell = p.memoryWords + index;
        for (uint32_t regs = list & 0x7FFF; regs; regs &= regs - 1) *row[__builtin_ctz(regs)] = *cell++;
        if (pcListed) value = *cell;
    } else {
        for (unsigned r = 0; r < 15; ++r)
            if ((list >> r) & 1) *row[r] = readWord(p, index++);
        if (pcListed) value = readWord(p, index);
    }
    if (pcListed) {
        if (!s)
            p.r15 = withPcField(p.r15, value);
        else if (startMode != USR)
            p.r15 = value;  // the whole PSR comes back
        else
            p.r15 = (value & ~PrivilegedBitsMask) | (p.r15 & PrivilegedBitsMask);
        p.pcWritten = 1;
    }
    // The base goes back into the bank of the mode the instruction started
    // in, even when loading R15 with S has just changed the mode: a handler's
    // LDMFD R13!, {..., PC}^ pops its own stack, not the caller's.
    if (writeBack(w) && n != 15 && !((list >> n) & 1)) *p.registerMap[startMode][n] = newBase;
}

} // namespace nimbrel
