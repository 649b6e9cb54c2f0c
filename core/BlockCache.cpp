#include "core/BlockCache.h"

#include <algorithm>

namespace nimbrel {

void decodeBlock(const Processor& p, DecodedBlock& b, uint32_t index) {
    // A block stops at the end of readable memory and where the 26-bit PC
    // field wraps round.
    uint32_t end = std::min(p.readLimit >> 2, uint32_t(PcMask >> 2) + 1);
    uint32_t n = 0;
    while (n < MaxBlockOps && index + n < end) {
        uint32_t w = p.memoryWords[index + n];
        b.ops[n] = {handlerFor(w), p.memoryWords + index + n, w, ((index + n) * 4 + 8) & PcMask};
        ++n;
        if (endsBlock(w)) break;
    }
    b.tag = index + 1;
    b.count = n;
}

uint32_t linkBlock(Processor& p, uint32_t left) {
    uint32_t allowance = p.passRemaining + left - 1;
    // The PC field holds the target; the next fetch is there.
    uint32_t f = (p.r15 & PcMask) >> 2;
    if (allowance == 0 || f == p.passBreakpoint || f >= (p.readLimit >> 2)) return endBlock(left);
    DecodedBlock& b = p.blockCache->slotFor(f);
    if (b.tag != f + 1 || *b.ops[0].code != b.ops[0].word) return endBlock(left);
    uint32_t limit = std::min({b.count, allowance, p.passBreakpoint - f});
    p.passRemaining = allowance - limit;
    p.pcWritten = 0;
    return runBlock(p, b, limit);
}

} // namespace nimbrel
