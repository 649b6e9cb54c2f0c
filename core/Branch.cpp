// B and BL.

#include "core/Instructions.h"

namespace nimbrel {

using namespace fields;

// B{L}{cond} target; the decode has worked out the target.
uint32_t branch(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left) {
    if (link(op->word)) *row[14] = linkValue(p, *op);
    return continueAt(p, op->operand, row, left);
}

}  // namespace nimbrel
