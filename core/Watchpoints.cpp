// The pass that takes changed debug points in, and the watched pass: while
// watchpoints are set, each instruction's data access is worked out before
// it runs, and one that touches a watched range stops the processor right
// after it. On the translator the code checks the accesses itself and hands
// only those that may touch a range to this pass.

#include "core/InstructionFacts.h"
#include "core/RunLoop.h"
#include "core/Shifter.h"
#include "core/Translator.h"

namespace nimbrel {

namespace {

using namespace fields;

// The bytes [first, end) an instruction is about to read or write.
struct Access {
    uint32_t kind;  // WatchWrite, WatchRead, or 0 for none
    uint32_t first;
    uint64_t end;
};

Access singleTransferAccess(Processor& p, uint32_t w, const InstructionFacts& facts) {
    uint32_t base = rn(w) == 15 ? p.r15 & PcMask : p.reg(rn(w));
    uint32_t offset = immediate12(w);
    if (facts.instructionClass == InstructionClass::SingleTransferRegister)
        offset = shiftByImmediate(p.reg(rm(w)), shiftType(w), shiftAmount(w), (p.r15 & FlagC) != 0).value;
    uint32_t address = transferAddress(base, offset, preIndex(w), up(w));
    if (!facts.byteAccess) address &= ~3u;
    uint32_t kind = facts.access == MemoryAccess::Load ? WatchRead : WatchWrite;
    return {kind, address, uint64_t(address) + (facts.byteAccess ? 1 : 4)};
}

Access blockTransferAccess(Processor& p, uint32_t w, const InstructionFacts& facts) {
    uint32_t count = __builtin_popcount(registerList(w));
    uint32_t index = firstTransferWord(p.reg(rn(w)) >> 2, count, preIndex(w), up(w));
    // The indices wrap as the word operations see them.
    uint32_t kind = facts.access == MemoryAccess::LoadMultiple ? WatchRead : WatchWrite;
    return {kind, index << 2, (uint64_t(index << 2)) + count * 4};
}

// What the instruction at the PC will access, if its condition holds.
Access nextAccess(Processor& p) {
    uint32_t f = ((p.r15 & PcMask) >> 2) - 2;
    if (f >= (p.readLimit >> 2)) return {};
    uint32_t w = p.memoryWords[f];
    if (!conditionPassed(p.r15, condition(w))) return {};
    const InstructionFacts& facts = factsOf(w);
    switch (facts.access) {
    case MemoryAccess::Load:
    case MemoryAccess::Store: return singleTransferAccess(p, w, facts);
    case MemoryAccess::LoadMultiple:
    case MemoryAccess::StoreMultiple: return registerList(w) ? blockTransferAccess(p, w, facts) : Access{};
    case MemoryAccess::None: break;
    }
    return {};
}

// How many instructions from the PC on, up to `budget`, touch no memory
// whatever their operands: they run as one pass, which ends at the first
// that ends a block. An access runs alone: after it, an exception's handler
// or code it stored may run next.
uint32_t quietInstructions(const Processor& p, uint32_t budget) {
    uint32_t f = ((p.r15 & PcMask) >> 2) - 2;
    uint32_t words = p.readLimit >> 2;
    uint32_t n = 0;
    while (n < budget && n < MaxBlockOps && f + n < words) {
        uint32_t w = p.memoryWords[f + n];
        if (factsOf(w).access != MemoryAccess::None) break;
        ++n;
        if (endsBlock(w)) break;
    }
    return n;
}

// A part of `n` instructions of a pass with `left` still to run (these
// among them): an OS call in it reads the pass's clock at the instructions
// of the whole pass before it (Processor::ranBeforeCall, from passBudget).
PassResult runPart(Processor& p, uint32_t n, uint32_t left) {
    uint32_t whole = p.passBudget;
    if (whole != 0) p.passBudget = whole - (left - n);
    PassResult r = executeBlocks(p, n);
    p.passBudget = whole;
    return r;
}

}  // namespace

PassResult executeWatched(Processor& p, uint32_t budget) {
    PassResult result = PassResult::Idle;
    while (budget != 0) {
        if (uint32_t quiet = quietInstructions(p, budget); quiet != 0) {
            PassResult run = runPart(p, quiet, budget);
            if (run == PassResult::Idle) break;  // at a breakpoint
            result = run;
            budget -= quiet - p.passRemaining;
            if (p.runState.load(std::memory_order_relaxed) != RunState::Running) break;
            continue;
        }
        Access a = nextAccess(p);
        const Watchpoint* hit = a.kind != 0 ? watchpointHit(p.debug, a.kind, a.first, a.end) : nullptr;
        StopReport report{};
        if (hit) {
            report = {StopReason::Watchpoint,
                      a.kind,
                      hit->kind,
                      std::max(a.first, hit->start),
                      hit->start,
                      (p.r15 & PcMask) - 8,
                      watchedValue(p.memoryBytes, p.readLimit, *hit),
                      0};
        }
        PassResult one = runPart(p, 1, budget);
        if (one == PassResult::Idle) break;  // at a breakpoint
        result = one;
        --budget;
        if (hit) {
            report.newValue = watchedValue(p.memoryBytes, p.readLimit, *hit);
            p.debug.stop = report;
            stopRunning(p.runState, RunState::AtBreakpoint);
        }
        if (p.runState.load(std::memory_order_relaxed) != RunState::Running) break;
    }
    p.passRemaining = budget;
    return result;
}

PassResult debugPass(Processor& p, uint32_t budget) {
    uint32_t generation = p.debugPoints.generation.load(std::memory_order_acquire);
    if ((p.debug.generationSeen & ~1u) != generation) {
        bool watching = takeDebugPoints(p.debugPoints, p.debug, generation);
        clearBlockCache(*p.blockCache);
        if (p.translator != nullptr) flushTranslations(*p.translator);
        // Odd while watching: every pass comes back here.
        p.debug.generationSeen = generation | (watching ? 1 : 0);
    }
    if (p.debug.watchpointCount == 0) return executeOnCore(p, budget);
    if (p.translator != nullptr) return executeTranslatedWatched(p, budget);
    return executeWatched(p, budget);
}

}  // namespace nimbrel
