#include "core/BlockCache.h"

#include <algorithm>

#include "core/InstructionFacts.h"

namespace nimbrel {

void decodeBlock(const Processor& p, DecodedBlock& b, uint32_t index, uint32_t wanted) {
    // A block stops at the end of readable memory and where the 26-bit PC
    // field wraps round.
    uint32_t end = std::min(p.readLimit >> 2, uint32_t(PcMask >> 2) + 1);
    // It also ends in front of the next breakpoint of the set.
    uint32_t cut = breakpointAfter(p.debug, index);
    end = std::min(end, cut);
    uint32_t most = wanted <= 1 ? 1 : MaxBlockOps;
    uint32_t n = 0;
    bool whole = false;
    while (!whole && n < most && index + n < end) {
        uint32_t w = p.memoryWords[index + n];  // read once: another processor may be rewriting it
        b.ops[n] = decodeOp(w, ((index + n) * 4 + 8) & PcMask);
        b.ops[n].position = uint8_t(n);
        b.ops[n].blockStart = index << 2;
        b.words[n] = w;
        ++n;
        whole = endsBlock(w);
    }
    for (uint32_t i = 0; i < n; ++i) b.ops[i].blockCount = uint8_t(n);
    // A branch back to the block's own start is a loop, and a compare right
    // before it may run with it; not at a breakpoint, where every round
    // must stop.
    bool atBreakpoint = isBreakpointWord(p.debug, index);
    if (DecodedOp& last = b.ops[n - 1];
        !atBreakpoint && instructionClass(last.word) == InstructionClass::Branch && last.operand == index << 2) {
        last.handler = last.body = loopHandlerFor(last.word);
        if (n >= 2)
            if (InstructionHandler h = compareAndLoopHandlerFor(b.ops[n - 2].word, last.word))
                b.ops[n - 2].handler = b.ops[n - 2].body = h;
    }
    whole = whole || n == MaxBlockOps || index + n == end;
    b.tag = (index + 1) | (whole ? 0 : ShortBlockTag) | (atBreakpoint ? BreakpointTag : 0);
    b.count = n;
    b.code = p.memoryWords + index;
}

void clearBlockCache(BlockCache& cache) {
    for (DecodedBlock& b : cache.slots) b.tag = 0;
}

bool longBlockUnchanged(const DecodedBlock& b) {
    uint64_t difference = pairDifference(b, b.count - 2);
    for (uint32_t i = 0; i + 2 < b.count; i += 2) difference |= pairDifference(b, i);
    return difference == 0;
}

namespace {

// The jump of continueAt taken by the run loop: the PC written, the block
// ended.
[[gnu::noinline]] uint32_t jumpOut(Processor& p, uint32_t target, uint32_t left) {
    p.r15 = withPcField(withFlags(p.r15, p.flags), target);
    p.pcWritten = 1;
    return endBlock(left);
}

// Runs block b, found decoded and unchanged at word f, with the pass's
// allowance, stopping in front of the breakpoint.
[[gnu::always_inline]] inline uint32_t enterBlock(Processor& p, const DecodedBlock& b, uint32_t f, RegisterRow row,
                                                  uint32_t allowance) {
    uint32_t limit = std::min({b.count, allowance, p.passBreakpoint - f});
    p.passRemaining = allowance - limit;
    return runBlock(p, b, row, limit);
}

// continueAt's way into a block of more than four ops, kept apart so that
// its loop costs the short blocks nothing.
[[gnu::noinline]] uint32_t enterLongBlock(Processor& p, const DecodedBlock& b, uint32_t target, RegisterRow row,
                                          uint32_t left) {
    if (!longBlockUnchanged(b)) return jumpOut(p, target, left);
    return enterBlock(p, b, target >> 2, row, p.passRemaining + left - 1);
}

}  // namespace

uint32_t continueAt(Processor& p, uint32_t target, RegisterRow row, uint32_t left) {
    uint32_t allowance = p.passRemaining + left - 1;
    uint32_t f = target >> 2;
    if (allowance != 0 && f != p.passBreakpoint && f < (p.readLimit >> 2)) [[likely]] {
        const DecodedBlock& b = p.blockCache->slotFor(f);
        if (b.tag == f + 1) [[likely]] {
            if (b.count > 4) return enterLongBlock(p, b, target, row, left);
            if (shortBlockUnchanged(b)) [[likely]]
                return enterBlock(p, b, f, row, allowance);
        }
    }
    return jumpOut(p, target, left);
}

uint32_t linkBlock(Processor& p, uint32_t left) {
    // The PC field holds the target, and the mode and flags may have changed
    // with it.
    p.pcWritten = 0;
    p.flags = unpackFlags(p.r15);
    return continueAt(p, p.r15 & PcMask, p.registerMap[p.r15 & ModeMask], left);
}

}  // namespace nimbrel
