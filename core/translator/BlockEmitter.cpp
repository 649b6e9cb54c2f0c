#include "core/translator/BlockEmitter.h"

#include <algorithm>

#include "core/BlockCache.h"
#include "core/DataProcessing.h"

namespace nimbrel {

using namespace Xbyak::util;

BlockEmitter::BlockEmitter(Translator& t, const Processor& p, const BlockPlan& plan, uint8_t* at, size_t room)
    : t(t), p(p), plan(plan), index(plan.index), mode(p.r15 & ModeMask), count(plan.count()), g(room, at), regs(g, p) {}

const uint8_t* BlockEmitter::emit(const DecodedOp* opRecords) {
    records = opRecords;
    const uint8_t* runs = emitWordRuns();
    const uint8_t* entry = t.memory.executableOf(g.getCurr());
    Xbyak::Label entryLabel;
    g.L(entryLabel);
    // Entry: take the block's count from the budget, compare the words.
    g.sub(budget(), count);
    g.jb(noBudget, Xbyak::CodeGenerator::T_NEAR);
    emitWordChecks(runs);
    regs.choose(plan);
    regs.loadCached();
    regs.enterLoop();
    loopEntry = regs.allocation();
    loopCompare = comparesOnlyToLoop();
    // Rn is kept when a transfer, which may leave, comes after a change of it.
    for (uint32_t i = 0, changed = 0; loopCompare && i + 2 < count; ++i) {
        Form f = plan.ops[i].form;
        compareBaseKept |= changed && (f == Form::SingleTransfer || f == Form::BlockTransfer);
        changed |= (plan.ops[i].writtenRegisters >> plan.ops[count - 2].rn) & 1;
    }
    if (loopCompare) {
        g.mov(ecx, budget());
        g.mov(loopFirstBudget(), ecx);
    }
    g.L(loopTop);
    bool leftAtEnd = false;
    HostFlags hostFlags = HostFlags::None;
    for (uint32_t i = 0; i < count; ++i) {
        const PlannedOp& o = plan.ops[i];
        uint32_t condition = o.condition;
        HostFlags before = hostFlags;
        hostFlags = HostFlags::None;
        if (o.form == Form::Skip) continue;
        if (o.form == Form::Handler) {
            emitHandlerWatch(i);
            emitHandlerCall(i);
            continue;
        }
        regs.prepare(i);  // moves only: the host flags stay as they are
        // Its ways out see what it writes as newer than the record; the
        // handler that runs it from the start sees the state before it.
        beforeWrites = regs.allocation();
        regs.markWritten(i);
        // Data processing emits its own condition.
        bool branchAround = condition != 14 && o.form != Form::DataProcessing;
        Xbyak::Label skip;
        if (branchAround) emitCondition(condition, skip, before);
        // The next instruction may take its condition or carry from the host flags.
        const PlannedOp* next = i + 1 < count ? &plan.ops[i + 1] : nullptr;
        if (next && (next->form == Form::Handler || next->form == Form::Skip)) next = nullptr;
        switch (o.form) {
        case Form::DataProcessing:
            hostFlags = loopCompare && i == count - 2 ? emitLoopCompare(o) : emitDataProcessing(o, next, before);
            break;
        case Form::MovePc: emitMovePc(o); break;
        case Form::Multiply: emitMultiply(o); break;
        case Form::SingleTransfer:
        case Form::LoadPc: emitSingleTransfer(i, o); break;
        case Form::BlockTransfer:
        case Form::BlockLoadPc: emitBlockTransfer(i, o); break;
        case Form::Branch: emitBranch(o); break;
        default: break;
        }
        if (branchAround) g.L(skip);
        leftAtEnd = condition == 14 && (o.form == Form::Branch || o.form == Form::MovePc ||
                                        o.form == Form::BlockLoadPc || o.form == Form::LoadPc);
    }
    if (!leftAtEnd) {
        if (loopCompare) emitLoopCompareFlags(count - 1);
        emitGoto(addressOf(count));
    }
    // A path may add more paths, so each is taken out before it runs.
    for (size_t k = 0; k < cold.size(); ++k) {
        std::function<void()> path = std::move(cold[k]);
        path();
    }
    g.L(noBudget);
    g.add(budget(), count);
    g.mov(eax, addressOf(0));
    emitExit(ExitKind::NoBudget);
    g.L(stale);  // with this code's entry, to be pointed at the new code
    g.add(budget(), count);
    g.mov(eax, addressOf(0));
    g.mov(edx, uint32_t(ExitKind::Stale));
    g.lea(rcx, ptr[rip + entryLabel]);
    g.jmp(writableOf(t.exitCode), Xbyak::CodeGenerator::T_NEAR);
    g.L(ended);
    emitExit(ExitKind::Ended);
    if (g.hasUndefinedLabel()) return nullptr;
    return entry;
}

// A loop's branch back goes round in the code (emitBranch) unless a
// breakpoint at the loop's start must be seen by the pass each round.
bool BlockEmitter::roundsInCode() const { return plan.loops && !isBreakpointWord(p.debug, index); }

bool BlockEmitter::comparesOnlyToLoop() const {
    if (!roundsInCode() || count < 2 || watching()) return false;
    const PlannedOp &k = plan.ops[count - 2], &branch = plan.ops[count - 1];
    bool immediate = k.instructionClass == InstructionClass::DataProcessingImmediate;
    bool plainRegister = k.instructionClass == InstructionClass::DataProcessingImmediateShift &&
                         k.shiftType == fields::LSL && k.shiftAmount == 0 && k.rm != 15;
    if (k.form != Form::DataProcessing || k.opcode != dataprocessing::CMP || !k.setFlags || k.conditional() ||
        k.rn == 15 || !(immediate || plainRegister))
        return false;
    if (branch.form != Form::Branch || branch.link || !branch.conditional() ||
        hostConditionCode(branch.condition, HostFlags::Subtraction) < 0)
        return false;
    uint32_t written = 0;
    for (uint32_t i = 0; i + 2 < count; ++i) {
        const PlannedOp& o = plan.ops[i];
        if (o.form == Form::Skip) continue;
        bool staysInLoop = o.form == Form::DataProcessing || o.form == Form::Multiply ||
                           o.form == Form::SingleTransfer || o.form == Form::BlockTransfer;
        if (!staysInLoop || o.conditional() || flagsRead(o.word) != 0 || o.writes != 0) return false;
        written |= o.writtenRegisters;
    }
    return immediate || !((written >> k.rm) & 1);
}

// Whether the words are compared four at a time, with SSE 4.1 (the last
// four overlapping the ones before), rather than two at a time.
bool BlockEmitter::wordsInRuns() const { return count >= 4 && hostHas(HostFeature::Sse41); }

// Ahead of the code, the runs of four words the entry compares with,
// aligned for SSE; their writable address, or nullptr.
const uint8_t* BlockEmitter::emitWordRuns() {
    if (!wordsInRuns()) return nullptr;
    g.align(16);
    const uint8_t* runs = g.getCurr();
    for (uint32_t k = 0; k < count; k += 4)
        for (uint32_t first = std::min(k, count - 4), j = first; j < first + 4; ++j) g.dd(plan.ops[j].word);
    return runs;
}

// The words of the block against memory, to `stale` when one differs.
void BlockEmitter::emitWordChecks(const uint8_t* runs) {
    if (wordsInRuns()) {
        for (uint32_t k = 0; k < count; k += 4) {
            Xbyak::Xmm x(k == 0 ? 0 : 1);
            g.movdqu(x, ptr[r12 + int32_t((index + std::min(k, count - 4)) << 2)]);
            g.pxor(x, ptr[rip + static_cast<const void*>(runs + 4 * k)]);
            if (k != 0) g.por(xmm0, x);
        }
        g.ptest(xmm0, xmm0);
        g.jnz(stale, Xbyak::CodeGenerator::T_NEAR);
        return;
    }
    for (uint32_t k = 0; k < count; k += 2) {
        int32_t at = int32_t((index + k) << 2);
        if (k + 1 < count) {
            g.mov(rax, uint64_t(plan.ops[k].word) | (uint64_t(plan.ops[k + 1].word) << 32));
            g.cmp(qword[r12 + at], rax);
        } else {
            g.cmp(dword[r12 + at], plan.ops[k].word);
        }
        g.jne(stale, Xbyak::CodeGenerator::T_NEAR);
    }
}

const uint8_t* translateBlock(Translator& t, const Processor& p, uint32_t index, uint32_t maxOps, uint32_t& count) {
    // The block as the interpreter would form it: it also ends at the end
    // of readable memory, the PC's wrap and the next breakpoint.
    uint32_t end = std::min(p.readLimit >> 2, uint32_t(PcMask >> 2) + 1);
    end = std::min(end, breakpointAfter(p.debug, index));
    if (t.breakpointSeen > index) end = std::min(end, t.breakpointSeen);
    BlockPlan plan = planBlock(p.memoryWords, index, end, maxOps);
    count = plan.count();
    if (count == 0) return nullptr;
    // The handlers' records first, then the code.
    size_t at = (t.used + 15) & ~size_t(15);
    size_t recordBytes = count * sizeof(DecodedOp);
    size_t codeAt = (at + recordBytes + 15) & ~size_t(15);
    if (codeAt >= t.memory.size()) return nullptr;
    auto* records = reinterpret_cast<DecodedOp*>(t.memory.writable() + at);
    for (uint32_t i = 0; i < count; ++i) {
        DecodedOp op = decodeOp(plan.ops[i].word, ((index + i) * 4 + 8) & PcMask);
        op.position = 0xFF;  // never the last of a block: a handler never links on
        op.blockCount = uint8_t(count);
        op.blockStart = index << 2;
        records[i] = op;
    }
    try {
        BlockEmitter e(t, p, plan, t.memory.writable() + codeAt, t.memory.size() - codeAt);
        const uint8_t* entry =
            e.emit(reinterpret_cast<const DecodedOp*>(t.memory.executableOf(t.memory.writable() + at)));
        if (entry) t.used = codeAt + e.size();
        return entry;
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace nimbrel
