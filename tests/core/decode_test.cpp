// The decode: sample words of every class, including the classes that share
// bits, reach the handler of their class.

#include <gtest/gtest.h>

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
        {0xE3A00C01, C::DataProcessingImmediate},       // MOV R0, #256
        {0xE33FF000, C::DataProcessingImmediate},       // TEQP PC, #0
        {0xE5910004, C::SingleTransferImmediate},       // LDR R0, [R1, #4]
        {0xE4C12004, C::SingleTransferImmediate},       // STRB R2, [R1], #4
        {0xE7910002, C::SingleTransferRegister},        // LDR R0, [R1, R2]
        {0xE6D10462, C::SingleTransferRegister},        // LDRB R0, [R1], R2, ROR #8
        {0xE6000010, C::Undefined},                     // key 25
        {0xE6000090, C::Undefined},                     // key 27
        {0xE7000010, C::Extended},                      // key 29
        {0xE7000090, C::Undefined},                     // key 31: extended's neighbour
        {0xE8BD8000, C::BlockTransfer},                 // LDMFD R13!, {PC}
        {0xE92D4001, C::BlockTransfer},                 // STMFD R13!, {R0, R14}
        {0xEAFFFFFE, C::Branch},                        // B .
        {0xEB000000, C::Branch},                        // BL
        {0xEC000000, C::Undefined},                     // coprocessor transfer
        {0xEE000010, C::Undefined},                     // coprocessor register transfer
        {0xEE000000, C::Undefined},                     // coprocessor data operation
        {0xEF000000, C::SoftwareInterrupt},             // SWI 0
        {0xFFFFFFFF, C::SoftwareInterrupt},
    };
    for (const DecodeRow& r : rows) {
        uint32_t key = fields::decodeKey(r.word);
        EXPECT_EQ(instructionClasses[key], r.expected) << std::hex << r.word;
        EXPECT_EQ(decodeTable[key], handlerFor(r.expected)) << std::hex << r.word;
    }
}

// Every key has exactly one handler, and the table is the classification's.
TEST(Decode, EveryKeyHasTheHandlerOfItsClass) {
    int counts[11] = {};
    for (unsigned key = 0; key < 64; ++key) {
        ASSERT_NE(decodeTable[key], nullptr) << key;
        EXPECT_EQ(decodeTable[key], handlerFor(instructionClasses[key])) << key;
        ++counts[int(instructionClasses[key])];
    }
    EXPECT_EQ(counts[int(C::DataProcessingImmediateShift)], 4);
    EXPECT_EQ(counts[int(C::DataProcessingRegisterShift)], 2);
    EXPECT_EQ(counts[int(C::Multiply)], 1);
    EXPECT_EQ(counts[int(C::DataProcessingImmediate)], 8);
    EXPECT_EQ(counts[int(C::SingleTransferImmediate)], 8);
    EXPECT_EQ(counts[int(C::SingleTransferRegister)], 4);
    EXPECT_EQ(counts[int(C::Extended)], 1);
    EXPECT_EQ(counts[int(C::BlockTransfer)], 8);
    EXPECT_EQ(counts[int(C::Branch)], 8);
    EXPECT_EQ(counts[int(C::SoftwareInterrupt)], 4);
    EXPECT_EQ(counts[int(C::Undefined)], 16);
}

} // namespace
} // namespace nimbrel
