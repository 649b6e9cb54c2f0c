// The translator's own bookkeeping: code memory that fills up is emptied and
// translation starts again, a block whose words change is translated again,
// with the jumps already chained to it led to the new code, and a jump that
// finds its target's code without the pass still stops at a breakpoint.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/Translator.h"
#include "core/translator/HostFeatures.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

constexpr uint32_t Code = 0x8000;
constexpr uint32_t Blocks = 400;
constexpr uint32_t AddOne = 0xE2800001;    // ADD R0, R0, #1
constexpr uint32_t BranchOn = 0xEAFFFFFF;  // B to the next word
constexpr uint32_t SwiExit = 0xEF000011;   // SWI OS_Exit

constexpr uint32_t ChainStart = 0x9000;

// Blocks of ADD and B, one after another, then OS_Exit.
void loadChain(TestMachine& t, uint32_t at = Code) {
    for (uint32_t k = 0; k < Blocks; ++k) {
        t.machine->words()[at / 4 + 2 * k] = AddOne;
        t.machine->words()[at / 4 + 2 * k + 1] = BranchOn;
    }
    t.machine->words()[at / 4 + 2 * Blocks] = SwiExit;
}

// B{cond} from `from` to `to`.
uint32_t branchTo(uint32_t cond, uint32_t from, uint32_t to) {
    return cond << 28 | 0x0A000000 | (((to - from - 8) >> 2) & 0x00FFFFFF);
}

void runToHalt(TestMachine& t) {
    for (int i = 0; i < 100000 && t.cpu().runState.load() == RunState::Running; ++i) runPass(t.cpu(), ThreadPassBudget);
}

// The copies of the code of a machine's processors start at different
// places in their pages and cache lines, however many there are, and each
// at the start of a cache line.
TEST(Translator, EachProcessorsCodeStartsElsewhere) {
    std::set<size_t> inPage, inLarge;
    for (int copy = 1; copy <= MaxProcessors; ++copy) {
        size_t offset = translatorCodeOffset(copy);
        EXPECT_EQ(offset % 64, 0u) << copy;
        inPage.insert(offset % 4096);
        inLarge.insert(offset % (size_t(1) << 17));
    }
    EXPECT_EQ(inPage.size(), size_t(MaxProcessors));
    EXPECT_EQ(inLarge.size(), size_t(MaxProcessors));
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

// A jump table (LDR PC, [PC, R2, LSL #2]) alternating between two cases,
// and a subroutine returning with MOV PC, R14: jumps that go from one
// block's code to the next without the pass.
constexpr uint32_t jumpTableLoop[] = {
    0xE3A01000,  // 8000: MOV R1, #0
    0xE2012001,  // 8004: AND R2, R1, #1
    0xE79FF102,  // 8008: LDR PC, [PC, R2, LSL #2]
    0xEAFFFFFE,  // 800C: B .
    0x00008018,  // 8010: case 0
    0x00008020,  // 8014: case 1
    0xE2811001,  // 8018: ADD R1, R1, #1
    0xEAFFFFF8,  // 801C: B 8004
    0xEB000001,  // 8020: BL 802C
    0xE2811001,  // 8024: ADD R1, R1, #1
    0xEAFFFFF5,  // 8028: B 8004
    0xE1A0F00E,  // 802C: MOV PC, R14
};

TEST(Translator, JumpsBetweenTranslatedBlocksStopAtABreakpointOnTheTarget) {
    if (!translatorBuilt()) GTEST_SKIP() << "this build has no translator";
    for (uint32_t target : {0x8020u, 0x8024u}) {  // a jump table's target, a return's
        for (bool box : {true, false}) {
            SCOPED_TRACE(testing::Message() << std::hex << target << (box ? " in the box" : " in the set"));
            TestMachine t({}, CoreKind::Translator);
            std::copy(std::begin(jumpTableLoop), std::end(jumpTableLoop), t.machine->words() + Code / 4);
            t.startAt(Code);
            for (int i = 0; i < 4; ++i) runPass(t.cpu(), ThreadPassBudget);  // translated and chained
            ASSERT_EQ(t.cpu().runState.load(), RunState::Running);
            ASSERT_GT(t.cpu().reg(1), 100u);
            if (box)
                t.machine->debugTarget().setBreakpoint(1, target);
            else
                ASSERT_TRUE(t.machine->debugTarget().addBreakpoint(1, target));
            runToHalt(t);
            EXPECT_EQ(t.cpu().runState.load(), RunState::AtBreakpoint);
            EXPECT_EQ(t.nextAddress(), target);
            EXPECT_EQ(t.cpu().reg(1) & 1, 1u) << "stopped in the odd case";
        }
    }
}

TEST(Translator, AJumpTableRewrittenGoesToItsNewTargets) {
    if (!translatorBuilt()) GTEST_SKIP() << "this build has no translator";
    TestMachine t({}, CoreKind::Translator);
    const uint32_t program[] = {
        0xE3A01000,  // 8000: MOV R1, #0
        0xE2012001,  // 8004: AND R2, R1, #1
        0xE79FF102,  // 8008: LDR PC, [PC, R2, LSL #2]
        0xEAFFFFFE,  // 800C: B .
        0x00008018,  // 8010: case 0
        0x00008020,  // 8014: case 1
        0xE2811001,  // 8018: ADD R1, R1, #1
        0xEAFFFFF8,  // 801C: B 8004
        0xE2811001,  // 8020: ADD R1, R1, #1
        0xE2833001,  // 8024: ADD R3, R3, #1 (counts case 1)
        0xEAFFFFF5,  // 8028: B 8004
    };
    std::copy(std::begin(program), std::end(program), t.machine->words() + Code / 4);
    t.startAt(Code);
    for (int i = 0; i < 4; ++i) runPass(t.cpu(), ThreadPassBudget);
    uint32_t caseOnes = t.cpu().reg(3);
    ASSERT_GT(caseOnes, 100u);
    t.machine->words()[0x8014 / 4] = 0x8018;  // both entries to case 0
    for (int i = 0; i < 4; ++i) runPass(t.cpu(), ThreadPassBudget);
    EXPECT_EQ(t.cpu().reg(3), caseOnes);
    uint32_t before = t.cpu().reg(1);
    EXPECT_GT(before, 3 * caseOnes);
    t.machine->words()[0x8010 / 4] = 0x8020;  // both to case 1
    t.machine->words()[0x8014 / 4] = 0x8020;
    for (int i = 0; i < 4; ++i) runPass(t.cpu(), ThreadPassBudget);
    EXPECT_EQ(t.cpu().reg(3) - caseOnes, t.cpu().reg(1) - before);
}

TEST(Translator, AReturnToCallersSharingItsCacheEntryGoesBackToEach) {
    if (!translatorBuilt()) GTEST_SKIP() << "this build has no translator";
    TestMachine t({}, CoreKind::Translator);
    // Two calls of one subroutine whose return addresses, 64 bytes apart,
    // take the same entry of its MOV PC, R14's cache.
    uint32_t* w = t.machine->words();
    w[0x8000 / 4] = 0xEB00001E;  // 8000: BL 8080
    w[0x8004 / 4] = 0xE2811001;  // 8004: ADD R1, R1, #1
    w[0x8008 / 4] = branchTo(14, 0x8008, 0x8040);
    w[0x8040 / 4] = 0xEB00000E;  // 8040: BL 8080
    w[0x8044 / 4] = 0xE2833001;  // 8044: ADD R3, R3, #1
    w[0x8048 / 4] = branchTo(14, 0x8048, 0x8000);
    w[0x8080 / 4] = 0xE2844001;  // 8080: ADD R4, R4, #1
    w[0x8084 / 4] = 0xE1A0F00E;  // 8084: MOV PC, R14
    t.startAt(Code);
    for (int i = 0; i < 8; ++i) {
        runPass(t.cpu(), ThreadPassBudget - 3 * uint32_t(i));  // ending anywhere in the round
        uint32_t calls = t.cpu().reg(4), first = t.cpu().reg(1), second = t.cpu().reg(3);
        ASSERT_LE(first - second, 1u) << "pass " << i;
        ASSERT_LE(calls - (first + second), 1u) << "pass " << i;
    }
    EXPECT_GT(t.cpu().reg(3), 500u);
}

TEST(Translator, AJumpTableTranslatedAgainAfterAFlushForgetsItsTargets) {
    if (!translatorBuilt()) GTEST_SKIP() << "this build has no translator";
    TestMachine t({}, CoreKind::Translator);
    std::string why;
    TranslatorHandle small = createTranslator(64 * 1024, why);
    ASSERT_TRUE(small) << why;
    t.cpu().translator = small.get();
    // Twice: 1024 rounds of a jump table, then the chain, which fills the
    // code memory.
    const uint32_t program[] = {
        0xE3A01000,                        // 8000: MOV R1, #0
        0xE3A06002,                        // 8004: MOV R6, #2
        0xE3A05B01,                        // 8008: MOV R5, #1024
        0xE2012001,                        // 800C: AND R2, R1, #1
        0xE79FF102,                        // 8010: LDR PC, [PC, R2, LSL #2]
        0xEAFFFFFE,                        // 8014: B .
        0x00008020,                        // 8018: case 0
        0x00008028,                        // 801C: case 1
        0xE2811001,                        // 8020: ADD R1, R1, #1
        branchTo(14, 0x8024, 0x8034),      // 8024
        0xE2811001,                        // 8028: ADD R1, R1, #1
        0xE2833001,                        // 802C: ADD R3, R3, #1
        branchTo(14, 0x8030, 0x8034),      // 8030
        0xE2555001,                        // 8034: SUBS R5, R5, #1
        branchTo(1, 0x8038, 0x800C),       // 8038: BNE
        branchTo(14, 0x803C, ChainStart),  // 803C
    };
    std::copy(std::begin(program), std::end(program), t.machine->words() + Code / 4);
    loadChain(t, ChainStart);
    uint32_t end = ChainStart + 8 * Blocks;
    t.machine->words()[end / 4] = 0xE2566001;  // SUBS R6, R6, #1
    t.machine->words()[end / 4 + 1] = branchTo(1, end + 4, 0x8008);
    t.machine->words()[end / 4 + 2] = SwiExit;
    t.startAt(Code);
    runToHalt(t);
    EXPECT_EQ(t.cpu().runState.load(), RunState::Halted);
    EXPECT_EQ(t.cpu().reg(0), 2 * Blocks);
    EXPECT_EQ(t.cpu().reg(1), 2048u);
    EXPECT_EQ(t.cpu().reg(3), 1024u);
    EXPECT_GT(translatorCounts(*small).flushes, 1u);
}

// A block's words are compared with memory on entry several at a time: a
// change of any one of them, in blocks of every length, is seen. Each case
// on a translator of its own: a block that keeps changing in one would be
// put on the interpreter, out of the comparison's reach.
TEST(Translator, AChangeOfAnyWordOfABlockIsSeen) {
    if (!translatorBuilt()) GTEST_SKIP() << "this build has no translator";
    for (uint32_t length = 2; length <= 14; ++length) {
        for (uint32_t changed = 0; changed + 1 < length; ++changed) {
            TestMachine t({}, CoreKind::Translator);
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
            EXPECT_EQ(translatorCounts(*t.cpu().translator).staleBlocks, 1u) << length << " words, word " << changed;
        }
    }
}

// The host features a test turns off are left out of the code translated
// afterwards: a block of four words and more is compared two words at a
// time without SSE 4.1, and a loop's flags are stored without rorx without
// BMI2; with them allowed, this host's code takes neither fallback.
TEST(Translator, TurnedOffHostFeaturesAreLeftOutOfTheCode) {
    if (!translatorBuilt()) GTEST_SKIP() << "this build has no translator";
    if (!hostHas(HostFeature::Sse41) || !hostHas(HostFeature::Bmi2)) GTEST_SKIP() << "the host lacks SSE 4.1 or BMI2";
    struct AllowAllAfterwards {
        ~AllowAllAfterwards() { allowHostFeatures(AllHostFeatures); }
    } restore;
    const uint32_t sse41 = hostFeatureBit(HostFeature::Sse41), bmi2 = hostFeatureBit(HostFeature::Bmi2);
    for (uint32_t allowed : {AllHostFeatures, bmi2, sse41, 0u}) {
        uint64_t withoutSse41 = choicesWithout(HostFeature::Sse41), withoutBmi2 = choicesWithout(HostFeature::Bmi2);
        allowHostFeatures(allowed);
        TestMachine t({}, CoreKind::Translator);
        // R0 = 3 * 10, in a loop of five words after two.
        t.loadWords(Code, {0xE3A00000, 0xE3A0100A, AddOne, AddOne, AddOne, 0xE2511001,
                           branchTo(0x1, Code + 24, Code + 8), SwiExit});
        t.startAt(Code);
        runToHalt(t);
        EXPECT_EQ(t.cpu().runState.load(), RunState::Halted);
        EXPECT_EQ(t.cpu().reg(0), 30u) << "features " << allowed;
        EXPECT_EQ(choicesWithout(HostFeature::Sse41) > withoutSse41, !(allowed & sse41)) << "features " << allowed;
        EXPECT_EQ(choicesWithout(HostFeature::Bmi2) > withoutBmi2, !(allowed & bmi2)) << "features " << allowed;
    }
}

}  // namespace
}  // namespace nimbrel::test
