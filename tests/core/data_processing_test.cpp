// Data processing and multiply: flags, operand forms, R15 as operand and as
// destination, one instruction per row.

#include "tests/core/SingleInstruction.h"

namespace nimbrel::test {
namespace {

constexpr uint32_t N = FlagN, Z = FlagZ, C = FlagC, V = FlagV, I = FlagI, F = FlagF;

// Needs no set-up, since a fresh machine is built for each row and rows cannot affect one another.
// A row lists name, word, status before, registers before, memory before, registers after, status
// after and, where the instruction jumps, the next address; left out, that is 0x8004. Code sits at
// 0x8000, so R15 as an operand reads 0x8008, or 0x800C when a register gives the shift amount.
class DataProcessing : public ::testing::TestWithParam<InstructionCase> {};
// Only registers listed in the after column are compared, so a row that must prove a register
// unchanged has to list it, as the MUL with destination PC does for R1 and R2. C after a
// subtraction means no borrow: 5 - 5 with C clear on entry takes one more, giving 0xFFFFFFFF with
// N set and C clear, while with C set it gives 0 with Z and C. CMPP of 5 and 5 instead loads the
// result 0 as the status, so even Z ends clear.
TEST_P(DataProcessing, Executes) { runInstructionCase(GetParam()); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, DataProcessing, ::testing::Values(
    // R15 as destination
    InstructionCase{"MOV PC, R14 copies only the PC field", 0xE1A0F00E, N | C | SVC,
                    {{14, 0xFC00A003}}, {}, {}, N | C | SVC, 0xA000},
    InstructionCase{"MOVS PC, R14 in SVC restores the saved status", 0xE1B0F00E, I | SVC,
                    {{14, 0x60009004}}, {}, {}, Z | C | USR, 0x9004},
    InstructionCase{"MOVS PC, R14 in USR restores only NZCV and the PC", 0xE1B0F00E, USR,
                    {{14, 0xFC009007}}, {}, {}, N | Z | C | V | USR, 0x9004},
    InstructionCase{"MOVS PC, #imm in USR keeps I, F and the mode", 0xE3B0F10F, I | USR,
                    {}, {}, {}, N | Z | I | USR, 0},
    InstructionCase{"MOVS PC, #imm in SVC takes mode and flags", 0xE3B0F10F, SVC,
                    {}, {}, {}, N | Z | SVC, 0},
    // Test operations with P (destination 15)
    InstructionCase{"TEQP PC, #0 in SVC clears every status bit", 0xE33FF000, N | Z | C | V | I | F | SVC,
                    {}, {}, {}, USR},
    InstructionCase{"TEQP PC, #0 in USR clears only NZCV", 0xE33FF000, N | Z | C | V | I | F | USR,
                    {}, {}, {}, I | F | USR},
    InstructionCase{"CMPP R0, R1 takes status from the result, not the flags", 0xE150F001, I | SVC,
                    {{0, 5}, {1, 5}}, {}, {}, USR},
    InstructionCase{"TST without S changes nothing", 0xE1000001, 0, {{0, 0}, {1, 0}}, {}, {}, 0},
    // Shifter carry
    InstructionCase{"MOVS R0, #1 leaves C set", 0xE3B00001, C, {}, {}, {{0, 1}}, C},
    InstructionCase{"MOVS R0, #0x80000000 takes C from bit 31", 0xE3B00102, 0, {}, {}, {{0, 0x80000000}}, N | C},
    InstructionCase{"BICS #0xFF without rotation keeps C", 0xE3D100FF, C, {{1, 0x1FF}}, {}, {{0, 0x100}}, C},
    InstructionCase{"MOVS R0, R1, LSR #32", 0xE1B00021, 0, {{1, 0x80000001}}, {}, {{0, 0}}, Z | C},
    InstructionCase{"MOVS R0, R1, ASR #32 of a positive number", 0xE1B00041, C, {{1, 0x40000000}}, {}, {{0, 0}}, Z},
    InstructionCase{"MOVS R0, R1, ASR #32 of a negative number", 0xE1B00041, 0, {{1, 0x80000000}}, {}, {{0, 0xFFFFFFFF}}, N | C},
    InstructionCase{"MOVS R0, R1, RRX", 0xE1B00061, C, {{1, 1}}, {}, {{0, 0x80000000}}, N | C},
    InstructionCase{"EORS R0, R1, R2, LSL #1 carries bit 31 out", 0xE0310082, 0, {{1, 0}, {2, 0x80000001}}, {}, {{0, 2}}, C},
    InstructionCase{"ORRS R0, R1, R2, ASR #3", 0xE19101C2, 0, {{1, 0}, {2, 0x80000004}}, {}, {{0, 0xF0000000}}, N | C},
    InstructionCase{"MOVS R0, R1, LSL R2 by 32", 0xE1B00211, 0, {{1, 3}, {2, 32}}, {}, {{0, 0}}, Z | C},
    InstructionCase{"MOVS R0, R1, LSL R2 by 33", 0xE1B00211, C, {{1, 3}, {2, 33}}, {}, {{0, 0}}, Z},
    InstructionCase{"MOVS R0, R1, LSL R2 by 256 uses the bottom byte", 0xE1B00211, C, {{1, 0x80000000}, {2, 256}}, {}, {{0, 0x80000000}}, N | C},
    InstructionCase{"MOVS R0, R1, ROR R2 by 32", 0xE1B00271, 0, {{1, 0x80000001}, {2, 32}}, {}, {{0, 0x80000001}}, N | C},
    InstructionCase{"MOVS R0, R1, ROR R2 by 36 acts as 4", 0xE1B00271, 0, {{1, 0x0000001F}, {2, 36}}, {}, {{0, 0xF0000001}}, N | C},
    InstructionCase{"MVNS R0, R1", 0xE1F00001, 0, {{1, 0xFFFFFFFF}}, {}, {{0, 0}}, Z},
    // Arithmetic flags
    InstructionCase{"ADCS with 0xFFFFFFFF and carry in", 0xE0B10002, C, {{1, 0x1234}, {2, 0xFFFFFFFF}}, {}, {{0, 0x1234}}, C},
    InstructionCase{"ADCS signed overflow", 0xE0B10002, C, {{1, 0}, {2, 0x7FFFFFFF}}, {}, {{0, 0x80000000}}, N | V},
    InstructionCase{"ADDS signed overflow", 0xE0910002, 0, {{1, 0x7FFFFFFF}, {2, 1}}, {}, {{0, 0x80000000}}, N | V},
    InstructionCase{"ADDS unsigned carry", 0xE0910002, 0, {{1, 0xFFFFFFFF}, {2, 1}}, {}, {{0, 0}}, Z | C},
    InstructionCase{"SUBS R0, R0, R0", 0xE0500000, N | V, {{0, 7}}, {}, {{0, 0}}, Z | C},
    InstructionCase{"SUBS signed overflow", 0xE0510002, 0, {{1, 0x80000000}, {2, 1}}, {}, {{0, 0x7FFFFFFF}}, C | V},
    InstructionCase{"CMP R0, #1 with R0 = 0 borrows", 0xE3500001, C, {{0, 0}}, {}, {{0, 0}}, N},
    InstructionCase{"CMN sets C on unsigned overflow", 0xE1700001, 0, {{0, 0xFFFFFFFF}, {1, 1}}, {}, {}, Z | C},
    InstructionCase{"TEQ sets N from the exclusive or", 0xE1300001, 0, {{0, 0x80000000}, {1, 0}}, {}, {}, N},
    InstructionCase{"RSBS borrows when Rn is larger", 0xE0710002, 0, {{1, 2}, {2, 1}}, {}, {{0, 0xFFFFFFFF}}, N},
    InstructionCase{"SBCS borrows when C is clear", 0xE0D10002, 0, {{1, 5}, {2, 5}}, {}, {{0, 0xFFFFFFFF}}, N},
    InstructionCase{"SBCS with C set", 0xE0D10002, C, {{1, 5}, {2, 5}}, {}, {{0, 0}}, Z | C},
    InstructionCase{"SBCS overflow with borrow", 0xE0D10002, 0, {{1, 0x80000000}, {2, 0}}, {}, {{0, 0x7FFFFFFF}}, C | V},
    InstructionCase{"RSCS with C clear", 0xE0F10002, 0, {{1, 1}, {2, 0}}, {}, {{0, 0xFFFFFFFE}}, N},
    InstructionCase{"RSCS with C set and no borrow", 0xE0F10002, C, {{1, 1}, {2, 1}}, {}, {{0, 0}}, Z | C},
    // R15 as an operand
    InstructionCase{"MOV R0, PC reads PC+8 with the status", 0xE1A0000F, C, {}, {}, {{0, C | 0x8008}}, C},
    InstructionCase{"ADD R0, PC, #0 reads PC+8 without the status", 0xE28F0000, C, {}, {}, {{0, 0x8008}}, C},
    InstructionCase{"ADD R0, R1, PC reads Rm as PC+8 with the status", 0xE081000F, C, {{1, 1}}, {}, {{0, C | 0x8009}}, C},
    InstructionCase{"MOV R0, PC, LSL R1 reads PC+12 with the status", 0xE1A0011F, C, {{1, 0}}, {}, {{0, C | 0x800C}}, C},
    InstructionCase{"ADD R0, PC, R1, LSL R2 reads Rn as PC+12", 0xE08F0211, C, {{1, 0}, {2, 0}}, {}, {{0, 0x800C}}, C},
    // Multiply
    InstructionCase{"MUL PC, R1, R2 changes nothing", 0xE00F0291, C, {{1, 3}, {2, 4}}, {}, {{1, 3}, {2, 4}}, C},
    InstructionCase{"MULS with a zero product sets Z, clears N and C, keeps V", 0xE0100291, N | C | V,
                    {{1, 0}, {2, 5}}, {}, {{0, 0}}, Z | V},
    InstructionCase{"MULS keeps the low 32 bits and sets N", 0xE0100291, 0,
                    {{1, 0x10001}, {2, 0xFFFF}}, {}, {{0, 0xFFFFFFFF}}, N},
    InstructionCase{"MLA R3, R1, R2, R4 adds R4", 0xE0234291, 0, {{1, 3}, {2, 4}, {4, 5}}, {}, {{3, 17}}, 0}
), [](const auto& info) {
    // GoogleTest accepts only letters, digits and underscores in a parameter's name, so the
    // readable row name is rewritten: "MOVS R0, R1, RRX" becomes MOVS_R0__R1__RRX.
    std::string s;
    // The cast keeps the argument in the range std::isalnum is defined for, since a plain char may
    // be negative.
    for (const char* c = info.param.name; *c; ++c) s += std::isalnum(uint8_t(*c)) ? *c : '_';
    // Names must stay unique within the suite after the rewriting, so two rows may not differ in
    // punctuation alone; "R0, #1" and "R0, =1" would collide.
    return s;
});
// clang-format on

}  // namespace
}  // namespace nimbrel::test
