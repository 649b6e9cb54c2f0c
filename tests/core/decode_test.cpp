// The decode: sample words of every class, including the classes that share
// bits, are classified right; every decode index reaches handlers of its own
// class; R15 and block ends are recognised. That the key ranges cover every
// key once is checked when the class table is built.

#include <gtest/gtest.h>

#include <map>

#include "core/InstructionFacts.h"
#include "core/Instructions.h"

namespace nimbrel {
namespace {

using C = InstructionClass;

struct DecodeRow {
    uint32_t word;
    C expected;
};

TEST(Decode, SampleWordsReachTheirClass) {
    const DecodeRow rows[] = {
        {0xE0821003, C::DataProcessingImmediateShift},  // ADD R1, R2, R3
        {0xE1A00060, C::DataProcessingImmediateShift},  // MOV R0, R0, RRX
        {0xE1000001, C::DataProcessingImmediateShift},  // TST without S (key 4)
        {0xE0821313, C::DataProcessingRegisterShift},   // ADD R1, R2, R3, LSL R3
        {0xE1B01356, C::DataProcessingRegisterShift},   // MOVS R1, R6, ASR R3
        {0xE0010392, C::Multiply},                      // MUL R1, R2, R3
        {0xE0F10392, C::Multiply},                      // bits 23..22 set: still multiply
        {0xE1000090, C::Undefined},                     // key 7: multiply's neighbour
        {0xE10F0090, C::Undefined},
        {0xE3A00C01, C::DataProcessingImmediate},  // MOV R0, #256
        {0xE33FF000, C::DataProcessingImmediate},  // TEQP PC, #0
        {0xE5910004, C::SingleTransferImmediate},  // LDR R0, [R1, #4]
        {0xE4C12004, C::SingleTransferImmediate},  // STRB R2, [R1], #4
        {0xE7910002, C::SingleTransferRegister},   // LDR R0, [R1, R2]
        {0xE6D10462, C::SingleTransferRegister},   // LDRB R0, [R1], R2, ROR #8
        {0xE6000010, C::Undefined},                // key 25
        {0xE6000090, C::Undefined},                // key 27
        {0xE7000010, C::Extended},                 // key 29
        {0xE7000090, C::Undefined},                // key 31: extended's neighbour
        {0xE8BD8000, C::BlockTransfer},            // LDMFD R13!, {PC}
        {0xE92D4001, C::BlockTransfer},            // STMFD R13!, {R0, R14}
        {0xEAFFFFFE, C::Branch},                   // B .
        {0xEB000000, C::Branch},                   // BL
        {0xEC000000, C::Undefined},                // coprocessor transfer
        {0xEE000010, C::Undefined},                // coprocessor register transfer
        {0xEE000000, C::Undefined},                // coprocessor data operation
        {0xEF000000, C::SoftwareInterrupt},        // SWI 0
        {0xFFFFFFFF, C::SoftwareInterrupt},
    };
    for (const DecodeRow& r : rows) EXPECT_EQ(instructionClass(r.word), r.expected) << std::hex << r.word;
}

// Every decode index has both handler variants, and no handler serves two
// classes: a class's indices can only reach code written for that class.
TEST(Decode, EveryIndexHasHandlersOfItsOwnClass) {
    std::map<InstructionHandler, C> classOf;
    for (uint32_t i = 0; i < 4096 * 2; ++i) {
        C c = instructionClass(fields::wordOfIndex(i % 4096));
        const HandlerVariants& v = (i < 4096 ? decodeTable : zeroShiftDecodeTable)[i % 4096];
        for (InstructionHandler h : {v.pcFree, v.namingPc}) {
            ASSERT_NE(h, nullptr) << i;
            auto [it, added] = classOf.emplace(h, c);
            EXPECT_EQ(it->second, c) << "index " << i << " shares a handler with another class";
        }
    }
}

// Shifts by an immediate 0 have handlers of their own (the amount's special
// cases), other shift amounts and other classes share the general ones.
TEST(Decode, ZeroShiftHandlers) {
    struct Row {
        uint32_t word;
        bool ownHandler;
    };
    const Row rows[] = {
        {0xE0821003, true},   // ADD R1, R2, R3
        {0xE0821083, false},  // ADD R1, R2, R3, LSL #1
        {0xE0821103, false},  // ADD R1, R2, R3, LSL #2: bit 7 clear, amount not 0
        {0xE1A00060, true},   // MOV R0, R0, RRX
        {0xE1A00020, true},   // MOV R0, R0, LSR #32
        {0xE1A00040, true},   // MOV R0, R0, ASR #32
        {0xE7910002, true},   // LDR R0, [R1, R2]
        {0xE7910102, false},  // LDR R0, [R1, R2, LSL #2]
        {0xE0821313, false},  // ADD R1, R2, R3, LSL R3
        {0xE3A00000, false},  // MOV R0, #0
        {0xE5910000, false},  // LDR R0, [R1]
    };
    for (const Row& r : rows) {
        const HandlerVariants& general = decodeTable[fields::decodeIndex(r.word)];
        const HandlerVariants& zero = zeroShiftDecodeTable[fields::decodeIndex(r.word)];
        EXPECT_EQ(handlerFor(r.word), (r.ownHandler ? zero : general).pcFree) << std::hex << r.word;
        if (r.ownHandler) {
            EXPECT_NE(zero.pcFree, general.pcFree) << std::hex << r.word;
        }
    }
}

// The fields an op carries, as each class reads them.
TEST(Decode, OpFields) {
    struct Row {
        uint32_t word;
        uint32_t pc;
        uint32_t operand;
        uint8_t rd, rn, rm, rs;
    };
    const Row rows[] = {
        {0xE3A004FF, 8, 0xFF000000, 0, 0, 15, 4},      // MOV R0, #0xFF000000: rotated
        {0xE2821102, 8, 0x80000000, 1, 2, 2, 1},       // ADD R1, R2, #0x80000000
        {0xE5910FFF, 8, 0xFFF, 0, 1, 15, 15},          // LDR R0, [R1, #0xFFF]
        {0xE1A00F83, 8, 31, 0, 0, 3, 15},              // MOV R0, R3, LSL #31: the amount
        {0xE7910102, 8, 2, 0, 1, 2, 1},                // LDR R0, [R1, R2, LSL #2]
        {0xE0214392, 8, 0, 1, 4, 2, 3},                // MLA R1, R2, R3, R4
        {0xEAFFFFFE, 0x8008, 0x8000, 15, 15, 14, 15},  // B . : the target
        {0xEB000010, 0x8008, 0x8048, 0, 0, 0, 0},      // BL forwards
        {0xEAFFFFFD, 8, 0x03FFFFFC, 15, 15, 13, 15},   // B from 0 back below 0 wraps in the PC field
    };
    for (const Row& r : rows) {
        DecodedOp op = decodeOp(r.word, r.pc);
        EXPECT_EQ(op.operand, r.operand) << std::hex << r.word;
        if (instructionClass(r.word) == C::Branch) continue;
        EXPECT_EQ(op.rd, r.rd) << std::hex << r.word;
        EXPECT_EQ(op.rn, r.rn) << std::hex << r.word;
        EXPECT_EQ(op.rm, r.rm) << std::hex << r.word;
        EXPECT_EQ(op.rs, r.rs) << std::hex << r.word;
    }
}

// The decode picks the variant that keeps R15 up to date exactly for the
// words that name R15, and ends blocks where the PC or the state may change.
TEST(Decode, PcVariantAndBlockEnds) {
    struct Row {
        uint32_t word;
        bool namesPc;
        bool endsBlock;
    };
    const Row rows[] = {
        {0xE0821003, false, false},  // ADD R1, R2, R3
        {0xE08F1003, true, false},   // ADD R1, PC, R3
        {0xE082100F, true, false},   // ADD R1, R2, PC
        {0xE1A0F00E, true, true},    // MOV PC, R14
        {0xE0821F13, true, false},   // ADD R1, R2, R3, LSL PC
        {0xE28110FF, false, false},  // ADD R1, R1, #255 (the immediate's low nibble is not Rm)
        {0xE33FF000, true, true},    // TEQP PC, #0
        {0xE0010392, false, false},  // MUL R1, R2, R3
        {0xE001039F, true, false},   // MUL R1, PC, R3
        {0xE5910004, false, false},  // LDR R0, [R1, #4]
        {0xE591F004, true, true},    // LDR PC, [R1, #4]
        {0xE59F0004, true, false},   // LDR R0, [PC, #4]
        {0xE5810004, false, false},  // STR R0, [R1, #4]
        {0xE7910002, false, false},  // LDR R0, [R1, R2]
        {0xE791000F, true, false},   // LDR R0, [R1, PC]
        {0xE8BD8000, true, true},    // LDMFD R13!, {PC}
        {0xE8BD0001, false, false},  // LDMFD R13!, {R0}
        {0xE92D8000, true, false},   // STMFD R13!, {PC}
        {0xEAFFFFFE, true, true},    // B .
        {0x1AFFFFFE, true, true},    // BNE .
        {0xEF000000, true, true},    // SWI 0
        {0xE7000010, true, true},    // extended
        {0xEC000000, true, true},    // undefined
    };
    for (const Row& r : rows) {
        bool zeroShift = (instructionClass(r.word) == C::DataProcessingImmediateShift ||
                          instructionClass(r.word) == C::SingleTransferRegister) &&
                         fields::shiftAmount(r.word) == 0;
        const HandlerVariants& v = (zeroShift ? zeroShiftDecodeTable : decodeTable)[fields::decodeIndex(r.word)];
        if (v.pcFree != v.namingPc)
            EXPECT_EQ(handlerFor(r.word), r.namesPc ? v.namingPc : v.pcFree) << std::hex << r.word;
        else
            EXPECT_TRUE(r.namesPc) << std::hex << r.word;
        EXPECT_EQ(endsBlock(r.word), r.endsBlock) << std::hex << r.word;
    }
}

}  // namespace
}  // namespace nimbrel
