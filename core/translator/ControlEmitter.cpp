// Conditions, branches, the block's exits, handler calls and the bails to them.

#include "core/translator/BlockEmitter.h"

#include <algorithm>
#include <cstddef>

namespace nimbrel {

using namespace Xbyak::util;
using Xbyak::Label;

void BlockEmitter::emitExit(ExitKind kind) {
    g.mov(edx, uint32_t(kind));
    g.xor_(ecx, ecx);
    g.jmp(writableOf(t.exitCode), Xbyak::CodeGenerator::T_NEAR);
}

void BlockEmitter::emitGoto(uint32_t target) {
    // A jump of its own, five bytes, that the pass may point straight at
    // the target's code once it is translated.
    Label &site = newLabel(), &stub = newLabel();
    regs.storeCached();
    g.L(site);
    g.jmp(stub, Xbyak::CodeGenerator::T_NEAR);
    cold.push_back([this, target, &site, &stub] {
        g.L(stub);
        g.mov(eax, target & PcMask);
        g.mov(edx, uint32_t(ExitKind::Goto));
        g.lea(rcx, ptr[rip + site]);
        g.jmp(writableOf(t.exitCode), Xbyak::CodeGenerator::T_NEAR);
    });
}

// The table's entry for the target in eax (its PC field alone): at
// rsi + rdx, with its key in ecx, or a jump to `miss`. tableSlot and
// tableKey worked out in host code: the mode's part of the slot is above
// the index's bits, and the key of an aligned address is address + 4.
void BlockEmitter::emitTableLookup(Label& miss) {
    static_assert(sizeof(TableEntry) == 16 && offsetof(TableEntry, key) == 0 && offsetof(TableEntry, code) == 8);
    static_assert(tableSlot(0x12345, 2) == ((((0x12345 << 2) >> 15 ^ 0x12345) & (TableSize - 1)) ^ (2 << 11)));
    static_assert(tableKey(0x12345, 2) == (((0x12345 << 2) + 4) | 2));
    static_assert((3 << 11) < TableSize);
    g.mov(ecx, eax);
    g.shr(ecx, 2);  // the word index
    g.mov(edx, eax);
    g.shr(edx, 15);
    g.xor_(edx, ecx);
    g.and_(edx, TableSize - 1);
    if (mode != 0) g.xor_(edx, mode << 11);
    g.shl(edx, 4);
    g.lea(ecx, ptr[rax + 4]);
    if (mode != 0) g.or_(ecx, mode);
    g.mov(rsi, reinterpret_cast<uintptr_t>(t.table.get()));
    g.cmp(dword[rsi + rdx], ecx);
    g.jne(miss, Xbyak::CodeGenerator::T_NEAR);
}

// To the target in eax: through a cache of the jump's own, chosen by the
// target's low bits, or when none is left through the table. The target's
// own entry checks budget and words.
void BlockEmitter::emitIndirect() {
    if (const TableEntry* cache = takeJumpCache()) {
        g.mov(edx, eax);
        g.and_(edx, (JumpCacheEntries - 1) << 2);
        emitCachedIndirect(cache);
        return;
    }
    Label miss;
    regs.storeCached();
    g.and_(eax, PcMask);
    emitTableLookup(miss);
    g.jmp(qword[rsi + rdx + 8]);
    g.L(miss);
    emitExit(ExitKind::Goto);
}

TableEntry* BlockEmitter::takeJumpCache() {
    if (!t.jumpCaches) return nullptr;
    if (t.jumpCachesEpoch != t.epoch) {  // the code holding the ones handed out is gone
        t.jumpCachesUsed = 0;
        t.jumpCachesEpoch = t.epoch;
    }
    if (t.jumpCachesUsed == JumpCaches) return nullptr;
    TableEntry* cache = t.jumpCaches.get() + size_t(t.jumpCachesUsed++) * JumpCacheEntries;
    std::fill_n(cache, JumpCacheEntries, TableEntry{});
    return cache;
}

// To the target in eax through `cache`, at the entry edx * 4 bytes in (edx:
// an address's bits 2 to 5); the table fills the entry when it holds
// another target. Any code a cache entry names stays valid until the flush
// that ends the cache with it: a block translated again leaves its old
// entry leading to the new code.
void BlockEmitter::emitCachedIndirect(const TableEntry* cache) {
    static_assert(sizeof(TableEntry) == 16);  // entry k at (k << 2) * 4
    Label& slow = newLabel();
    regs.storeCached();  // keeps eax and edx
    g.and_(eax, PcMask);
    g.lea(ecx, ptr[rax + 4]);  // the key, as the table's
    if (mode != 0) g.or_(ecx, mode);
    g.mov(rdi, reinterpret_cast<uintptr_t>(cache));
    g.cmp(dword[rdi + rdx * 4], ecx);
    g.jne(slow, Xbyak::CodeGenerator::T_NEAR);
    g.jmp(qword[rdi + rdx * 4 + 8]);
    cold.push_back([this, &slow] {
        Label miss;
        g.L(slow);
        g.lea(rdi, ptr[rdi + rdx * 4]);
        emitTableLookup(miss);
        g.mov(dword[rdi], ecx);
        g.mov(rcx, qword[rsi + rdx + 8]);
        g.mov(qword[rdi + 8], rcx);
        g.jmp(rcx);
        g.L(miss);
        emitExit(ExitKind::Goto);
    });
}

void BlockEmitter::emitHandlerCall(uint32_t i) {
    const DecodedOp* op = &records[i];
    regs.storeBeforeCall();
    // An OS call learns from passRemaining how far into the pass it is, as
    // on the interpreter: the budget after the block and its ops after this
    // one; it leaves there what the pass has left once it has counted runs
    // of itself (Processor::runsAgain). Handlers otherwise see 0 there, so
    // that they link no blocks.
    bool osCall = op->body == softwareInterrupt || op->body == extendedInstruction;
    if (osCall) {
        g.mov(eax, budget());
        g.add(eax, count - 1 - i);
        g.mov(dword[rbx + offsetOf(&p.passRemaining)], eax);
    }
    g.mov(rdi, rbx);
    g.mov(rsi, reinterpret_cast<uintptr_t>(op));
    g.lea(rdx, ptr[rbx + offsetOf(&p.registerMap[mode][0])]);
    g.mov(ecx, 1);
    g.call(qword[rsi + int32_t(offsetof(DecodedOp, handler))]);  // the record holds its handler
    if (osCall) {
        g.mov(ecx, dword[rbx + offsetOf(&p.passRemaining)]);
        if (uint32_t after = count - 1 - i; after != 0) g.sub(ecx, after);
        g.mov(budget(), ecx);
        g.mov(dword[rbx + offsetOf(&p.passRemaining)], 0);
    }
    regs.reloadAfterCall(plan.ops[i].word);
    Label& leave = newLabel();
    g.test(eax, BlockEnded | BlockStopped);
    g.jnz(leave, Xbyak::CodeGenerator::T_NEAR);
    cold.push_back([this, i, &leave] {
        g.L(leave);
        emitLeaveAfter(i);
    });
}

// After instruction i's handler ended its block (or stopped it after a store
// into it): the rest of the block's count goes back to the budget.
void BlockEmitter::emitLeaveAfter(uint32_t i) {
    if (uint32_t unrun = count - 1 - i; unrun != 0) g.add(budget(), unrun);
    g.test(eax, BlockEnded);
    g.jnz(ended, Xbyak::CodeGenerator::T_NEAR);
    g.mov(eax, addressOf(i + 1) & PcMask);
    emitExit(ExitKind::Goto);
}

// The out-of-line path of a translated access that the handler must do:
// the handler runs the instruction from the start (after `undo` has taken
// back what the access wrote before it branched off), then the block goes
// on at `resume` or is left.
void BlockEmitter::emitBail(uint32_t i, Label& bail, Label& resume, std::function<void()> undo) {
    cold.push_back([this, i, &bail, &resume, at = beforeWrites, undo = std::move(undo)] {
        Allocation outside = regs.allocation();
        regs.restore(at);
        g.L(bail);
        if (undo) undo();
        if (loopCompare && i + 2 < count) {  // the flags of the round before, unless this is the first
            Label& first = newLabel();
            g.mov(ecx, budget());
            g.cmp(ecx, loopFirstBudget());
            g.je(first, Xbyak::CodeGenerator::T_NEAR);
            emitLoopCompareFlags(i);
            g.L(first);
        }
        emitHandlerCall(i);
        g.jmp(resume, Xbyak::CodeGenerator::T_NEAR);
        regs.restore(outside);
    });
}

namespace {

using CG = Xbyak::CodeGenerator;
// By host condition code (BlockEmitter::HostCode).
constexpr void (CG::*conditionalJumps[16])(const Label&, CG::LabelType) = {
    &CG::jo, &CG::jno, &CG::jb, &CG::jae, &CG::je, &CG::jne, &CG::jbe, &CG::ja,
    &CG::js, &CG::jns, &CG::jp, &CG::jnp, &CG::jl, &CG::jge, &CG::jle, &CG::jg,
};

}  // namespace

// The host condition under which `condition` holds, read from the host
// flags the instruction before left; -1 when they cannot tell it.
int BlockEmitter::hostConditionCode(uint32_t condition, HostFlags host) const {
    if (host == HostFlags::None) return -1;
    if (host == HostFlags::Selected) {  // that condition or its opposite
        if (condition == selectedCondition) return selectedCode;
        return condition == (selectedCondition ^ 1) ? selectedCode ^ 1 : -1;
    }
    bool logical = host == HostFlags::Logical, borrow = host == HostFlags::Subtraction;
    if (logical && condition > 1 && condition != 4 && condition != 5) return -1;  // only N and Z
    switch (condition) {
    case 0: return HostE;
    case 1: return HostNE;
    case 2: return borrow ? HostAE : HostB;
    case 3: return borrow ? HostB : HostAE;
    case 4: return HostS;
    case 5: return HostNS;
    case 6: return HostO;
    case 7: return HostNO;
    case 8: return borrow ? HostA : -1;  // HI: no borrow and not zero
    case 9: return borrow ? HostBE : -1;
    case 10: return HostGE;
    case 11: return HostL;
    case 12: return HostG;
    case 13: return HostLE;
    default: return -1;
    }
}

// The condition straight from the host flags the instruction before left;
// false when they cannot tell it.
bool BlockEmitter::emitHostCondition(uint32_t condition, Label& skip, HostFlags host) {
    int code = hostConditionCode(condition, host);
    if (code < 0) return false;
    (g.*conditionalJumps[code ^ 1])(skip, CG::T_NEAR);
    return true;
}

// Sets the host flags from the flags where they are kept so that `condition`
// holds under the host condition returned; HI, LS, GE, LT, GT and LE spend
// eax and ecx.
int BlockEmitter::emitStoredCondition(uint32_t condition) {
    switch (condition) {
    case 0: regs.testZ(); return HostE;
    case 1: regs.testZ(); return HostNE;
    case 2: g.cmp(regs.flagC(), 0); return HostNE;
    case 3: g.cmp(regs.flagC(), 0); return HostE;
    case 4: regs.testN(); return HostS;
    case 5: regs.testN(); return HostNS;
    case 6: regs.testV(); return HostNE;
    case 7: regs.testV(); return HostE;
    case 8:  // HI: C and not Z
    case 9:
        g.cmp(regs.flagC(), 0);
        g.setne(cl);
        regs.testZ();
        g.setne(al);
        g.test(al, cl);
        return condition == 8 ? HostNE : HostE;
    case 10: regs.compareNWithV(); return HostE;  // GE: N equals V
    case 11: regs.compareNWithV(); return HostNE;
    default:  // GT, LE: not Z and N equals V
        regs.compareNWithV();
        g.sete(cl);
        regs.testZ();
        g.setne(al);
        g.test(al, cl);
        return condition == 12 ? HostNE : HostE;
    }
}

void BlockEmitter::emitCondition(uint32_t condition, Label& skip, HostFlags host) {
    using J = Xbyak::CodeGenerator;
    if (emitHostCondition(condition, skip, host)) return;
    auto nEorV = [&] { regs.compareNWithV(); };
    switch (condition) {
    case 0: regs.testZ(), g.jne(skip, J::T_NEAR); break;  // EQ
    case 1: regs.testZ(), g.je(skip, J::T_NEAR); break;
    case 2: g.cmp(regs.flagC(), 0), g.je(skip, J::T_NEAR); break;
    case 3: g.cmp(regs.flagC(), 0), g.jne(skip, J::T_NEAR); break;
    case 4: regs.testN(), g.jns(skip, J::T_NEAR); break;
    case 5: regs.testN(), g.js(skip, J::T_NEAR); break;
    case 6: regs.jumpOnV(false, skip); break;
    case 7: regs.jumpOnV(true, skip); break;
    case 8:  // HI: C and not Z
        g.cmp(regs.flagC(), 0), g.je(skip, J::T_NEAR);
        regs.testZ(), g.je(skip, J::T_NEAR);
        break;
    case 9: {  // LS: not C or Z
        Label run;
        g.cmp(regs.flagC(), 0), g.je(run);
        regs.testZ(), g.jne(skip, J::T_NEAR);
        g.L(run);
        break;
    }
    case 10: nEorV(), g.jne(skip, J::T_NEAR); break;  // GE
    case 11: nEorV(), g.je(skip, J::T_NEAR); break;   // LT
    case 12:                                          // GT
        regs.testZ(), g.je(skip, J::T_NEAR);
        nEorV(), g.jne(skip, J::T_NEAR);
        break;
    case 13: {  // LE
        Label run;
        regs.testZ(), g.je(run);
        nEorV(), g.je(skip, J::T_NEAR);
        g.L(run);
        break;
    }
    default: break;  // AL; NV never gets here
    }
}

void BlockEmitter::emitMovePc(const PlannedOp& o) {
    g.mov(eax, regs.reg(o.rm));
    emitIndirect();
}

void BlockEmitter::emitBranch(const PlannedOp& o) {
    uint32_t i = count - 1;  // a branch ends its block
    if (o.link) {
        // R14 := R15 with the flags and the address after the branch.
        regs.flagsIntoStatus();
        g.or_(eax, addressOf(i + 1) & PcMask);
        g.mov(regs.reg(14), eax);
    }
    uint32_t target = o.operand;
    if (target == addressOf(0) && !isBreakpointWord(p.debug, index)) {
        // Round again without leaving the code while the budget lasts, the
        // registers where the top of the loop has them.
        Allocation here = regs.allocation();
        regs.moveTo(loopEntry);
        g.sub(budget(), count);
        g.jae(loopTop, Xbyak::CodeGenerator::T_NEAR);
        g.add(budget(), count);  // the budget is spent
        if (loopCompare) emitLoopCompareFlags(count - 1);
        regs.storeCached();
        g.mov(eax, target);
        emitExit(ExitKind::Goto);
        regs.restore(here);  // what a branch not taken goes on with
        return;
    }
    emitGoto(target);
}

}  // namespace nimbrel
