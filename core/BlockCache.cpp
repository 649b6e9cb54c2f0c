#include "core/BlockCache.h"

#include <algorithm>

namespace nimbrel {

void decodeBlock(const Processor& p, DecodedBlock& b, uint32_t index, uint32_t wanted) {
    wanted = std::max(wanted, 1u);
    // A block stops at the end of readable memory and where the 26-bit PC
    // field wraps round.
    uint32_t end = std::min(p.readLimit >> 2, uint32_t(PcMask >> 2) + 1);
    uint32_t most = std::min(MaxBlockOps, wanted);
    uint32_t n = 0;
    bool whole = false;
    while (!whole && n < most && index + n < end) {
        const uint32_t* code = p.memoryWords + index + n;
        uint32_t w = *code;  // read once: another processor may be rewriting it
        b.ops[n] = decodeOp(w, code, ((index + n) * 4 + 8) & PcMask);
        b.ops[n].position = uint8_t(n);
        ++n;
        whole = endsBlock(w);
    }
    // A branch back to the block's own start is a loop, and a compare right
    // before it may run with it.
    if (DecodedOp& last = b.ops[n - 1]; instructionClass(last.word) == InstructionClass::Branch &&
                                        last.operand == index << 2) {
        last.handler = last.body = loopHandlerFor(last.word);
        if (n >= 2)
            if (InstructionHandler h = compareAndLoopHandlerFor(b.ops[n - 2].word, last.word))
                b.ops[n - 2].handler = b.ops[n - 2].body = h;
    }
    whole = whole || n == MaxBlockOps || index + n == end;
    b.tag = (index + 1) | (whole ? 0 : ShortBlockTag);
    b.count = n;
}

uint32_t continueAt(Processor& p, uint32_t target, RegisterRow row, uint32_t left) {
    uint32_t allowance = p.passRemaining + left - 1;
    uint32_t f = target >> 2;
    if (allowance != 0 && f != p.passBreakpoint && f < (p.readLimit >> 2)) [[likely]] {
        DecodedBlock& b = p.blockCache->slotFor(f);
        if (b.tag == f + 1 && *b.ops[0].code == b.ops[0].word) [[likely]] {
            uint32_t limit = std::min({b.count, allowance, p.passBreakpoint - f});
            p.passRemaining = allowance - limit;
            return runBlock(p, b, row, limit);
        }
    }
    p.r15 = withPcField(withFlags(p.r15, p.flags), target);
    p.pcWritten = 1;
    return endBlock(left);
}

uint32_t linkBlock(Processor& p, uint32_t left) {
    // The PC field holds the target, and the mode and flags may have changed
    // with it.
    p.pcWritten = 0;
    p.flags = unpackFlags(p.r15);
    return continueAt(p, p.r15 & PcMask, p.registerMap[p.r15 & ModeMask], left);
}

} // namespace nimbrel
