// The translator's block plan, without generating code: how each word is
// translated, the fields it carries, the registers each translated form
// reads and writes, which flags are still read after each instruction, and
// where a block ends.

#include <gtest/gtest.h>

#include <vector>

#include "core/translator/BlockPlan.h"

namespace nimbrel {
namespace {

constexpr uint32_t Start = 0x2000;  // word index of a block's first instruction

BlockPlan planOf(const std::vector<uint32_t>& words, uint32_t maxOps = 64) {
    std::vector<uint32_t> memory(Start + words.size() + 80, 0xE1A00000);  // MOV R0, R0 after the block
    std::copy(words.begin(), words.end(), memory.begin() + Start);
    return planBlock(memory.data(), Start, uint32_t(memory.size()), maxOps);
}

// A branch at `from` (a word index) to `to`, with condition bits `cond`.
uint32_t branchWord(uint32_t cond, uint32_t from, uint32_t to) {
    return (cond << 28) | 0x0A000000 | ((to - from - 2) & 0x00FFFFFF);
}

struct FormRow {
    uint32_t word;
    Form expected;
    const char* text;
};

TEST(BlockPlan, EachWordGetsTheFormItIsTranslatedIn) {
    const FormRow rows[] = {
        {0xE2800001, Form::DataProcessing, "ADD R0, R0, #1"},
        {0xE0910312, Form::DataProcessing, "ADDS R0, R1, R2, LSL R3"},
        {0xE0110312, Form::DataProcessing, "ANDS R0, R1, R2, LSL R3: C from a shift by a register"},
        {0xE280F001, Form::Handler, "ADD PC, R0, #1"},
        {0xE1A0F00E, Form::MovePc, "MOV PC, R14"},
        {0xE1B0F00E, Form::Handler, "MOVS PC, R14"},
        {0xE1A0F10E, Form::Handler, "MOV PC, R14, LSL #2"},
        {0xE0000291, Form::Multiply, "MUL R0, R1, R2"},
        {0xE000F291, Form::Handler, "MUL R0, R1, R2 with R15 as the added register field"},
        {0xE5910000, Form::SingleTransfer, "LDR R0, [R1]"},
        {0xE591F000, Form::LoadPc, "LDR PC, [R1]"},
        {0xE79FF103, Form::LoadPc, "LDR PC, [PC, R3, LSL #2]"},
        {0xE49DF004, Form::LoadPc, "LDR PC, [R13], #4"},
        {0xE59F0000, Form::SingleTransfer, "LDR R0, [PC]"},
        {0xE5BF0004, Form::Handler, "LDR R0, [PC, #4]!: R15 written back"},
        {0xE49F0004, Form::Handler, "LDR R0, [PC], #4: R15 written back"},
        {0xE791000F, Form::Handler, "LDR R0, [R1, PC]"},
        {0xE581F000, Form::Handler, "STR PC, [R1]"},
        {0xE8900006, Form::BlockTransfer, "LDMIA R0, {R1, R2}"},
        {0xE8BD8001, Form::BlockLoadPc, "LDMIA R13!, {R0, PC}"},
        {0xE8808000, Form::Handler, "STMIA R0, {PC}"},
        {0xE8D00002, Form::Handler, "LDMIA R0, {R1}^"},
        {0xE8900000, Form::Handler, "LDMIA R0, {}"},
        {0xEAFFFFFE, Form::Branch, "B ."},
        {0xEF000011, Form::Handler, "SWI OS_Exit"},
        {0xF2800001, Form::Skip, "ADDNV R0, R0, #1"},
    };
    for (const FormRow& r : rows) EXPECT_EQ(planOp(r.word, Start * 4).form, r.expected) << r.text;
}

TEST(BlockPlan, CarriesTheFieldsOfEachWord) {
    PlannedOp rotated = planOp(0xE28214FF, 0);  // ADD R1, R2, #0xFF000000
    EXPECT_EQ(rotated.rd, 1);
    EXPECT_EQ(rotated.rn, 2);
    EXPECT_EQ(rotated.operand, 0xFF000000u);
    EXPECT_TRUE(rotated.rotated);
    EXPECT_FALSE(planOp(0xE28210FF, 0).rotated);  // ADD R1, R2, #0xFF

    PlannedOp mla = planOp(0xE0234291, 0);  // MLA R3, R1, R2, R4
    EXPECT_EQ(mla.rd, 3);
    EXPECT_EQ(mla.rn, 4);
    EXPECT_EQ(mla.rm, 1);
    EXPECT_EQ(mla.rs, 2);
    EXPECT_TRUE(mla.accumulate);

    PlannedOp store = planOp(0xE4C12004, 0);  // STRB R2, [R1], #4
    EXPECT_EQ(store.operand, 4u);
    EXPECT_TRUE(store.byteTransfer);
    EXPECT_FALSE(store.preIndex);
    EXPECT_FALSE(store.load);

    PlannedOp shifted = planOp(0xE1A01162, 0);  // MOV R1, R2, ROR #2
    EXPECT_EQ(shifted.shiftType, fields::ROR);
    EXPECT_EQ(shifted.shiftAmount, 2);

    // A branch's target is a byte address, wrapping within the PC field.
    EXPECT_EQ(planOp(branchWord(14, Start + 5, Start), (Start + 5) * 4).operand, Start * 4);
    EXPECT_EQ(planOp(0xEAFFFFFD, 0).operand, 0x3FFFFFCu);  // B . - 4 at 0
}

struct RegistersRow {
    uint32_t word;
    uint32_t reads, writes;
    const char* text;
};

TEST(BlockPlan, RegistersReadAndWrittenByEachTranslatedForm) {
    const RegistersRow rows[] = {
        {0xE1A00001, 0x0002, 0x0001, "MOV R0, R1: Rn is not read"},
        {0xE1500001, 0x0003, 0x0000, "CMP R0, R1: nothing written"},
        {0xE0810312, 0x000E, 0x0001, "ADD R0, R1, R2, LSL R3"},
        {0xE2810001, 0x0002, 0x0001, "ADD R0, R1, #1"},
        {0xE0234291, 0x0016, 0x0008, "MLA R3, R1, R2, R4"},
        {0xE0030291, 0x0006, 0x0008, "MUL R3, R1, R2"},
        {0xE4810004, 0x0003, 0x0002, "STR R0, [R1], #4"},
        {0xE5910004, 0x0002, 0x0001, "LDR R0, [R1, #4]"},
        {0xE7B10002, 0x0006, 0x0003, "LDR R0, [R1, R2]!"},
        {0xE8BD000F, 0x2000, 0x200F, "LDMIA R13!, {R0-R3}"},
        {0xE92D4003, 0x6003, 0x2000, "STMDB R13!, {R0, R1, R14}"},
        {0xE8BD8001, 0x2000, 0x2001, "LDMIA R13!, {R0, PC}: R15 is not a cached register"},
        {0xEB000000, 0x0000, 0x4000, "BL"},
        {0xE1A0F00E, 0x4000, 0x0000, "MOV PC, R14"},
        {0xEF000011, 0x0000, 0x0000, "SWI: its handler takes care of itself"},
    };
    for (const RegistersRow& r : rows) {
        PlannedOp o = planOp(r.word, 0);
        EXPECT_EQ(o.readRegisters, r.reads) << r.text;
        EXPECT_EQ(o.writtenRegisters, r.writes) << r.text;
    }
}

TEST(BlockPlan, FlagsSetAndOverwrittenBeforeAnyReadAreDead) {
    // ADDS R1, R1, R2; SUBS R0, R0, #1; BNE to the start: a loop.
    BlockPlan plan = planOf({0xE0911002, 0xE2500001, branchWord(1, Start + 2, Start)});
    ASSERT_EQ(plan.count(), 3u);
    EXPECT_TRUE(plan.loops);
    EXPECT_EQ(plan.ops[0].liveAfter, 0) << "the SUBS overwrites every flag of the ADDS";
    EXPECT_EQ(plan.ops[1].liveAfter, AllFlags) << "the branch reads Z, and leaving the block reads them all";
    EXPECT_EQ(plan.ops[2].reads, FlagBitZ);
    EXPECT_EQ(plan.ops[2].liveAfter, AllFlags);
}

TEST(BlockPlan, OnlyTheFlagsReadLaterStayLive) {
    // ADDS R0, R0, R1; MOVS R2, R3 (N and Z only); ADC R4, R4, R5 (reads C);
    // SUBS R6, R6, R6; B to the start.
    BlockPlan plan = planOf({0xE0900001, 0xE1B02003, 0xE0A44005, 0xE0566006, branchWord(14, Start + 4, Start)});
    ASSERT_EQ(plan.count(), 5u);
    EXPECT_EQ(plan.ops[1].writes, FlagBitN | FlagBitZ);
    EXPECT_EQ(plan.ops[2].reads, FlagBitC);
    EXPECT_EQ(plan.ops[0].liveAfter, FlagBitC) << "the ADC reads the ADDS's C; the MOVS overwrites N and Z";
    EXPECT_EQ(plan.ops[1].liveAfter, FlagBitC);
    EXPECT_EQ(plan.ops[2].liveAfter, 0);
    EXPECT_EQ(plan.ops[3].liveAfter, AllFlags);
}

TEST(BlockPlan, ConditionalSettersAndWaysOutKeepTheFlagsLive) {
    // ADDS R0, R0, R1; SUBNES R0, R0, #1; B to the start: the SUBS may not
    // run, so the ADDS's flags may be the ones the block leaves with.
    BlockPlan conditional = planOf({0xE0900001, 0x12500001, branchWord(14, Start + 2, Start)});
    EXPECT_EQ(conditional.ops[0].liveAfter, AllFlags);
    // With an unconditional ADDS after it, only the Z it reads stays live.
    BlockPlan overwritten = planOf({0xE0900001, 0x12500001, 0xE0900001, branchWord(14, Start + 3, Start)});
    EXPECT_EQ(overwritten.ops[0].liveAfter, FlagBitZ);
    EXPECT_EQ(overwritten.ops[1].liveAfter, 0);
    // ADDS R0, R0, R1; LDR R2, [R3]; SUBS ...: the load may hand over to its
    // handler, which sees every flag.
    BlockPlan load = planOf({0xE0900001, 0xE5932000, 0xE0900001, branchWord(14, Start + 3, Start)});
    EXPECT_TRUE(load.ops[1].mayLeave);
    EXPECT_EQ(load.ops[0].liveAfter, AllFlags);
    // A logical operation with a rotated immediate sets C; without, it keeps it.
    EXPECT_EQ(planOp(0xE21004FF, 0).writes, FlagBitN | FlagBitZ | FlagBitC);  // ANDS R0, R0, #0xFF000000
    EXPECT_EQ(planOp(0xE21000FF, 0).writes, FlagBitN | FlagBitZ);             // ANDS R0, R0, #0xFF
    EXPECT_EQ(planOp(0xE1A00060, 0).reads, FlagBitC);                         // MOV R0, R0, RRX
}

TEST(BlockPlan, BlocksEndWhereTheInterpreterEndsThem) {
    // Up to and including the first instruction that may write the PC.
    BlockPlan branch = planOf({0xE2800001, 0xEA000010, 0xE2800001});
    EXPECT_EQ(branch.count(), 2u);
    EXPECT_FALSE(branch.loops) << "a branch elsewhere";
    EXPECT_EQ(planOf({0xE2800001, 0xE591F000, 0xE2800001}).count(), 2u) << "LDR PC";
    EXPECT_EQ(planOf({0xE2800001, 0xE2800001}, 64).count(), 64u) << "no end: the most a block holds";
    EXPECT_EQ(planOf({0xE2800001, 0xE2800001, 0xE2800001}, 2).count(), 2u);
    EXPECT_FALSE(planOf({0xE2800001, 0xEB000000 | ((-3) & 0xFFFFFF)}).loops) << "BL to the start";
    // The end of readable memory cuts it too.
    std::vector<uint32_t> memory(Start + 3, 0xE2800001);
    EXPECT_EQ(planBlock(memory.data(), Start, Start + 3, 64).count(), 3u);
}

}  // namespace
}  // namespace nimbrel
