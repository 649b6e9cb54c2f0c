// Random sequences and loops run on each of our cores, stepped and in blocks,
// and on the reference emulator must end with the same R0..R14, N Z C V, PC
// and data window. A sequence that does not is stepped again on both to name
// the first instruction they disagree on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "diagnostics/Disassembler.h"
#include "tests/reference/RandomProgram.h"
#include "tests/reference/ReferenceCpu.h"

namespace nimbrel::reference {
namespace {

constexpr uint32_t SequenceCount = 2000;
constexpr unsigned SequenceLength = 20;
constexpr int MaxReported = 5;

// Each test runs once on the interpreter and once on the translator.
class ReferenceCpuOnCore : public testing::TestWithParam<CoreKind> {
protected:
    // A machine that says it translates must have translated something.
    static void expectTranslated(OurCpu& ours) {
        if (ours.coreInUse() == CoreKind::Translator) {
            EXPECT_GT(ours.blocksTranslated(), 0u);
        }
    }
};

std::string hex(uint32_t v) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

std::string listing(const RandomProgram& p, size_t failing) {
    std::string text = "initial:";
    for (unsigned n = 0; n < 15; ++n) text += " R" + std::to_string(n) + "=" + hex(p.initial.r[n]);
    text += " NZCV=" + std::to_string(p.initial.nzcv) + "\n";
    for (size_t i = 0; i < p.code.size(); ++i)
        text += (i == failing ? "> " : "  ") + hex(CodeBase + 4 * uint32_t(i)) + "  " + hex(p.code[i]) + "  " +
                disassemble(p.code[i]) + "\n";
    return text;
}

// Runs the program on both again, one instruction at a time, and describes
// the first instruction after which they disagree.
std::string firstDisagreement(OurCpu& ours, ReferenceCpu& reference, const RandomProgram& p) {
    ours.load(p.code, p.initial);
    reference.load(p.code, p.initial);
    for (size_t i = 0; i < p.code.size(); ++i) {
        ours.run(1);
        if (!reference.run(1)) return "the reference refused\n" + listing(p, i);
        std::string diff = differences(ours.state(), reference.state());
        if (!diff.empty()) return "after instruction " + std::to_string(i) + ":\n" + diff + listing(p, i);
    }
    return "no disagreement when stepped\n" + listing(p, p.code.size());
}

TEST_P(ReferenceCpuOnCore, RandomSequencesAgree) {
    OurCpu ours(GetParam());
    ReferenceCpu reference;
    int reported = 0;
    for (uint32_t seed = 1; seed <= SequenceCount && reported < MaxReported; ++seed) {
        RandomProgram p = randomProgram(seed, SequenceLength);
        reference.load(p.code, p.initial);
        bool ran = reference.run(0);
        for (bool inBlocks : {false, true}) {
            ours.load(p.code, p.initial);
            if (inBlocks)
                ours.runInBlocks(SequenceLength);
            else
                ours.run(SequenceLength);
            if (ran && differences(ours.state(), reference.state()).empty()) continue;
            ADD_FAILURE() << "seed " << seed << (inBlocks ? " in blocks" : " stepped") << ", "
                          << firstDisagreement(ours, reference, p);
            ++reported;
            break;
        }
    }
    expectTranslated(ours);
}

// Loops run round after round in one block, with the compare before the
// branch back often run together with the branch: after any number of
// instructions, stepped, in one pass or in passes cut anywhere, our core
// must agree with the reference.
TEST_P(ReferenceCpuOnCore, RandomLoopsAgree) {
    constexpr uint32_t LoopCount = 600;
    OurCpu ours(GetParam());
    ReferenceCpu reference;
    std::mt19937 random(7);
    int reported = 0;
    for (uint32_t seed = 1; seed <= LoopCount && reported < MaxReported; ++seed) {
        RandomProgram p = randomLoop(seed, 1 + seed % 6);
        unsigned instructions = 20 + random() % 400;
        reference.load(p.code, p.initial);
        bool ran = reference.run(instructions);
        CpuState expected = reference.state();
        for (int way = 0; way < 3; ++way) {
            ours.load(p.code, p.initial);
            if (way == 0) ours.run(instructions);
            if (way == 1) ours.runInBlocks(instructions);
            for (unsigned done = 0, pass; way == 2 && done < instructions; done += pass) {
                pass = std::min(instructions - done, 1 + unsigned(random() % 9));
                ours.runInBlocks(pass);
            }
            std::string diff = differences(ours.state(), expected);
            if (ran && diff.empty()) continue;
            static const char* const ways[] = {"stepped", "in one pass", "in short passes"};
            ADD_FAILURE() << "loop " << seed << ", " << instructions << " instructions " << ways[way]
                          << (ran ? "" : ": the reference refused") << "\n"
                          << diff << listing(p, p.code.size());
            ++reported;
            break;
        }
    }
    expectTranslated(ours);
}

// A loop that reads and writes all of R0..R14, more than the host has
// registers for, with a handler's instruction (a flag-setting logical shift
// by a register) in its middle: after any number of instructions, in one
// pass or in passes cut anywhere, our core must agree with the reference.
TEST_P(ReferenceCpuOnCore, ALoopOfEveryRegisterAroundAHandlerAgrees) {
    RandomProgram p;
    p.code = {
        0xE0800001,  // ADD R0, R0, R1
        0xE0211002,  // EOR R1, R1, R2
        0xE0822003,  // ADD R2, R2, R3
        0xE0233004,  // EOR R3, R3, R4
        0xE0844005,  // ADD R4, R4, R5
        0xE0255006,  // EOR R5, R5, R6
        0xE0966007,  // ADDS R6, R6, R7
        0xE0A7700D,  // ADC R7, R7, R13
        0xE1B0D81E,  // MOVS R13, R14, LSL R8
        0x102EE009,  // EORNE R14, R14, R9
        0xE080000A,  // ADD R0, R0, R10
        0xE021100B,  // EOR R1, R1, R11
        0xE082200C,  // ADD R2, R2, R12
        0xE08DD000,  // ADD R13, R13, R0
        0xE04EE003,  // SUB R14, R14, R3
        0xE094400E,  // ADDS R4, R4, R14
        0xE025500D,  // EOR R5, R5, R13
        0xE0866009,  // ADD R6, R6, R9
        0xE0577008,  // SUBS R7, R7, R8
        0x1AFFFFEB,  // BNE the start
        0xEAFFFFFE,  // B itself
    };
    for (unsigned n = 0; n < 15; ++n) p.initial.r[n] = 0x9E3779B9u * (n + 1);
    p.initial.r[8] = 3;  // the shift amount
    OurCpu ours(GetParam());
    ReferenceCpu reference;
    std::mt19937 random(11);
    for (unsigned instructions : {7u, 9u, 10u, 20u, 41u, 97u, 400u, 2000u}) {
        reference.load(p.code, p.initial);
        ASSERT_TRUE(reference.run(instructions));
        CpuState expected = reference.state();
        for (int way = 0; way < 3; ++way) {
            ours.load(p.code, p.initial);
            if (way == 0) ours.run(instructions);
            if (way == 1) ours.runInBlocks(instructions);
            for (unsigned done = 0, pass; way == 2 && done < instructions; done += pass) {
                pass = std::min(instructions - done, 1 + unsigned(random() % 30));
                ours.runInBlocks(pass);
            }
            EXPECT_EQ(differences(ours.state(), expected), "") << instructions << " instructions, way " << way;
        }
    }
    expectTranslated(ours);
}

INSTANTIATE_TEST_SUITE_P(Cores, ReferenceCpuOnCore, testing::Values(CoreKind::Interpreter, CoreKind::Translator),
                         [](const testing::TestParamInfo<CoreKind>& info) { return coreName(info.param); });

}  // namespace
}  // namespace nimbrel::reference
