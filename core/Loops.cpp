// Loops: a branch back to the first op of its own block goes round again
// without a lookup, and a compare (CMP, CMN or SUBS) right before such a
// branch runs together with it.

#include <utility>

#include "core/DataProcessing.h"
#include "core/Instructions.h"

namespace nimbrel {

namespace {

using namespace fields;
using dataprocessing::CMN;
using dataprocessing::CMP;
using dataprocessing::SUB;

// The loop branch `op`, taken, with `left` ops of the allowance counting it.
// The block was entered clear of the breakpoint (the pass's breakpoint does
// not change), so it goes round again while the pass has the ops for a whole
// round. Its words were checked on entry, and a store into them would have
// stopped it, so a round checks nothing: another processor's write into the
// loop is seen when the pass is over. Another round carries the pass's whole
// allowance in `left`: the block ends at this branch, so nothing runs past
// it, and passRemaining is not written round by round.
[[gnu::always_inline]] inline uint32_t goRound(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left) {
    const DecodedOp* first = op - op->position;
    uint32_t count = op->position + 1u;
    uint32_t allowance = p.passRemaining + left - 1;
    if (allowance >= count) [[likely]] {
        p.passRemaining = 0;
        return first->handler(p, first, row, allowance);
    }
    return continueAt(p, op->operand, row, left);
}

// B{L}{cond} to its own block's start; it tests its condition itself and,
// when it fails, goes on to the instruction after it.
template <uint32_t C, bool Link>
uint32_t loopBranch(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left) {
    if (!conditionHolds<C>(p.flags)) return continueAt(p, addressAfter(*op), row, left);
    if constexpr (Link) *row[14] = linkValue(p, *op);
    return goRound(p, op, row, left);
}

// CMP|CMN Rn, #imm or Rm, or SUBS Rd, Rn, #imm or Rm (no R15, condition AL),
// then the loop branch B{cond} right after it. Each still counts as one op,
// and the branch runs only if the allowance has room for it.
template <uint32_t Op, bool Immediate, uint32_t C>
uint32_t compareAndLoop(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left) {
    uint32_t a = *row[op->rn];
    uint32_t b = Immediate ? op->operand : *row[op->rm];
    Flags f;
    uint32_t r = Op == CMN ? dataprocessing::addWithFlags(f, a, b, 0) : dataprocessing::subtractWithFlags(f, a, b, 0);
    p.flags = f;
    if constexpr (Op == SUB) *row[op->rd] = r;
    const DecodedOp* branchOp = op + 1;
    if (left == 1) [[unlikely]] {
        syncR15(p, *op);
        return 0;
    }
    if (!conditionHolds<C>(f)) return continueAt(p, addressAfter(*branchOp), row, left - 1);
    return goRound(p, branchOp, row, left - 1);
}

template <template <uint32_t> class Family, size_t... C>
constexpr std::array<InstructionHandler, 16> byCondition(std::index_sequence<C...>) {
    return {Family<C>::handler...};
}

template <bool Link>
struct LoopBranches {
    template <uint32_t C>
    struct Family {
        static constexpr InstructionHandler handler = loopBranch<C, Link>;
    };
};

template <uint32_t Op, bool Immediate>
struct CompareAndLoops {
    template <uint32_t C>
    struct Family {
        static constexpr InstructionHandler handler = C < 14 ? compareAndLoop<Op, Immediate, C> : nullptr;
    };
};

constexpr auto conditions = std::make_index_sequence<16>{};
constexpr std::array<InstructionHandler, 16> loopBranches[2] = {
    byCondition<LoopBranches<false>::Family>(conditions),
    byCondition<LoopBranches<true>::Family>(conditions),
};
// By opcode (CMP, CMN, SUB) and form (register, immediate).
constexpr std::array<InstructionHandler, 16> compareAndLoops[3][2] = {
    {byCondition<CompareAndLoops<CMP, false>::Family>(conditions),
     byCondition<CompareAndLoops<CMP, true>::Family>(conditions)},
    {byCondition<CompareAndLoops<CMN, false>::Family>(conditions),
     byCondition<CompareAndLoops<CMN, true>::Family>(conditions)},
    {byCondition<CompareAndLoops<SUB, false>::Family>(conditions),
     byCondition<CompareAndLoops<SUB, true>::Family>(conditions)},
};

// 0 CMP, 1 CMN, 2 SUBS, or -1 for anything compareAndLoop does not run.
int compareKind(uint32_t w) {
    InstructionClass c = instructionClass(w);
    bool plainRegister = c == InstructionClass::DataProcessingImmediateShift && shiftAmount(w) == 0 &&
                         shiftType(w) == LSL && rm(w) != 15;
    if (condition(w) != 14 || !setFlags(w) || rn(w) == 15) return -1;
    if (!plainRegister && c != InstructionClass::DataProcessingImmediate) return -1;
    switch (opcode(w)) {
    case CMP: return 0;
    case CMN: return 1;
    case SUB: return rd(w) == 15 ? -1 : 2;
    default: return -1;
    }
}

}  // namespace

InstructionHandler loopHandlerFor(uint32_t w) { return loopBranches[link(w)][condition(w)]; }

InstructionHandler compareAndLoopHandlerFor(uint32_t compare, uint32_t branch) {
    int kind = compareKind(compare);
    if (kind < 0 || link(branch)) return nullptr;
    bool immediate = instructionClass(compare) == InstructionClass::DataProcessingImmediate;
    return compareAndLoops[kind][immediate][condition(branch)];
}

}  // namespace nimbrel
