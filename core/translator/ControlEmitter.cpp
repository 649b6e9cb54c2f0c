// Conditions, branches, the block's exits, handler calls and the bails to them.

#include "core/translator/BlockEmitter.h"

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

void BlockEmitter::emitIndirect() {
    // Looks the target in eax up in the table: the whole block in this
    // mode; its own entry checks budget and words. tableSlot and tableKey,
    // worked out in host code.
    static_assert(sizeof(TableEntry) == 16 && offsetof(TableEntry, key) == 0 && offsetof(TableEntry, code) == 8);
    static_assert(tableSlot(0x12345, 2) == ((0x12345 ^ (0x12345 >> 13) ^ (2 << 11)) & (TableSize - 1)));
    static_assert(tableKey(0x12345, 2) == (((0x12345 + 1) << 2) | 2));
    Label miss;
    regs.storeCached();
    g.and_(eax, PcMask);
    g.mov(ecx, eax);
    g.shr(ecx, 2);  // the word index
    g.mov(edx, ecx);
    g.shr(edx, 13);
    g.xor_(edx, ecx);
    g.xor_(edx, mode << 11);
    g.and_(edx, TableSize - 1);
    g.shl(rdx, 4);
    g.mov(rsi, reinterpret_cast<uintptr_t>(t.table.get()));
    g.add(rdx, rsi);
    g.lea(esi, ptr[rcx + 1]);
    g.shl(esi, 2);
    g.or_(esi, mode);
    g.cmp(dword[rdx], esi);
    g.jne(miss, Xbyak::CodeGenerator::T_NEAR);
    g.jmp(qword[rdx + 8]);
    g.L(miss);
    emitExit(ExitKind::Goto);
}

void BlockEmitter::emitHandlerCall(uint32_t i) {
    const DecodedOp* op = &records[i];
    regs.storeCached();
    // An OS call learns from passRemaining how far into the pass it is, as
    // on the interpreter: the budget after the block and its ops after this
    // one; it leaves there what the pass has left once it has counted runs
    // of itself (Processor::runsAgain). Handlers otherwise see 0 there, so
    // that they link no blocks.
    bool osCall = op->body == softwareInterrupt || op->body == extendedInstruction;
    if (osCall) {
        g.lea(eax, ptr[r13 + (count - 1 - i)]);
        g.mov(dword[rbx + offsetOf(&p.passRemaining)], eax);
    }
    g.mov(rdi, rbx);
    g.mov(rsi, reinterpret_cast<uintptr_t>(op));
    g.mov(rdx, reinterpret_cast<uintptr_t>(&p.registerMap[mode][0]));
    g.mov(ecx, 1);
    g.mov(rax, reinterpret_cast<uintptr_t>(op->handler));
    g.call(rax);
    if (osCall) {
        g.mov(r13d, dword[rbx + offsetOf(&p.passRemaining)]);
        if (uint32_t after = count - 1 - i; after != 0) g.sub(r13d, after);
        g.mov(dword[rbx + offsetOf(&p.passRemaining)], 0);
    }
    regs.loadCached();  // the handler may have changed any register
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
    if (uint32_t unrun = count - 1 - i; unrun != 0) g.add(r13d, unrun);
    g.test(eax, BlockEnded);
    g.jnz(ended, Xbyak::CodeGenerator::T_NEAR);
    g.mov(eax, addressOf(i + 1) & PcMask);
    emitExit(ExitKind::Goto);
}

// The out-of-line path of a translated access that the handler must do:
// the handler runs the instruction from the start, then the block goes on
// at `resume` or is left.
void BlockEmitter::emitBail(uint32_t i, Label& bail, Label& resume) {
    cold.push_back([this, i, &bail, &resume, at = beforeWrites] {
        Allocation outside = regs.allocation();
        regs.restore(at);
        g.L(bail);
        emitHandlerCall(i);
        g.jmp(resume, Xbyak::CodeGenerator::T_NEAR);
        regs.restore(outside);
    });
}

// The condition straight from the host flags the instruction before left;
// false when they cannot tell it.
bool BlockEmitter::emitHostCondition(uint32_t condition, Label& skip, HostFlags host) {
    using J = Xbyak::CodeGenerator;
    if (host == HostFlags::None) return false;
    if (host == HostFlags::Logical && condition > 5) return false;
    if (host == HostFlags::Logical && (condition == 2 || condition == 3)) return false;
    bool borrow = host == HostFlags::Subtraction;
    switch (condition) {
    case 0: g.jne(skip, J::T_NEAR); return true;
    case 1: g.je(skip, J::T_NEAR); return true;
    case 2: borrow ? g.jb(skip, J::T_NEAR) : g.jae(skip, J::T_NEAR); return true;
    case 3: borrow ? g.jae(skip, J::T_NEAR) : g.jb(skip, J::T_NEAR); return true;
    case 4: g.jns(skip, J::T_NEAR); return true;
    case 5: g.js(skip, J::T_NEAR); return true;
    case 6: g.jno(skip, J::T_NEAR); return true;
    case 7: g.jo(skip, J::T_NEAR); return true;
    case 8:
        if (!borrow) return false;
        g.jbe(skip, J::T_NEAR);  // HI: no borrow and not zero
        return true;
    case 9:
        if (!borrow) return false;
        g.ja(skip, J::T_NEAR);
        return true;
    case 10: g.jl(skip, J::T_NEAR); return true;
    case 11: g.jge(skip, J::T_NEAR); return true;
    case 12: g.jle(skip, J::T_NEAR); return true;
    case 13: g.jg(skip, J::T_NEAR); return true;
    default: return false;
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
        g.sub(r13d, count);
        g.jae(loopTop, Xbyak::CodeGenerator::T_NEAR);
        g.add(r13d, count);  // the budget is spent
        regs.storeCached();
        g.mov(eax, target);
        emitExit(ExitKind::Goto);
        regs.restore(here);  // what a branch not taken goes on with
        return;
    }
    emitGoto(target);
}

}  // namespace nimbrel
