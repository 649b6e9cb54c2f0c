// B and BL.

#include "core/Instructions.h"

namespace nimbrel {

using namespace fields;

// B{L}{cond} target
uint32_t branch(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left) {
    syncPc(p, *op);
    uint32_t w = op->word;
    if (link(w)) *row[14] = withPcField(p.r15, p.r15 - 4);
    // The 24-bit offset lands in bits 25..2, so the sum wraps within the PC
    // field and acts as a signed offset without sign extension.
    setPc(p, p.r15 + (branchOffset(w) << 2));
    return linkBlock(p, left);
}

} // namespace nimbrel
