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

} // namespace nimbrel
