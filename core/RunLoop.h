#pragma once
// The run loop: one pass answers the GUI's request in runState, stops at the
// breakpoint, fetches and executes one instruction, enters a pending
// exception and advances the PC. The processor's thread and the
// deterministic stepper both run exactly this pass.

#include <array>
#include <cstdint>

#include "core/InstructionFields.h"
#include "core/BlockCache.h"
#include "core/Instructions.h"
#include "core/Processor.h"

namespace nimbrel {

// Bit f of entry c is set when condition c holds for flags NZCV = f.
consteval std::array<uint16_t, 16> buildConditionTable() {
    std::array<uint16_t, 16> t{};
    for (unsigned f = 0; f < 16; ++f) {
        bool n = f & 8, z = f & 4, c = f & 2, v = f & 1;
        const bool holds[16] = {z,      !z,     c,           !c,          n,           !n,
                                v,      !v,     c && !z,     !c || z,     n == v,      n != v,
                                !z && n == v, z || n != v, true, false};
        for (unsigned cond = 0; cond < 16; ++cond)
            if (holds[cond]) t[cond] |= uint16_t(1u << f);
    }
    return t;
}

inline constexpr std::array<uint16_t, 16> conditionTable = buildConditionTable();

inline bool conditionPassed(uint32_t r15, uint32_t condition) {
    return (conditionTable[condition & 15] >> (r15 >> 28)) & 1;
}
inline bool conditionPassed(const Processor& p, uint32_t condition) {
    return conditionPassed(p.r15, condition);
}

// Enters p.pendingException (not None): R14 of SVC, the new R15, pcWritten.
void enterException(Processor& p);

// Takes the reset request at the end of a pass and enters whatever exception
// is pending; kept out of line, it runs rarely.
void finishExceptionalPass(Processor& p);

// What a pass did: executed (or tried to) an instruction; idled (Paused,
// AtBreakpoint, Halted, or a request lost to a newer one); or found a quit
// request, which ends the thread.
enum class PassResult { Executed, Idle, Quit };

enum class RequestAnswer { Idle, Run, Step, Quit };

// Steps 1 to 3 of a pass for any state but Running.
RequestAnswer answerRequests(Processor& p, int32_t state);

inline void advancePc(Processor& p) {
    p.r15 = pcPlus(p.r15, p.pcWritten ? 8u : 4u);
    p.pcWritten = 0;
}

// Steps 4 to 9 of a pass: breakpoint, fetch, condition, execute, exception,
// PC advance. A pass runs up to `budget` instructions of one decoded block
// and stops in front of the breakpoint, in front of a word that changed
// since it was decoded, and after any instruction that needs the loop's
// attention; with a budget of 1 it is exactly one instruction.
inline PassResult executeNext(Processor& p, uint32_t budget) {
    uint32_t f = ((p.r15 & PcMask) >> 2) - 2;
    uint32_t breakpoint = p.breakpoint.load(std::memory_order_relaxed) >> 2;
    if (breakpoint == f) [[unlikely]] {
        int32_t state = p.runState.load(std::memory_order_relaxed);
        if (state == Running || state == StepRequest)
            p.runState.compare_exchange_strong(state, AtBreakpoint, std::memory_order_release,
                                               std::memory_order_relaxed);
        return PassResult::Idle;
    }
    if (f < (p.readLimit >> 2)) [[likely]] {
        DecodedBlock& b = p.blockCache->slotFor(f);
        if (b.tag != f + 1) [[unlikely]]
            decodeBlock(p, b, f);
        const uint32_t* code = p.memoryWords + f;
        uint32_t i = 0;
        for (;;) {
            const DecodedOp* op = &b.ops[i];
            uint32_t w = op->word;
            if (code[i] != w) [[unlikely]] {
                if (i != 0) {
                    syncPc(p, b.ops[i - 1]);  // the pass ends in front of the changed word
                    break;
                }
                decodeBlock(p, b, f);
                w = op->word;
            }
            // Most instructions are unconditional (AL): they skip the table.
            uint32_t cond = fields::condition(w);
            if (cond == 14 || conditionPassed(p.r15, cond))
                if (!op->handler(p, *op)) break;  // the handler brought the PC field up to date
            if (++i == budget || i == b.count || f + i == breakpoint) {
                syncPc(p, *op);
                break;
            }
        }
    } else {
        p.pendingException = ExceptionPrefetchAbort;
    }
    if (p.pendingException != ExceptionNone || p.resetRequest.load(std::memory_order_relaxed) == 1)
        [[unlikely]]
        finishExceptionalPass(p);
    advancePc(p);
    return PassResult::Executed;
}

// One pass of the loop. A single step keeps runState at StepRequest while its
// instruction runs (so OS waits give up at once) and publishes Paused only
// once the instruction is complete.
inline PassResult runPass(Processor& p, uint32_t budget = 1) {
    int32_t state = p.runState.load(std::memory_order_relaxed);
    if (state == Running) [[likely]]
        return executeNext(p, budget);
    switch (answerRequests(p, state)) {
    case RequestAnswer::Idle: return PassResult::Idle;
    case RequestAnswer::Quit: return PassResult::Quit;
    case RequestAnswer::Run: return executeNext(p, budget);
    case RequestAnswer::Step: break;
    }
    // A step request: one instruction, then Paused unless the instruction
    // (OS_Exit), the breakpoint or a new request set something else.
    PassResult result = executeNext(p, 1);
    int32_t expected = StepRequest;
    p.runState.compare_exchange_strong(expected, Paused, std::memory_order_release,
                                       std::memory_order_relaxed);
    return result;
}

// The thread body: Paused on entry, passes of up to a whole block until told
// to quit, Stopped on exit.
void runProcessor(Processor& p);

} // namespace nimbrel
