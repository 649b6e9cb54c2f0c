// The facts beside the decode table: sample words of each class have the
// registers, flags, block end and memory access they should, and random
// words run on the interpreter change no register the facts do not say
// they write, and move the PC elsewhere only where the facts end the block.
// That the table agrees with the decode table's classes and handler
// variants is checked when it is built (Instructions.cpp).

#include <gtest/gtest.h>

#include <random>

#include "core/InstructionFacts.h"
#include "tests/support/TestMachine.h"

namespace nimbrel {
namespace {

struct FactsRow {
    uint32_t word;
    uint32_t reads, writes;
    uint8_t flagsRead, flagsWritten;
    bool endsBlock;
    MemoryAccess access;
    const char* text;
};

constexpr uint8_t NZ = FlagBitN | FlagBitZ, NZC = FlagBitN | FlagBitZ | FlagBitC;
using M = MemoryAccess;

TEST(InstructionFacts, SampleWordsOfEveryClass) {
    const FactsRow rows[] = {
        {0xE0821003, 0x000C, 0x0002, 0, 0, false, M::None, "ADD R1, R2, R3"},
        {0xE0B21003, 0x000C, 0x0002, FlagBitC, AllFlags, false, M::None, "ADCS R1, R2, R3"},
        {0xE1B01003, 0x0008, 0x0002, 0, NZ, false, M::None, "MOVS R1, R3: LSL #0 keeps C"},
        {0xE1B01063, 0x0008, 0x0002, FlagBitC, NZC, false, M::None, "MOVS R1, R3, RRX"},
        {0xE21004FF, 0x0001, 0x0001, 0, NZC, false, M::None, "ANDS R0, R0, #0xFF000000"},
        {0xE21000FF, 0x0001, 0x0001, 0, NZ, false, M::None, "ANDS R0, R0, #0xFF"},
        {0xE1500001, 0x0003, 0x0000, 0, AllFlags, false, M::None, "CMP R0, R1"},
        {0xE33FF000, 0x8000, 0x8000, 0, NZ, true, M::None, "TEQP PC, #0: R15's status bits"},
        {0xE0821313, 0x000C, 0x0002, 0, 0, false, M::None, "ADD R1, R2, R3, LSL R3"},
        {0xE1A0F00E, 0x4000, 0x8000, 0, 0, true, M::None, "MOV PC, R14"},
        {0xE0234291, 0x0016, 0x0008, 0, 0, false, M::None, "MLA R3, R1, R2, R4"},
        {0xE01F0291, 0x0006, 0x0000, 0, NZC, false, M::None, "MULS PC, R1, R2: R15 is left as it is"},
        {0xE5910004, 0x0002, 0x0001, 0, 0, false, M::Load, "LDR R0, [R1, #4]"},
        {0xE4C12004, 0x0006, 0x0002, 0, 0, false, M::Store, "STRB R2, [R1], #4"},
        {0xE6910062, 0x0006, 0x0003, FlagBitC, 0, false, M::Load, "LDR R0, [R1], R2, RRX"},
        {0xE591F000, 0x0002, 0x8000, 0, 0, true, M::Load, "LDR PC, [R1]"},
        {0xE5BF0004, 0x8000, 0x8001, 0, 0, true, M::Load, "LDR R0, [PC, #4]!"},
        {0xE59F0004, 0x8000, 0x0001, 0, 0, false, M::Load, "LDR R0, [PC, #4]"},
        {0xE8BD000F, 0x2000, 0x200F, 0, 0, false, M::LoadMultiple, "LDMIA R13!, {R0-R3}"},
        {0xE92D4003, 0x6003, 0x2000, 0, 0, false, M::StoreMultiple, "STMDB R13!, {R0, R1, R14}"},
        {0xE8BD8001, 0x2000, 0xA001, 0, 0, true, M::LoadMultiple, "LDMIA R13!, {R0, PC}"},
        {0xE8AF0001, 0x8001, 0x0000, 0, 0, false, M::StoreMultiple, "STMIA PC!, {R0}: no write-back to R15"},
        {0xEA000000, 0x0000, 0x0000, 0, 0, true, M::None, "B"},
        {0xEB000000, 0x0000, 0x4000, AllFlags, 0, true, M::None, "BL: R14 gets the flags"},
        {0xEF000011, 0x0000, 0x0000, 0, 0, true, M::None, "SWI"},
        {0xE6000010, 0x0000, 0x0000, 0, 0, true, M::None, "undefined"},
    };
    for (const FactsRow& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(registersRead(r.word), r.reads);
        EXPECT_EQ(registersWritten(r.word), r.writes);
        EXPECT_EQ(flagsRead(r.word), r.flagsRead);
        EXPECT_EQ(flagsWritten(r.word), r.flagsWritten);
        EXPECT_EQ(endsBlock(r.word), r.endsBlock);
        EXPECT_EQ(factsOf(r.word).access, r.access);
    }
}

TEST(InstructionFacts, TransferAddressesInEveryDirection) {
    // Pre- and post-indexed, up and down.
    EXPECT_EQ(transferAddress(0x1000, 8, true, true), 0x1008u);
    EXPECT_EQ(transferAddress(0x1000, 8, true, false), 0xFF8u);
    EXPECT_EQ(transferAddress(0x1000, 8, false, false), 0x1000u);
    EXPECT_EQ(offsetBase(0x1000, 8, false), 0xFF8u);
    // Three registers from base word 100: IA, IB, DA, DB.
    EXPECT_EQ(firstTransferWord(100, 3, false, true), 100u);
    EXPECT_EQ(firstTransferWord(100, 3, true, true), 101u);
    EXPECT_EQ(firstTransferWord(100, 3, false, false), 98u);
    EXPECT_EQ(firstTransferWord(100, 3, true, false), 97u);
}

// A random word of the classes that change only registers and memory, with
// condition AL.
uint32_t randomWord(std::mt19937& random) {
    for (;;) {
        uint32_t w = 0xE0000000 | (random() & 0x0FFFFFFF);
        switch (factsOf(w).instructionClass) {
        case InstructionClass::DataProcessingImmediate:
        case InstructionClass::DataProcessingImmediateShift:
        case InstructionClass::DataProcessingRegisterShift:
        case InstructionClass::Multiply:
        case InstructionClass::SingleTransferImmediate:
        case InstructionClass::SingleTransferRegister:
        case InstructionClass::BlockTransfer: return w;
        default: break;
        }
    }
}

TEST(InstructionFacts, HandlersWriteOnlyWhatTheFactsSay) {
    constexpr uint32_t Code = 0x8000;
    test::TestMachine t;
    std::mt19937 random(20270103);
    int checked = 0;
    for (int k = 0; k < 4000; ++k) {
        uint32_t w = randomWord(random);
        t.loadWords(Code, {w});
        t.startAt(Code, USR, 0);
        Processor& p = t.cpu();
        uint32_t before[15];
        for (uint32_t n = 0; n < 15; ++n) p.reg(n) = before[n] = 0x10000 + (random() & 0xFFFC);
        t.step();
        // An access out of memory or an address exception enters SVC mode.
        if ((p.r15 & ModeMask) != USR) continue;
        ++checked;
        uint32_t changed = 0;
        for (uint32_t n = 0; n < 15; ++n)
            if (p.reg(n) != before[n]) changed |= 1u << n;
        EXPECT_EQ(changed & ~registersWritten(w), 0u) << std::hex << w;
        if (t.nextAddress() != Code + 4) {
            EXPECT_TRUE(endsBlock(w)) << std::hex << w;
        }
    }
    EXPECT_GT(checked, 2000);
}

}  // namespace
}  // namespace nimbrel
