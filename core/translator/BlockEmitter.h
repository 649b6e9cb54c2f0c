#pragma once
// The code generator of one block: its plan turned into x86-64 code with
// xbyak. The emitters of the instruction classes are in
// DataProcessingEmitter.cpp, TransferEmitter.cpp and ControlEmitter.cpp.
//
// While translated code runs, rbx holds the Processor, r12 the memory block
// and the word at [rsp] the instructions the pass has left (budget(); r13
// is free for an emulated register: RegisterCache.h says where those and
// the flags are). A block starts by taking its
// length from the budget and comparing the words it was translated from
// with memory; flags no later instruction of the block reads are not set,
// a condition right after the instruction that set its flags is taken from
// the host's flags, and a conditional data processing operation without S
// is worked out whatever the flags and given to Rd by a conditional move.
// Everything the translated form does not cover goes to the interpreter's
// handler for that one instruction: rare forms always, and the loads and
// stores whose access falls outside memory or writes into their own block,
// from the state before the instruction, so that the handler does exactly
// what the interpreter does.

#include <xbyak/xbyak.h>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "core/translator/BlockPlan.h"
#include "core/translator/RegisterCache.h"
#include "core/translator/TranslatorCache.h"

namespace nimbrel {

class BlockEmitter {
public:
    BlockEmitter(Translator& t, const Processor& p, const BlockPlan& plan, uint8_t* at, size_t room);

    // Emits the block, whose handler records are at `records` (executable
    // addresses); returns its entry (executable address).
    const uint8_t* emit(const DecodedOp* records);
    size_t size() const { return g.getSize(); }

private:
    // What the host flags hold after an instruction: nothing of use, the
    // flags of an addition (C as the host's carry), a subtraction (C as the
    // host's borrow, inverted) or a logical operation (only N and Z), or
    // whether a condition holds (selectedCondition under selectedCode).
    enum class HostFlags { None, Addition, Subtraction, Logical, Selected };
    // The host's condition codes as its conditional jumps, sets and moves
    // number them: flipping the bottom bit gives the opposite condition.
    // clang-format off
    enum HostCode : int {
        HostO, HostNO, HostB, HostAE, HostE, HostNE, HostBE, HostA,
        HostS, HostNS, HostP, HostNP, HostL, HostGE, HostLE, HostG,
    };
    // clang-format on

    int32_t offsetOf(const void* field) const {
        return int32_t(static_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(&p));
    }
    const uint8_t* writableOf(const uint8_t* executable) const { return t.memory.writableOf(executable); }
    uint32_t addressOf(uint32_t i) const { return plan.addressOf(i); }

    bool wordsInRuns() const;
    const uint8_t* emitWordRuns();
    void emitWordChecks(const uint8_t* runs);

    // ControlEmitter.cpp: conditions, branches, exits, handler calls, bails.
    void emitCondition(uint32_t condition, Xbyak::Label& skip, HostFlags host);
    bool emitHostCondition(uint32_t condition, Xbyak::Label& skip, HostFlags host);
    int hostConditionCode(uint32_t condition, HostFlags host) const;
    int emitStoredCondition(uint32_t condition);
    void emitExit(ExitKind kind);
    void emitGoto(uint32_t target);  // a chainable jump
    void emitIndirect();             // to the address in eax
    void emitTableLookup(Xbyak::Label& miss);
    TableEntry* takeJumpCache();  // nullptr when none is left
    void emitCachedIndirect(const TableEntry* cache);
    void emitHandlerCall(uint32_t i);
    void emitBail(uint32_t i, Xbyak::Label& bail, Xbyak::Label& resume, std::function<void()> undo = {});
    void emitLeaveAfter(uint32_t i);
    void emitMovePc(const PlannedOp& o);
    void emitBranch(const PlannedOp& o);

    // A loop that ends with CMP Rn, <immediate or register it never
    // writes> and a branch back on its flags, and reads or writes the flags
    // nowhere else, compares without working out the flags: they are worked
    // out only on the ways out of the loop, from the compare's operands
    // (on a way out before the compare, those of the round before, Rn kept
    // on the stack when the loop changes it, or none in the loop's first
    // round, told by the budget being still what it was at the loop's top).
    bool roundsInCode() const;
    bool comparesOnlyToLoop() const;
    HostFlags emitLoopCompare(const PlannedOp& o);
    // The compare's flags where the flags are kept; `i` the instruction in
    // front of which the way out leaves, or count - 1 after the compare.
    void emitLoopCompareFlags(uint32_t i);

    // DataProcessingEmitter.cpp
    void storeResultFlags(uint8_t mask, bool subtraction, bool arithmetic, bool keepHostFlags,
                          const Xbyak::Reg32& result);
    // With its condition. `next`: the instruction after it, if translated;
    // `before`: what the host flags hold.
    HostFlags emitDataProcessing(const PlannedOp& o, const PlannedOp* next, HostFlags before);
    static HostFlags hostFlagsOf(uint32_t op);
    bool sumByLea(const PlannedOp& o) const;
    void emitSumByLea(const PlannedOp& o, const Xbyak::Reg32& to);
    HostFlags emitConditionalOperation(const PlannedOp& o, HostFlags before);
    HostFlags emitOperation(const PlannedOp& o, bool keepHostFlags, HostFlags before, Xbyak::Reg32* select);
    void emitMultiply(const PlannedOp& o);
    void emitShiftByImmediate(const Xbyak::Reg32& r, uint32_t type, uint32_t amount, const Xbyak::Operand* carryTo);
    void emitShiftByRegister(const PlannedOp& o, const Xbyak::Operand* carryTo);

    // TransferEmitter.cpp
    void emitSingleTransfer(uint32_t i, const PlannedOp& o);
    void emitBlockTransfer(uint32_t i, const PlannedOp& o);
    void emitStoreChecks(uint32_t size, bool words, Xbyak::Label& bail, const Xbyak::Reg32& at);
    // to := from, through ecx when both are in memory.
    void move(const Xbyak::Operand& to, const Xbyak::Operand& from);

    // WatchEmitter.cpp: while watchpoints are set, an access of instruction
    // i that may touch a watched range leaves the block in front of it. eax
    // holds the address of a Byte or Word, the first word's index of
    // `units` Words.
    enum class WatchedAccess { Byte, Word, Words };
    bool watching() const;
    void emitWatchCheck(uint32_t i, WatchedAccess access, bool load, uint32_t units = 1);
    void emitHandlerWatch(uint32_t i);  // the same in front of a handler's call
    void emitLeaveInFront(uint32_t i);

    Translator& t;
    const Processor& p;
    const BlockPlan& plan;
    uint32_t index;
    uint32_t mode;
    uint32_t count;
    const DecodedOp* records = nullptr;  // executable addresses
    Xbyak::CodeGenerator g;
    RegisterCache regs;
    Xbyak::Label loopTop, stale, noBudget, ended;
    uint32_t selectedCondition = 0;
    int selectedCode = 0;
    Allocation loopEntry;
    bool loopCompare = false;                 // comparesOnlyToLoop()
    bool compareBaseKept = false;             // the loop changes the compare's Rn: kept at loopCompareBase()
    Allocation beforeWrites;                  // at the instruction being emitted, before it writes anything
    std::vector<std::function<void()>> cold;  // out-of-line paths, emitted after the block
    // Labels the out-of-line paths use: they outlive the functions that
    // make them (a copy of a label not yet used would be another label).
    std::deque<Xbyak::Label> labels;
    Xbyak::Label& newLabel() { return labels.emplace_back(); }
};

}  // namespace nimbrel
