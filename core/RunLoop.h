#pragma once
// The run loop: one pass answers the GUI's request in runState, stops at the
// breakpoint, fetches and executes instructions (one for the deterministic
// stepper and a single step, blocks of them for a processor thread), enters
// a pending exception and advances the PC. The processor's thread and the
// deterministic stepper both run this one pass.

#include <algorithm>
#include <cstdint>

#include "core/BlockCache.h"
#include "core/InstructionFields.h"
#include "core/Instructions.h"
#include "core/Processor.h"

namespace nimbrel {

// Enters p.pendingException (not None): R14 of SVC and the new R15.
void enterException(Processor& p);

// The end of an instruction that left something for the loop: takes the
// reset request, enters whatever exception is pending, advances the PC and
// then publishes a halt; kept out of line, it runs rarely.
void finishExceptionalPass(Processor& p);

// What a pass did: executed (or tried to) an instruction; idled (Paused,
// AtBreakpoint, Halted, or a request lost to a newer one); or found a quit
// request, which ends the thread.
enum class PassResult { Executed, Idle, Quit };

enum class RequestAnswer { Idle, Run, Step, Quit };

// Steps 1 to 3 of a pass for any state but Running.
RequestAnswer answerRequests(Processor& p);

inline void advancePc(Processor& p) {
    p.r15 = pcPlus(p.r15, p.pcWritten ? 8u : 4u);
    p.pcWritten = 0;
}

// The next fetch is at the breakpoint: a running or stepping processor moves
// to AtBreakpoint (a request written meanwhile is left for the next pass).
inline void stopAtBreakpoint(Processor& p) {
    p.debug.stop.reason = StopReason::Breakpoint;
    stopRunning(p.runState, RunState::AtBreakpoint);
}

// The pass ends in front of a breakpoint with `budget` left unrun.
inline PassResult stopInFront(Processor& p, uint32_t budget, bool executed) {
    stopAtBreakpoint(p);
    p.passRemaining = budget;
    return executed ? PassResult::Executed : PassResult::Idle;
}

// After a block (or an instruction that could not be fetched), with `budget`
// left: a block that ran to its end goes straight on to the next; otherwise
// the exception, reset or halt it left is taken, the PC advances, and the
// pass ends (false, with passRemaining set) when the budget is spent or the
// processor no longer runs.
[[gnu::always_inline]] inline bool goesOnAfterBlock(Processor& p, bool ended, uint32_t budget) {
    if (!ended && budget != 0 && p.resetRequest.load(std::memory_order_relaxed) == 0) [[likely]] {
        p.r15 = pcPlus(p.r15, 4);
        return true;
    }
    if (p.pendingException != ExceptionKind::None || p.haltPending != 0 ||
        p.resetRequest.load(std::memory_order_relaxed) == 1) [[unlikely]]
        finishExceptionalPass(p);
    else
        advancePc(p);
    if (budget == 0 || p.runState.load(std::memory_order_relaxed) != RunState::Running) {
        p.passRemaining = budget;
        return false;
    }
    return true;
}

// What a block runner made of the block at the PC.
enum class BlockRun : uint8_t {
    WentOn,    // it ran to its end (or as far as the budget): the pass goes on after it
    Ended,     // an instruction ended it: its exception, halt or PC write is taken
    Again,     // nothing ran that the pass must finish: look at the PC again
    PassOver,  // the pass ends with the runner's `result`
};

// Steps 4 to 9 of a pass: breakpoint, fetch, condition, execute, exception,
// PC advance, for up to `budget` instructions. The instructions run block by
// block, each by `runner` (the interpreter's decoded blocks or the
// translator's code): runner.stopsAt(p, f) says whether it stops in front
// of word f as at the breakpoint, runner.run(p, f, breakpoint, budget,
// executed) runs the block at word f (below readLimit). The pass ends early
// at the breakpoint (the box's, or one of the set, where blocks are cut and
// whose blocks never match a lookup), after an exception or a reset
// request, and after any instruction that leaves the processor no longer
// Running. With a budget of 1 it is exactly one instruction. When it ends,
// p.passRemaining holds the part of the budget it left unrun.
template <class Runner>
[[gnu::always_inline]] inline PassResult executePass(Processor& p, uint32_t budget, Runner& runner) {
    uint32_t breakpoint = p.breakpoint.load(std::memory_order_relaxed) >> 2;
    p.passBreakpoint = breakpoint;
    runner.begin(p, breakpoint);
    uint32_t words = p.readLimit >> 2;
    bool executed = false;
    for (;;) {
        uint32_t f = ((p.r15 & PcMask) >> 2) - 2;
        if (breakpoint == f || runner.stopsAt(p, f)) [[unlikely]]
            return stopInFront(p, budget, executed);
        bool ended = true;
        if (f < words) [[likely]] {
            BlockRun r = runner.run(p, f, breakpoint, budget, executed);
            if (r == BlockRun::Again) [[unlikely]]
                continue;
            if (r == BlockRun::PassOver) [[unlikely]]
                return runner.result;
            ended = r == BlockRun::Ended;
        } else {
            executed = true;
            p.pendingException = ExceptionKind::PrefetchAbort;
            --budget;
        }
        if (!goesOnAfterBlock(p, ended, budget)) return PassResult::Executed;
    }
}

// The interpreter's runner: the block decoded (again, when memory no longer
// holds its words), then run by its handlers.
struct DecodedBlockRunner {
    PassResult result = PassResult::Executed;

    void begin(Processor&, uint32_t) {}
    // Blocks at a breakpoint of the set are found by their tag.
    bool stopsAt(const Processor&, uint32_t) const { return false; }

    [[gnu::always_inline]] BlockRun run(Processor& p, uint32_t f, uint32_t breakpoint, uint32_t& budget,
                                        bool& executed) {
        DecodedBlock& b = p.blockCache->slotFor(f);
        if (!holds(b, f, budget)) [[unlikely]] {
            decodeBlock(p, b, f, budget);
            if ((b.tag & BreakpointTag) != 0) [[unlikely]] {
                result = stopInFront(p, budget, executed);
                return BlockRun::PassOver;
            }
        }
        executed = true;
        // Stop in front of a breakpoint inside the block. A taken branch may
        // go on into further blocks (linkBlock), drawing on passRemaining.
        uint32_t limit = std::min({b.count, budget, breakpoint - f});
        p.passRemaining = budget - limit;
        p.flags = unpackFlags(p.r15);
        uint32_t r = runBlock(p, b, p.registerMap[p.r15 & ModeMask], limit);
        budget = p.passRemaining + (r & ~(BlockEnded | BlockStopped));
        return (r & BlockEnded) != 0 ? BlockRun::Ended : BlockRun::WentOn;
    }
};

// The pass on the interpreter.
inline PassResult executeBlocks(Processor& p, uint32_t budget) {
    DecodedBlockRunner runner;
    return executePass(p, budget, runner);
}

// executeBlocks on the processor's translated code (Translator.h).
PassResult executeTranslated(Processor& p, uint32_t budget);

// While watchpoints are set: the interpreter's pass instruction by
// instruction, each access looked at before it runs and one that touches a
// watched range reported right after it (core/Watchpoints.cpp); and the same
// on translated code that checks each access and hands one that may touch a
// range to executeWatched.
PassResult executeWatched(Processor& p, uint32_t budget);
PassResult executeTranslatedWatched(Processor& p, uint32_t budget);

// The pass of the processor's core: translated when it has a translator.
inline PassResult executeOnCore(Processor& p, uint32_t budget) {
    if (p.translator != nullptr) return executeTranslated(p, budget);
    return executeBlocks(p, budget);
}

// A pass after the debug points changed, or while watchpoints are set: takes
// the set in, then runs the pass, instruction by instruction while watching.
PassResult debugPass(Processor& p, uint32_t budget);

// The same as executeBlocks, once the pass has looked whether the debug
// points changed or are watched: one compare when none is set.
inline PassResult executeNext(Processor& p, uint32_t budget) {
    if (p.debugPoints.generation.load(std::memory_order_relaxed) != p.debug.generationSeen) [[unlikely]]
        return debugPass(p, budget);
    return executeOnCore(p, budget);
}

// executeNext, adding what it ran to the processor's instruction count.
inline PassResult executeCounted(Processor& p, uint32_t budget) {
    p.passBudget = budget;
    PassResult result = executeNext(p, budget);
    p.passBudget = 0;
    p.ranBeforeCall = 0;
    p.instructionsRun.store(p.instructionsRun.load(std::memory_order_relaxed) + (budget - p.passRemaining),
                            std::memory_order_relaxed);
    return result;
}

// One pass of the loop. A single step keeps runState at StepRequest while its
// instruction runs (so OS waits give up at once) and publishes Paused only
// once the instruction is complete.
inline PassResult runPass(Processor& p, uint32_t budget = 1) {
    RunState state = p.runState.load(std::memory_order_relaxed);
    if (state == RunState::Running) [[likely]]
        return executeCounted(p, budget);
    switch (answerRequests(p)) {
    case RequestAnswer::Idle: return PassResult::Idle;
    case RequestAnswer::Quit: return PassResult::Quit;
    case RequestAnswer::Run: return executeCounted(p, budget);
    case RequestAnswer::Step: break;
    }
    // A step request: one instruction, then Paused unless the instruction
    // (OS_Exit), the breakpoint or a new request set something else.
    PassResult result = executeCounted(p, 1);
    transition(p.runState, RunState::StepRequest, RunState::Paused);
    return result;
}

// Instructions a thread's pass may run before it looks at runState and the
// reset request again: a few microseconds' worth. Translated code runs them
// several times faster and pays for the end of a pass more: its passes are
// longer. The interpreter's stay short, because a loop it runs sees another
// processor's write into its code only once its pass is over.
constexpr uint32_t ThreadPassBudget = 1024;
constexpr uint32_t TranslatedThreadPassBudget = 16384;
inline uint32_t threadPassBudget(const Processor& p) {
    return p.translator != nullptr ? TranslatedThreadPassBudget : ThreadPassBudget;
}

// The thread body: Paused on entry, passes of up to threadPassBudget(p)
// instructions until told to quit, held to the machine-wide `pace`
// (core/Pace.h), Stopped on exit.
void runProcessor(Processor& p, const std::atomic<uint32_t>& pace);

}  // namespace nimbrel
