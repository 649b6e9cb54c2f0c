// The instructions the core does not execute itself: SWIs and extended
// instructions go to the OS layer, everything unassigned is undefined.

#include "core/Instructions.h"
#include "diagnostics/TraceLog.h"
#include "os/SwiDispatcher.h"

namespace nimbrel {

// SWI{cond} number
void softwareInterrupt(Processor& p, uint32_t w) {
    if (dispatch(p.os, w) == 0) p.pendingException = ExceptionSwi;
}

// Key 29: passed whole to the OS layer; an unknown one raises nothing.
void extendedInstruction(Processor& p, uint32_t w) { dispatch(p.os, w); }

void undefinedInstruction(Processor& p, uint32_t w) {
    p.pendingException = ExceptionUndefined;
    p.traceLog->tracef(p.number, AcornErrors, "Undefined instruction h%X at address %d", w,
                       int32_t(p.pc() - 8));
}

} // namespace nimbrel
