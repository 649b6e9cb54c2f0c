// B and BL.

#include <algorithm>

#include "core/BlockCache.h"
#include "core/Instructions.h"

namespace nimbrel {

using namespace fields;

// B{L}{cond} target; the decode has worked out the target.
uint32_t branch(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left) {
    if (link(op->word)) *row[14] = withPcField(withFlags(p.r15, p.flags), op->pc - 4);
    return continueAt(p, op->operand, row, left);
}

// A branch back to the first op of its own block, which is still decoded
// there: the block was entered clear of the breakpoint (the pass's breakpoint
// does not change), so the loop goes round again while the pass has the ops
// for a whole round and the first word is unchanged.
template <bool Link>
uint32_t loopBranch(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left) {
    if constexpr (Link) *row[14] = withPcField(withFlags(p.r15, p.flags), op->pc - 4);
    const DecodedOp* first = op - op->position;
    uint32_t count = op->position + 1u;
    uint32_t allowance = p.passRemaining + left - 1;
    if (allowance >= count && *first->code == first->word) [[likely]] {
        p.passRemaining = allowance - count;
        return first->handler(p, first, row, count);
    }
    return continueAt(p, op->operand, row, left);
}

InstructionHandler loopHandlerFor(uint32_t w) { return link(w) ? loopBranch<true> : loopBranch<false>; }

} // namespace nimbrel
