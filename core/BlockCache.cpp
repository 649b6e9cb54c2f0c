#include "core/BlockCache.h"

#include <algorithm>

namespace nimbrel {

void decodeBlock(const Processor& p, DecodedBlock& b, uint32_t index, uint32_t wanted) {
    // A block stops at the end of readable memory and where the 26-bit PC
    // field wraps round.
    uint32_t end = std::min(p.readLimit >> 2, uint32_t(PcMask >> 2) + 1);
    uint32_t most = std::min(MaxBlockOps, wanted);
    uint32_t n = 0;
    bool whole = false;
    while (!whole && n < most && index + n < end) {
        uint32_t w = p.memoryWords[index + n];
        b.ops[n] = {handlerFor(w), p.memoryWords + index + n, w, ((index + n) * 4 + 8) & PcMask};
        ++n;
        whole = endsBlock(w);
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
    p.r15 = withPcField(p.r15, target);
    p.pcWritten = 1;
    return endBlock(left);
}

uint32_t linkBlock(Processor& p, uint32_t left) {
    // The PC field holds the target, and the mode may have changed with it.
    p.pcWritten = 0;
    return continueAt(p, p.r15 & PcMask, p.registerMap[p.r15 & ModeMask], left);
}

} // namespace nimbrel
