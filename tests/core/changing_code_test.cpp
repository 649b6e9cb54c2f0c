// Code that keeps changing, on the translator against the interpreter: a
// loop that rewrites itself and then settles, a routine that rewrites
// itself in each call (reached by a chained jump), and a loop another
// processor rewrites. Both machines run the same passes; after each one
// the processors and the program's memory must be the same.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/RunLoop.h"
#include "core/Translator.h"
#include "tests/support/ProcessorDifference.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

constexpr uint32_t Code = 0x8000;

MachineConfig configOn(CoreKind core, int processors) {
    MachineConfig config;
    config.core = core;
    config.processorCount = processors;
    return config;
}

// The program on both cores, processor n entered at its word n - 1.
class SideBySide {
public:
    SideBySide(const char* program, int processors, uint32_t seed)
        : processors(processors), interpreter(configOn(CoreKind::Interpreter, processors), CoreKind::Interpreter),
          translator(configOn(CoreKind::Translator, processors), CoreKind::Translator), random(seed) {
        for (TestMachine* m : {&interpreter, &translator}) {
            m->loadImage(program, Code);
            for (int n = 1; n <= processors; ++n) m->startAt(Code + 4 * uint32_t(n - 1), USR, 0, n);
        }
    }

    bool translating() const { return translator.machine->coreInUse() == CoreKind::Translator; }
    bool running() {
        return interpreter.cpu(1).runState.load() == RunState::Running ||
               (processors > 1 && interpreter.cpu(2).runState.load() == RunState::Running);
    }

    // A pass of each processor on both machines, mostly a thread's pass,
    // sometimes a short one: what differs afterwards, "" when nothing.
    std::string round() {
        std::string diff;
        for (int n = 1; n <= processors; ++n) {
            uint32_t r = random() % 10;
            uint32_t budget = r < 6 ? ThreadPassBudget : r < 8 ? 1 + random() % 64 : 100 + random() % 400;
            PassResult x = runPass(interpreter.cpu(n), budget), y = runPass(translator.cpu(n), budget);
            diff += processorDifferences(interpreter.cpu(n), translator.cpu(n));
            if (x != y) diff += "pass result differs\n";
        }
        return diff + memoryDifference(interpreter.machine->bytes(), translator.machine->bytes(), Code, Code + 0x1000);
    }

    // Rounds until every processor has halted; false (with a failure) at
    // the first difference. `each` runs after every round.
    template <class Each>
    bool runToEnd(Each each) {
        for (int rounds = 0; running(); ++rounds) {
            std::string diff = round();
            if (!diff.empty()) {
                ADD_FAILURE() << "round " << rounds << ":\n" << diff;
                return false;
            }
            if (rounds > 100000) {
                ADD_FAILURE() << "still running";
                return false;
            }
            each();
        }
        std::string diff = memoryDifference(interpreter.machine->bytes(), translator.machine->bytes(), 0,
                                            interpreter.machine->memorySize());
        EXPECT_EQ(diff, "");
        return diff.empty();
    }
    bool runToEnd() {
        return runToEnd([] {});
    }

    void breakAt(uint32_t address) {
        for (TestMachine* m : {&interpreter, &translator})
            for (int n = 1; n <= processors; ++n) m->cpu(n).breakpoint.store(address);
    }

    TranslatorCounts counts(int n = 1) { return translatorCounts(*translator.cpu(n).translator); }

    int processors;
    TestMachine interpreter, translator;
    std::mt19937 random;
};

TEST(ChangingCode, ALoopThatStopsRewritingItselfGoesBackToTranslatedCode) {
    if (!translatorBuilt()) GTEST_SKIP() << "this build has no translator";
    SideBySide m("settling_code", 1, 1);
    ASSERT_TRUE(m.translating());
    // Halfway through the rounds that no longer rewrite, long after the
    // rewriting ended, nothing more runs on the interpreter.
    uint64_t interpretedHalfway = 0;
    bool halfway = false;
    ASSERT_TRUE(m.runToEnd([&] {
        if (!halfway && m.translator.cpu().reg(3) < 0x2000) {
            halfway = true;
            interpretedHalfway = m.counts().interpretedRuns;
        }
    }));
    EXPECT_EQ(m.translator.cpu().reg(0), 19900u);
    TranslatorCounts counts = m.counts();
    EXPECT_GT(counts.backOffs, 0u);
    EXPECT_GT(interpretedHalfway, 0u);
    EXPECT_EQ(counts.interpretedRuns, interpretedHalfway);
}

TEST(ChangingCode, ARoutineRewrittenInEachCallIsReachedThroughItsChainedJump) {
    if (!translatorBuilt()) GTEST_SKIP() << "this build has no translator";
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SideBySide m("patched_routine", 1, seed);
        ASSERT_TRUE(m.translating());
        ASSERT_TRUE(m.runToEnd()) << "seed " << seed;
        EXPECT_EQ(m.translator.cpu().reg(0), 391680u);
        TranslatorCounts counts = m.counts();
        EXPECT_GT(counts.chainsPatched, 0u);
        // Put on the interpreter, tried again after a while, put back.
        EXPECT_GE(counts.backOffs, 2u);
        EXPECT_GT(counts.staleBlocks, counts.backOffs);
    }
}

TEST(ChangingCode, APassHandedToTheInterpreterStopsAtTheBreakpointAsTheInterpreterDoes) {
    if (!translatorBuilt()) GTEST_SKIP() << "this build has no translator";
    constexpr uint32_t Exit = Code + 0x20;  // patched_routine's OS_Exit, after the last call
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SideBySide m("patched_routine", 1, seed);
        ASSERT_TRUE(m.translating());
        m.breakAt(Exit);
        ASSERT_TRUE(m.runToEnd()) << "seed " << seed;
        EXPECT_EQ(m.translator.cpu().runState.load(), RunState::AtBreakpoint);
        EXPECT_EQ(m.translator.nextAddress(), Exit);
        EXPECT_GT(m.counts().interpretedRuns, 0u);
    }
}

TEST(ChangingCode, ALoopAnotherProcessorRewritesSeesEachChangeAsTheInterpreterDoes) {
    if (!translatorBuilt()) GTEST_SKIP() << "this build has no translator";
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SideBySide m("cross_patch", 2, seed);
        ASSERT_TRUE(m.translating());
        ASSERT_TRUE(m.runToEnd()) << "seed " << seed;
        EXPECT_NE(m.translator.cpu(1).reg(0), 0u) << "the runner saw no rewrite";
        EXPECT_GT(m.counts(1).backOffs, 0u);
    }
}

}  // namespace
}  // namespace nimbrel::test
