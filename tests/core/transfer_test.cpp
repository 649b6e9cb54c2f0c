// LDR/STR, LDM/STM and B/BL, one instruction per row.

#include "tests/core/SingleInstruction.h"

namespace nimbrel::test {
namespace {

// Status words are these flags OR-ed with a mode; USR is 0, so a bare 0 means user mode with the
// flags clear. Status and PC share R15, which is why STRB PC in SVC stores 0x0F: the low byte of
// 0x800C plus the two mode bits.
constexpr uint32_t N = FlagN, Z = FlagZ, C = FlagC, I = FlagI;
constexpr uint32_t Data = 0x1000;
// Stores stop taking effect here, so Rom - 4 is the last writable word, while loads still work up
// to 0x3FFFFC.
constexpr uint32_t Rom = 0x380000;  // first byte of the high ROM area (default sizes)
// Past the end of memory but still a 26-bit address, so an access ends in a data abort at vector
// 0x10. From 0x04000000 on, the address itself is invalid and the vector is 0x14.
constexpr uint32_t Beyond = 0x01000000;

// GoogleTest rejects punctuation in parameter names and needs them unique, so two rows of one
// suite may not differ in punctuation alone. "LDR R0, [R1, #4]! writes back" becomes
// "LDR_R0___R1___4___writes_back".
std::string caseName(const ::testing::TestParamInfo<InstructionCase>& info) {
    std::string s;
    // The cast matters because isalnum is undefined for a negative char.
    for (const char* c = info.param.name; *c; ++c) s += std::isalnum(uint8_t(*c)) ? *c : '_';
    return s;
}

// A row reads in order: name, instruction word, status before, registers and memory before,
// registers and status after, then PC and memory after. A row that checks stored memory must
// therefore spell out the PC, even when it is just CodeAddress + 4.
class Transfer : public ::testing::TestWithParam<InstructionCase> {};
TEST_P(Transfer, Executes) { runInstructionCase(GetParam()); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(SingleData, Transfer, ::testing::Values(
    InstructionCase{"LDR from address+1 rotates by 8", 0xE5910000, 0, {{1, Data + 1}},
                    {{Data, 0x44332211}}, {{0, 0x11443322}}, 0},
    InstructionCase{"LDR from address+2 rotates by 16", 0xE5910000, 0, {{1, Data + 2}},
                    {{Data, 0x44332211}}, {{0, 0x22114433}}, 0},
    InstructionCase{"LDRB from address+1", 0xE5D10000, 0, {{1, Data + 1}},
                    {{Data, 0x44332211}}, {{0, 0x22}}, 0},
    InstructionCase{"STR to address+3 ignores the low bits", 0xE5810000, 0,
                    {{0, 0xAABBCCDD}, {1, Data + 3}}, {}, {}, 0, CodeAddress + 4, {{Data, 0xAABBCCDD}}},
    InstructionCase{"LDR PC changes only the PC field", 0xE590F000, C, {{0, Data}},
                    {{Data, 0xFC009003}}, {}, C, 0x9000},
    InstructionCase{"STR PC stores PC+12 with the status", 0xE580F000, C, {{0, Data}}, {}, {}, C,
                    CodeAddress + 4, {{Data, C | 0x800C}}},
    InstructionCase{"STRB PC stores the low byte of PC+12", 0xE5C0F000, SVC, {{0, Data}},
                    {{Data, 0xFFFFFFFF}}, {}, SVC, CodeAddress + 4, {{Data, 0xFFFFFF0F}}},
    InstructionCase{"LDR R0, [R0], #4 keeps the loaded value", 0xE4900004, 0, {{0, Data}},
                    {{Data, 0x44332211}}, {{0, 0x44332211}}, 0},
    InstructionCase{"STR R0, [R0], #4 stores the old base and adds", 0xE4800004, 0, {{0, Data}}, {},
                    {{0, Data + 4}}, 0, CodeAddress + 4, {{Data, Data}}},
    InstructionCase{"LDR R0, [R1, #4]! writes back", 0xE5B10004, 0, {{1, Data}}, {{Data + 4, 0x55}},
                    {{0, 0x55}, {1, Data + 4}}, 0},
    InstructionCase{"LDR R0, [R1, #4] leaves the base", 0xE5910004, 0, {{1, Data}}, {{Data + 4, 0x55}},
                    {{0, 0x55}, {1, Data}}, 0},
    InstructionCase{"LDR R0, [R1, -R2, LSL #2]", 0xE7110102, 0, {{1, Data + 8}, {2, 2}},
                    {{Data, 0x1234}}, {{0, 0x1234}, {1, Data + 8}}, 0},
    InstructionCase{"LDRB R0, [R1], R2, ROR #8 post-indexes", 0xE6D10462, 0, {{1, Data + 1}, {2, 0x100}},
                    {{Data, 0x44332211}}, {{0, 0x22}, {1, Data + 2}}, 0},
    InstructionCase{"LDR R0, [PC, #4] reads PC+8+4", 0xE59F0004, 0, {}, {{0x800C, 0x99}}, {{0, 0x99}}, 0},
    InstructionCase{"LDR beyond memory loads 0 and takes a data abort", 0xE5910000, C,
                    {{0, 7}, {1, Beyond}}, {}, {{0, 0}}, C | I | SVC, 0x10},
    InstructionCase{"STR into the high ROM stores nothing and aborts", 0xE5810000, 0,
                    {{0, 7}, {1, Rom}}, {}, {}, I | SVC, 0x10, {{Rom, 0}}},
    InstructionCase{"STR at 0x04000000 is an address exception", 0xE5810000, 0,
                    {{0, 7}, {1, 0x04000000}}, {}, {}, I | SVC, 0x14}
), caseName);

// The lowest register goes to the lowest address in every addressing mode: STMDB from 0x2000 puts
// R0 at 0x1FF8 and R14 at 0x1FFC. In USR the ^ form takes only the condition flags from the loaded
// word, so 0x6C009003 sets Z and C but neither F nor the mode bits. In the FIQ store of the user
// bank, memory starts as 9s so that the expected zeros prove that the stores happened.
INSTANTIATE_TEST_SUITE_P(Block, Transfer, ::testing::Values(
    InstructionCase{"STMDB R13!, {R0, R14}", 0xE92D4001, 0, {{0, 1}, {13, 0x2000}, {14, 2}}, {},
                    {{13, 0x1FF8}}, 0, CodeAddress + 4, {{0x1FF8, 1}, {0x1FFC, 2}}},
    InstructionCase{"LDMIA R13!, {R0, PC} loads only the PC field", 0xE8BD8001, C, {{13, 0x1FF8}},
                    {{0x1FF8, 7}, {0x1FFC, 0xFC009003}}, {{0, 7}, {13, 0x2000}}, C, 0x9000},
    InstructionCase{"LDMFD R13!, {R0, PC}^ in SVC restores the status and pops the SVC stack",
                    0xE8FD8001, I | SVC, {{13, 0x1FF8}}, {{0x1FF8, 7}, {0x1FFC, 0x60009000}},
                    {{0, 7}, {13, 0x2000}}, Z | C | USR, 0x9000},
    InstructionCase{"LDMFD R13!, {R0, PC}^ in USR keeps I, F and the mode", 0xE8FD8001, I | USR,
                    {{13, 0x1FF8}}, {{0x1FF8, 7}, {0x1FFC, 0x6C009003}}, {{0, 7}, {13, 0x2000}},
                    Z | C | I | USR, 0x9000},
    InstructionCase{"STMIA R0!, {R0, R1} stores the written-back base", 0xE8A00003, 0, {{0, Data}, {1, 9}},
                    {}, {{0, Data + 8}}, 0, CodeAddress + 4, {{Data, Data + 8}, {Data + 4, 9}}},
    InstructionCase{"LDMIA R0!, {R0, R1} keeps the loaded base", 0xE8B00003, 0, {{0, Data}},
                    {{Data, 0x77}, {Data + 4, 0x88}}, {{0, 0x77}, {1, 0x88}}, 0},
    InstructionCase{"STMIB R0!, {R1-R3}", 0xE9A0000E, 0, {{0, Data}, {1, 1}, {2, 2}, {3, 3}}, {},
                    {{0, Data + 12}}, 0, CodeAddress + 4, {{Data + 4, 1}, {Data + 8, 2}, {Data + 12, 3}}},
    InstructionCase{"LDMDA R0!, {R1-R3}", 0xE830000E, 0, {{0, Data + 12}},
                    {{Data + 4, 1}, {Data + 8, 2}, {Data + 12, 3}}, {{0, Data}, {1, 1}, {2, 2}, {3, 3}}, 0},
    InstructionCase{"STMDB R0, {PC} stores PC+12 with the status", 0xE9008000, N | SVC, {{0, Data + 4}},
                    {}, {{0, Data + 4}}, N | SVC, CodeAddress + 4, {{Data, N | 0x800C | SVC}}},
    InstructionCase{"LDMIA R0, {} transfers nothing", 0xE8B00000, 0, {{0, Data}}, {{Data, 5}},
                    {{0, Data}}, 0},
    InstructionCase{"STMIA R0!, {R1-R4} in USR", 0xE8A0001E, 0, {{0, Data}, {1, 1}, {2, 2}, {3, 3}, {4, 4}},
                    {}, {{0, Data + 16}}, 0, CodeAddress + 4,
                    {{Data, 1}, {Data + 4, 2}, {Data + 8, 3}, {Data + 12, 4}}},
    InstructionCase{"LDMDB R0, {R8-R11} in FIQ loads the FIQ bank", 0xE9100F00, FIQ, {{0, Data + 16}},
                    {{Data, 5}, {Data + 4, 6}, {Data + 8, 7}, {Data + 12, 8}},
                    {{8, 5}, {9, 6}, {10, 7}, {11, 8}}, FIQ},
    InstructionCase{"STMIA R0, {R10-R14}^ in FIQ stores the user bank", 0xE8C07C00, FIQ,
                    {{0, Data}, {10, 1}, {11, 2}, {12, 3}, {13, 4}, {14, 5}},
                    {{Data, 9}, {Data + 4, 9}, {Data + 8, 9}, {Data + 12, 9}, {Data + 16, 9}}, {}, FIQ,
                    CodeAddress + 4, {{Data, 0}, {Data + 4, 0}, {Data + 8, 0}, {Data + 12, 0}, {Data + 16, 0}}},
    InstructionCase{"STMIA across the end of writable memory stores what fits and aborts", 0xE8800006, 0,
                    {{0, Rom - 4}, {1, 0x11}, {2, 0x22}}, {}, {}, I | SVC, 0x10,
                    {{Rom - 4, 0x11}, {Rom, 0}}},
    InstructionCase{"LDMIA beyond memory loads 0 and aborts after the transfer", 0xE8900006, 0,
                    {{0, 0x3FFFFC}, {1, 9}, {2, 9}}, {{0x3FFFFC, 0x31}}, {{1, 0x31}, {2, 0}}, I | SVC, 0x10}
), caseName);

// The target is the instruction's address plus 8 plus four times the signed offset, so -2 cancels
// the 8 and offset 0 lands on CodeAddress + 8. The link value is the next instruction's address
// with the status and mode bits kept in it.
INSTANTIATE_TEST_SUITE_P(Branch, Transfer, ::testing::Values(
    InstructionCase{"BL in SVC links with the status and mode", 0xEB000000, Z | SVC, {},
                    {}, {{14, Z | 0x8004 | SVC}}, Z | SVC, CodeAddress + 8},
    InstructionCase{"B with offset -2 branches to itself", 0xEAFFFFFE, 0, {}, {}, {}, 0, CodeAddress},
    InstructionCase{"B wraps within the 26-bit PC field", 0xEA7FFFFF, 0, {}, {}, {}, 0,
                    (CodeAddress + 8 + 0x7FFFFF * 4) & PcMask}
), caseName);
// clang-format on

// The user bank through the S bit, from privileged modes.
TEST(BlockTransfer, SBitStoresAndLoadsTheUserBank) {
    TestMachine t;
    Processor& p = t.cpu();
    p.userBank[13] = 0x1111;
    p.userBank[14] = 0x2222;
    // SVC has its own R13, here given a different value so that a store from the wrong bank would
    // show up at Data.
    p.svcBank[0] = 0x3333;
    t.loadWords(CodeAddress, {0xE8C06000});  // STMIA R0, {R13, R14}^
    t.startAt(CodeAddress, SVC);
    // R0 is not banked in SVC, so the base is set through userBank.
    p.userBank[0] = Data;
    t.step();
    EXPECT_EQ(t.word(Data), 0x1111u);
    EXPECT_EQ(t.word(Data + 4), 0x2222u);

    // The store had no write-back, so R0 still points at Data and serves as the base of this load.
    t.loadWords(CodeAddress, {0xE8D02000});  // LDMIA R0, {R13}^
    t.loadWords(Data, {0xABCD});
    // This is the R13 that IRQ mode itself sees; it must survive, since the S bit sends the load
    // to the user bank instead.
    p.irqBank[0] = 0x4444;
    t.startAt(CodeAddress, IRQ);
    t.step();
    EXPECT_EQ(p.userBank[13], 0xABCDu);
    EXPECT_EQ(p.irqBank[0], 0x4444u);
}

// The usual handler return must pop the handler's own stack and leave the
// interrupted program's R13 alone, although the load switches to USR mode.
TEST(BlockTransfer, HandlerReturnWritesBackTheStartingModesBase) {
    TestMachine t;
    Processor& p = t.cpu();
    p.userBank[13] = 0x7000;
    p.svcBank[0] = 0x1FF8;
    // The second word goes to R15. Its mode bits are 0, so loading it switches to USR in the
    // middle of the instruction.
    t.loadWords(0x1FF8, {7, 0x00009000});
    t.loadWords(CodeAddress, {0xE8FD8001});  // LDMFD R13!, {R0, PC}^
    t.startAt(CodeAddress, SVC);
    t.step();
    EXPECT_EQ(p.mode(), USR);
    EXPECT_EQ(p.userBank[13], 0x7000u);
    // Two words were popped, so 0x1FF8 + 8 = 0x2000 must land in the SVC bank, chosen by the mode
    // at the start.
    EXPECT_EQ(p.svcBank[0], 0x2000u);
}

}  // namespace
}  // namespace nimbrel::test
