// The translator's own bookkeeping: code memory that fills up is emptied and
// translation starts again, and a block whose words change is translated
// again, with the jumps already chained to it led to the new code.

#include <gtest/gtest.h>

#include "core/Translator.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

constexpr uint32_t Code = 0x8000;
constexpr uint32_t Blocks = 400;
constexpr uint32_t AddOne = 0xE2800001;    // ADD R0, R0, #1
constexpr uint32_t BranchOn = 0xEAFFFFFF;  // B to the next word
constexpr uint32_t SwiExit = 0xEF000011;   // SWI OS_Exit

// Blocks of ADD and B, one after another, then OS_Exit.
void loadChain(TestMachine& t) {
    for (uint32_t k = 0; k < Blocks; ++k) {
        t.machine->words()[Code / 4 + 2 * k] = AddOne;
        t.machine->words()[Code / 4 + 2 * k + 1] = BranchOn;
    }
    t.machine->words()[Code / 4 + 2 * Blocks] = SwiExit;
}

void runToHalt(TestMachine& t) {
    for (int i = 0; i < 100000 && t.cpu().runState.load() == RunState::Running; ++i) runPass(t.cpu(), ThreadPassBudget);
}

TEST(Translator, FullCodeMemoryIsEmptiedAndTheProgramGoesOn) {
    if (!translatorBuilt()) GTEST_SKIP() << "this build has no translator";
    TestMachine t({}, CoreKind::Translator);
    std::string why;
    TranslatorHandle small = createTranslator(64 * 1024, why);  // room for a few dozen blocks
    ASSERT_TRUE(small) << why;
    t.cpu().translator = small.get();
    loadChain(t);
    t.startAt(Code);
    runToHalt(t);
    EXPECT_EQ(t.cpu().runState.load(), RunState::Halted);
    EXPECT_EQ(t.cpu().reg(0), Blocks);
    TranslatorCounts counts = translatorCounts(*small);
    EXPECT_GE(counts.blocksTranslated, Blocks);
    EXPECT_GT(counts.flushes, 0u);
    EXPECT_EQ(counts.untranslatable, 0u);
    EXPECT_LE(counts.codeBytesUsed, counts.codeBytes);
}

TEST(Translator, ChangedCodeIsTranslatedAgainAlsoWhereAJumpWasChained) {
    if (!translatorBuilt()) GTEST_SKIP() << "this build has no translator";
    TestMachine t({}, CoreKind::Translator);
    loadChain(t);
    for (int round = 1; round <= 3; ++round) {
        // Each round the chain's blocks add one more: the host rewrote them.
        uint32_t add = 0xE2800000 | uint32_t(round);
        for (uint32_t k = 0; k < Blocks; ++k) t.machine->words()[Code / 4 + 2 * k] = add;
        t.startAt(Code);
        t.cpu().reg(0) = 0;
        runToHalt(t);
        ASSERT_EQ(t.cpu().runState.load(), RunState::Halted);
        EXPECT_EQ(t.cpu().reg(0), Blocks * uint32_t(round)) << "round " << round;
    }
    TranslatorCounts counts = translatorCounts(*t.cpu().translator);
    EXPECT_GE(counts.staleBlocks, 2 * Blocks);
    EXPECT_GT(counts.chainsPatched, 0u);
}

// A block's words are compared with memory on entry several at a time: a
// change of any one of them, in blocks of every length, is seen.
TEST(Translator, AChangeOfAnyWordOfABlockIsSeen) {
    if (!translatorBuilt()) GTEST_SKIP() << "this build has no translator";
    TestMachine t({}, CoreKind::Translator);
    for (uint32_t length = 2; length <= 14; ++length) {
        for (uint32_t changed = 0; changed + 1 < length; ++changed) {
            // length - 1 additions of 1 and OS_Exit, run once as they are,
            // then with one addition of 2.
            for (uint32_t k = 0; k + 1 < length; ++k) t.machine->words()[Code / 4 + k] = AddOne;
            t.machine->words()[Code / 4 + length - 1] = SwiExit;
            for (uint32_t add : {AddOne, AddOne + 1}) {
                t.machine->words()[Code / 4 + changed] = add;
                t.startAt(Code);
                t.cpu().reg(0) = 0;
                runToHalt(t);
                ASSERT_EQ(t.cpu().runState.load(), RunState::Halted);
                EXPECT_EQ(t.cpu().reg(0), length - 1 + (add - AddOne)) << length << " words, word " << changed;
            }
        }
    }
    EXPECT_GT(translatorCounts(*t.cpu().translator).staleBlocks, 0u);
}

}  // namespace
}  // namespace nimbrel::test
