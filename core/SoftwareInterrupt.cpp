// The instructions the core does not execute itself: SWIs and extended
// instructions go to the OS layer through the processor's hook, everything
// unassigned is undefined. Each ends its block: the OS layer may change any
// register, the mode or the run state.

#include "core/Instructions.h"
#include "platform/TraceLog.h"

namespace nimbrel {

namespace {

// The pass has passRemaining + left instructions left, this one among them
// (translated code sets passRemaining so before calling the handler).
void noteCallStart(Processor& p, uint32_t left) { p.ranBeforeCall = p.passBudget - (p.passRemaining + left); }

}  // namespace

// SWI{cond} number
uint32_t softwareInterrupt(Processor& p, const DecodedOp* op, RegisterRow, uint32_t left) {
    syncR15(p, *op);
    noteCallStart(p, left);
    if (p.osCall.call(p.osCall.context, op->word) == 0) p.pendingException = ExceptionKind::Swi;
    if (p.runsAgain != 0) [[unlikely]] {
        // The whole rest of the pass, less the runs counted, in passRemaining.
        p.passRemaining = p.passRemaining + left - 1 - p.runsAgain;
        p.runsAgain = 0;
        return BlockEnded;
    }
    return endBlock(left);
}

// Key 29: passed whole to the OS layer; an unknown one raises nothing.
uint32_t extendedInstruction(Processor& p, const DecodedOp* op, RegisterRow, uint32_t left) {
    syncR15(p, *op);
    noteCallStart(p, left);
    p.osCall.call(p.osCall.context, op->word);
    return endBlock(left);
}

uint32_t undefinedInstruction(Processor& p, const DecodedOp* op, RegisterRow, uint32_t left) {
    syncR15(p, *op);
    p.pendingException = ExceptionKind::Undefined;
    p.traceLog->tracef(p.number, AcornErrors, "Undefined instruction h%X at address %d", op->word, int32_t(p.pc() - 8));
    return endBlock(left);
}

}  // namespace nimbrel
