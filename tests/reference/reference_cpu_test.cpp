// Random sequences and loops run on each of our cores, stepped and in blocks,
// and on the reference emulator must end with the same R0..R14, N Z C V, PC
// and data window. A sequence that does not is stepped again on both to name
// the first instruction they disagree on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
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

// Runs `instructions` of the program loaded into `ours` one of three ways:
// stepped (0), in one pass (1), or in passes of 1 to `longestPass` cut at
// random (2).
void runOneWay(OurCpu& ours, int way, unsigned instructions, std::mt19937& random, unsigned longestPass) {
    if (way == 0) ours.run(instructions);
    if (way == 1) ours.runInBlocks(instructions);
    for (unsigned done = 0, pass; way == 2 && done < instructions; done += pass) {
        pass = std::min(instructions - done, 1 + unsigned(random() % longestPass));
        ours.runInBlocks(pass);
    }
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
            runOneWay(ours, way, instructions, random, 9);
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

// Runs the loop `p` on our core for each of `counts` instructions, in one
// pass and in passes cut anywhere, and on the reference: they must agree.
void expectLoopAgrees(OurCpu& ours, const RandomProgram& p, std::initializer_list<unsigned> counts) {
    ReferenceCpu reference;
    std::mt19937 random(11);
    for (unsigned instructions : counts) {
        reference.load(p.code, p.initial);
        ASSERT_TRUE(reference.run(instructions));
        CpuState expected = reference.state();
        for (int way = 0; way < 3; ++way) {
            ours.load(p.code, p.initial);
            runOneWay(ours, way, instructions, random, 30);
            EXPECT_EQ(differences(ours.state(), expected), "") << instructions << " instructions, way " << way;
        }
    }
}

// A loop that reads and writes all of R0..R14, more than the host has
// registers for, with a handler's instruction (a flag-setting logical shift
// by a register) in its middle.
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
    expectLoopAgrees(ours, p, {7, 9, 10, 20, 41, 97, 400, 2000});
    expectTranslated(ours);
}

// The inner loop of the ALU kernel (benchmarks/kernels/alu.s): twelve
// registers, flags set and read throughout, and at its branch back several
// registers in other host registers than at its top.
TEST_P(ReferenceCpuOnCore, TheAluKernelsLoopAgrees) {
    RandomProgram p;
    p.code = {
        0xE2013EFF, 0xE222448F, 0xE2435011, 0xE2646C2A, 0xE291184B, 0xE2A2207F, 0xE2D5703C, 0xE2E680C3, 0xE3170C01,
        0x13899040, 0xE3380102, 0x43C99003, 0xE3550B01, 0x83A03055, 0x93A03CAA, 0xE3760A01, 0xB3E04C0F, 0xA1E04004,
        0xE0811182, 0xE03222A3, 0x20833144, 0x304335E4, 0xE1B05065, 0x30A66081, 0xE0D77029, 0xE1B08046, 0x506883C7,
        0x40288687, 0xE13100E2, 0x02899001, 0x104994A8, 0xE15301C4, 0xC1855E21, 0xD1C55F02, 0xE20AB03F, 0xE0811B19,
        0xE0222B38, 0xE0533B57, 0x60E44B76, 0x71844B16, 0xE0915B75, 0x61A06B52, 0xE1750B33, 0xB2266801, 0xA0A77B12,
        0xE0283291, 0xE0800001, 0xE02001E2, 0xE0800005, 0xE0200009, 0xE25AA001, 0x1AFFFFCB,
        0xEAFFFFFE,  // B itself
    };
    for (unsigned n = 0; n < 15; ++n) p.initial.r[n] = 0x2468ACE1u * (n + 3);
    p.initial.r[10] = 0x10000;  // the loop's counter
    OurCpu ours(GetParam());
    expectLoopAgrees(ours, p, {30, 53, 157, 1000, 5000});
    expectTranslated(ours);
}

INSTANTIATE_TEST_SUITE_P(Cores, ReferenceCpuOnCore, testing::Values(CoreKind::Interpreter, CoreKind::Translator),
                         [](const testing::TestParamInfo<CoreKind>& info) { return coreName(info.param); });

}  // namespace
}  // namespace nimbrel::reference
