// The translator's pass: the run loop's pass with translated code as its
// block runner, and the interpreter for what the code cannot run.

#include <algorithm>

#include "core/translator/TranslatorCache.h"

namespace nimbrel {

namespace {

// The interpreter runs the rest of a pass the translated code cannot: fewer
// instructions left than the next block holds, or no translation; while
// watching, on its watched pass.
PassResult interpretRest(Processor& p, uint32_t budget, bool executed, bool watching) {
    PassResult r = watching ? executeWatched(p, budget) : executeBlocks(p, budget);
    return executed && r == PassResult::Idle ? PassResult::Executed : r;
}

// Runs the block at the PC from its translation: chains the jump that left
// the previous block to it, enters its code, and takes in how the code came
// back.
struct TranslatedBlockRunner {
    Translator& t;
    bool watching;  // the code checks the watched ranges
    PassResult result = PassResult::Executed;
    // The jump that left for word chainTarget, to be pointed at its code
    // once that is found, unless a reset or a flush came between.
    const uint8_t* chainSite = nullptr;
    uint32_t chainTarget = 0, chainEpoch = 0;

    // Blocks are cut in front of the breakpoint and their code holds the
    // memory's limits, so a change of either empties the cache.
    void begin(const Processor& p, uint32_t breakpoint) {
        if (breakpoint != t.breakpointSeen || p.readLimit != t.readLimitSeen || p.writeLimit != t.writeLimitSeen)
            [[unlikely]] {
            if (t.used > t.sharedCodeBytes) flushTranslations(t);  // something was translated
            t.breakpointSeen = breakpoint;
            t.readLimitSeen = p.readLimit;
            t.writeLimitSeen = p.writeLimit;
        }
    }
    // Translated blocks carry no mark of the set's breakpoints.
    bool stopsAt(const Processor& p, uint32_t f) const { return isBreakpointWord(p.debug, f); }

    BlockRun finish(PassResult r) {
        result = r;
        return BlockRun::PassOver;
    }

    // A block that kept changing: the interpreter runs a pass of at most
    // InterpretedRun instructions from it, then this pass goes on where
    // that one ended, unless it ended early (a breakpoint, a state change).
    BlockRun interpret(Processor& p, uint32_t& budget, bool& executed) {
        ++t.counts.interpretedRuns;
        chainSite = nullptr;
        uint32_t allowance = std::min(budget, InterpretedRun), rest = budget - allowance;
        PassResult r = interpretRest(p, allowance, executed, watching);
        executed = executed || r == PassResult::Executed;
        budget = rest + p.passRemaining;
        if (p.passRemaining == 0 && rest != 0 && r == PassResult::Executed &&
            p.runState.load(std::memory_order_relaxed) == RunState::Running)
            return BlockRun::Again;
        p.passRemaining = budget;
        return finish(r);
    }

    // The block has no code to enter: interpreted for a while, or fewer
    // instructions left than it holds, or untranslatable.
    BlockRun notEntered(Processor& p, const TableEntry* e, uint32_t& budget, bool& executed) {
        if (e != nullptr && interpreted(*e)) return interpret(p, budget, executed);
        if (e != nullptr && executed && p.threadPasses != 0) {
            p.passRemaining = budget;  // the next pass starts with this block
            return finish(PassResult::Executed);
        }
        return finish(interpretRest(p, budget, executed, watching));
    }

    BlockRun run(Processor& p, uint32_t f, uint32_t, uint32_t& budget, bool& executed) {
        const TableEntry* e = translationOf(t, p, f);
        if (e == nullptr || budget < e->count) [[unlikely]]
            return notEntered(p, e, budget, executed);
        if (chainSite && chainTarget == f && chainEpoch == t.epoch) {
            patchJump(t, chainSite, e->code);
            ++t.counts.chainsPatched;
        }
        chainSite = nullptr;
        p.flags = unpackFlags(p.r15);
        TranslatedExit x = t.enter(&p, e->code, budget);
        executed = executed || x.kind() != ExitKind::Stale || budget != p.passRemaining;
        budget = p.passRemaining;
        p.passRemaining = 0;
        switch (x.kind()) {
        case ExitKind::Goto:
            // As after a block that ran to its end: the PC field at the last
            // instruction run, the flags back in R15.
            p.r15 = withPcField(withFlags(p.r15, p.flags), x.target() + 4);
            if (x.site != 0) {
                chainSite = reinterpret_cast<const uint8_t*>(x.site);
                chainTarget = x.target() >> 2;
                chainEpoch = t.epoch;
            }
            return BlockRun::WentOn;
        case ExitKind::Ended: return BlockRun::Ended;
        case ExitKind::Stale:
            // At the start of this block or of one chained to: translated
            // again, or left to the interpreter when it keeps changing.
            p.r15 = withPcField(withFlags(p.r15, p.flags), x.target() + 8);
            if (translateAgain(t, p, x.target() >> 2, reinterpret_cast<const uint8_t*>(x.site)) == nullptr)
                return finish(interpretRest(p, budget, executed, watching));
            return BlockRun::Again;
        case ExitKind::NoBudget:  // the loop top hands the rest to the interpreter
            p.r15 = withPcField(withFlags(p.r15, p.flags), x.target() + 4);
            return BlockRun::WentOn;
        case ExitKind::Watched: return watchedInstruction(p, x.target(), budget);
        }
        return BlockRun::Ended;
    }

    // In front of the instruction at `address`, whose access may touch a
    // watched range: the watched pass runs it alone and reports a hit.
    BlockRun watchedInstruction(Processor& p, uint32_t address, uint32_t& budget) {
        ++t.counts.watchedExits;
        p.r15 = withPcField(withFlags(p.r15, p.flags), address + 8);
        executeWatched(p, 1);
        budget -= 1 - p.passRemaining;
        if (budget == 0 || p.runState.load(std::memory_order_relaxed) != RunState::Running) {
            p.passRemaining = budget;
            return finish(PassResult::Executed);
        }
        return BlockRun::Again;
    }
};

PassResult runTranslated(Processor& p, uint32_t budget, bool watching) {
    Translator& t = *p.translator;
    // A pass of one instruction (a single step, a request answered by the
    // stepped scheduler) is quicker on the interpreter than in and out of
    // translated code.
    PassResult result;
    if (t.unavailable || budget == 1) [[unlikely]] {
        result = watching ? executeWatched(p, budget) : executeBlocks(p, budget);
    } else {
        TranslatedBlockRunner runner{t, watching};
        result = executePass(p, budget, runner);
    }
    t.clock += budget - p.passRemaining;
    return result;
}

}  // namespace

PassResult executeTranslated(Processor& p, uint32_t budget) { return runTranslated(p, budget, false); }

// The code was translated with the watched set's checks: the set's change
// flushed it.
PassResult executeTranslatedWatched(Processor& p, uint32_t budget) { return runTranslated(p, budget, true); }

}  // namespace nimbrel
