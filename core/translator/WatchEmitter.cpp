// The checks of a watched translation: while watchpoints are set, each load
// and store compares its bytes with the watched ranges, and one that may
// touch a range leaves the block in front of its instruction, for the
// watched pass to run that instruction on the interpreter and report it.
// The ranges are constants in the code: a change of the set flushes it.

#include <algorithm>

#include "core/translator/BlockEmitter.h"

namespace nimbrel {

using namespace Xbyak::util;
using Xbyak::Label;

namespace {

// The start addresses [first, last] of accesses that touch a range.
struct StartRange {
    uint32_t first, last;
};

// Up to this many ranges are compared one by one; beyond them, one range
// that holds them all (what it lets through the watched pass sorts out).
constexpr uint32_t SeparateRanges = 4;

// The accesses of `size` bytes at a start aligned to `align` (1 or 4) that
// touch w: as the watched pass sees them, bytes [start, start + size) with
// start + size not wrapping.
bool startsTouching(const Watchpoint& w, uint32_t size, uint32_t align, StartRange& r) {
    int64_t first = std::max<int64_t>(int64_t(w.start) - size + 1, 0);
    int64_t last = std::min<int64_t>(int64_t(w.start) + w.length - 1, 0xFFFFFFFF);
    // A word access is at its address rounded down: any of the four bytes
    // of an aligned start in range.
    first = (first + align - 1) & ~int64_t(align - 1);
    last = (last & ~int64_t(align - 1)) + align - 1;
    if (first > last) return false;
    r = {uint32_t(first), uint32_t(last)};
    return true;
}

}  // namespace

bool BlockEmitter::watching() const { return p.debug.watchpointCount != 0; }

void BlockEmitter::emitWatchCheck(uint32_t i, WatchedAccess access, bool load, uint32_t units) {
    if (!watching()) return;
    uint32_t kind = load ? WatchRead : WatchWrite;
    uint32_t size = access == WatchedAccess::Words ? units * 4 : access == WatchedAccess::Word ? 4 : 1;
    uint32_t align = access == WatchedAccess::Word ? 4 : 1;
    StartRange ranges[SeparateRanges];
    uint32_t n = 0;
    StartRange all{0xFFFFFFFF, 0};
    for (uint32_t k = 0; k < p.debug.watchpointCount; ++k) {
        StartRange r;
        if ((p.debug.watchpoints[k].kind & kind) == 0 || !startsTouching(p.debug.watchpoints[k], size, align, r))
            continue;
        if (n < SeparateRanges) ranges[n] = r;
        ++n;
        all = {std::min(all.first, r.first), std::max(all.last, r.last)};
    }
    if (n == 0) return;
    if (n > SeparateRanges) {
        ranges[0] = all;
        n = 1;
    }
    // eax holds the byte address, or for Words the first word's index.
    Label& leave = newLabel();
    for (uint32_t k = 0; k < n; ++k) {
        if (access == WatchedAccess::Words)
            g.lea(ecx, ptr[rax * 4 - int32_t(ranges[k].first)]);
        else
            g.lea(ecx, ptr[rax - int32_t(ranges[k].first)]);
        g.cmp(ecx, ranges[k].last - ranges[k].first);
        g.jbe(leave, Xbyak::CodeGenerator::T_NEAR);
    }
    cold.push_back([this, i, &leave, at = beforeWrites] {
        Allocation outside = regs.allocation();
        regs.restore(at);
        g.L(leave);
        emitLeaveInFront(i);
        regs.restore(outside);
    });
}

// In front of an access the handler makes: its address worked out as the
// handler works it out (R15 reads as the instruction's address + 8).
void BlockEmitter::emitHandlerWatch(uint32_t i) {
    using A = MemoryAccess;
    const PlannedOp& o = plan.ops[i];
    A access = factsOf(o.word).access;
    if (!watching() || access == A::None) return;
    beforeWrites = regs.allocation();
    bool load = access == A::Load || access == A::LoadMultiple;
    if (access == A::LoadMultiple || access == A::StoreMultiple) {
        if (o.list == 0) return;  // it transfers nothing
        if (o.rn == 15) return emitLeaveInFront(i);
        uint32_t registers = __builtin_popcount(o.list);
        g.mov(eax, regs.reg(o.rn));
        g.shr(eax, 2);
        g.add(eax, firstTransferWord(0, registers, o.preIndex, o.up));
        return emitWatchCheck(i, WatchedAccess::Words, load, registers);
    }
    bool registerOffset = o.instructionClass == InstructionClass::SingleTransferRegister;
    if (registerOffset && o.rm == 15) return emitLeaveInFront(i);
    if (o.rn == 15)
        g.mov(eax, (addressOf(i) + 8) & PcMask);
    else
        g.mov(eax, regs.reg(o.rn));
    if (o.preIndex) {
        if (registerOffset) {
            g.mov(ecx, regs.reg(o.rm));
            emitShiftByImmediate(ecx, o.shiftType, o.shiftAmount, nullptr);
        } else {
            g.mov(ecx, o.operand);
        }
        if (o.up)
            g.add(eax, ecx);
        else
            g.sub(eax, ecx);
    }
    emitWatchCheck(i, o.byteTransfer ? WatchedAccess::Byte : WatchedAccess::Word, load);
}

// Leaves with instruction i and the rest of the block unrun, the registers
// as they were before it.
void BlockEmitter::emitLeaveInFront(uint32_t i) {
    regs.storeCached();
    g.add(budget(), count - i);
    g.mov(eax, addressOf(i) & PcMask);
    emitExit(ExitKind::Watched);
}

}  // namespace nimbrel
