// B and BL.

#include "core/Instructions.h"

namespace nimbrel {

using namespace fields;

// B{L}{cond} target
uint32_t branch(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left) {
    uint32_t w = op->word;
    if (link(w)) *row[14] = withPcField(p.r15, op->pc - 4);
    // The 24-bit offset lands in bits 25..2, so the sum wraps within the PC
    // field and acts as a signed offset without sign extension.
    return continueAt(p, (op->pc + (branchOffset(w) << 2)) & PcMask, row, left);
}

} // namespace nimbrel
