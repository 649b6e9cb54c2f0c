#include "diagnostics/Disassembler.h"

#include <array>
#include <cstdio>

#include "core/InstructionFields.h"
#include "core/Instructions.h"

namespace nimbrel {

using namespace fields;

namespace {

constexpr std::array<const char*, 16> conditionSuffixes = {
    "EQ", "NE", "CS", "CC", "MI", "PL", "VS", "VC",
    "HI", "LS", "GE", "LT", "GT", "LE", "",   "NV",
};

constexpr std::array<const char*, 16> mnemonics = {
    "AND", "EOR", "SUB", "RSB", "ADD", "ADC", "SBC", "RSC",
    "TST", "TEQ", "CMP", "CMN", "ORR", "MOV", "BIC", "MVN",
};

constexpr std::array<const char*, 4> shiftNames = {"LSL", "LSR", "ASR", "ROR"};

// The key ranges the core refuses, each with the text that names it.
struct UndefinedRange {
    uint8_t first, last;
    const char* text;
};
constexpr std::array<UndefinedRange, 7> undefinedRanges = {{
    {7, 7, "Undefined instruction (7)"},
    {25, 25, "Undefined instruction (25)"},
    {27, 27, "Undefined instruction (27)"},
    {31, 31, "Undefined instruction (31)"},
    {48, 55, "Undefined instruction (48 to 55)"},
    {56, 57, "Undefined instruction (56 or 57)"},
    {58, 59, "Undefined instruction (58 or 59)"},
}};

struct SwiName {
    uint32_t number;
    const char* format;
};
// The OS calls the dispatcher answers (with OS_WriteI, 256..511, apart).
constexpr std::array<SwiName, 21> swiNames = {{
    {0, "SWI OS_WriteC (%u) *"},
    {1, "SWI OS_WriteS (%u) *"},
    {2, "SWI OS_Write0 (%u) *"},
    {3, "SWI OS_NewLine (%u) *"},
    {4, "SWI OS_ReadC (%u) *"},
    {5, "SWI OS_CLI (%u) *"},
    {6, "SWI OS_Byte (%u) *"},
    {7, "SWI OS_Word (%u) *"},
    {8, "SWI OS_File (%u) *"},
    {14, "SWI OS_ReadLine (%u) *"},
    {16, "SWI OS_GetEnv (%u) *"},
    {17, "SWI OS_Exit (%u) *"},
    {22, "SWI OS_EnterOS (%u)"},
    {28, "SWI OS_Mouse (%u) *"},
    {43, "SWI OS_GenerateError (%u) *"},
    {49, "SWI OS_ReadVduVariables (%u) *"},
    {57, "SWI OS_SWINumberFromString (%u) *"},
    {64, "SWI OS_ChangeEnvironment (%u) *"},
    {69, "SWI OS_Plot (%u) *"},
    {70, "SWI OS_WriteN (%u) *"},
    {212, "SWI OS_ConvertHex8 (%u) *"},
}};

// The SWI number as the dispatcher sees it: bits 23..0 without the X bit.
constexpr uint32_t SwiNumberMask = 0x00FDFFFF;

// The longest text is well under this; snprintf truncates rather than overruns.
using Line = std::array<char, 96>;

const char* undefinedText(uint32_t key) {
    for (const UndefinedRange& r : undefinedRanges)
        if (key >= r.first && key <= r.last) return r.text;
    return "Undefined instruction";
}

// {op}{cond} Rd, Rn, Rm {shift} #amount
std::string shiftedRegister(uint32_t w, const char* cond) {
    Line line;
    uint32_t type = shiftType(w), amount = shiftAmount(w);
    const char* shift = type == ROR && amount == 0 ? "RRX" : shiftNames[type];
    std::snprintf(line.data(), line.size(), "%s%s R%u, R%u, R%u %s #%u", mnemonics[opcode(w)], cond,
                  rd(w), rn(w), rm(w), shift, amount);
    return line.data();
}

// {op}{cond} Rd, Rn, Rm {shift} Rs
std::string registerShift(uint32_t w, const char* cond) {
    Line line;
    std::snprintf(line.data(), line.size(), "%s%s R%u, R%u, R%u %s R%u", mnemonics[opcode(w)], cond,
                  rd(w), rn(w), rm(w), shiftNames[shiftType(w)], rs(w));
    return line.data();
}

// {op}{cond} Rd,Rn,#imm8{ ROR #rotation}
std::string immediate(uint32_t w, const char* cond) {
    Line line;
    int n = std::snprintf(line.data(), line.size(), "%s%s R%u,R%u,#%u", mnemonics[opcode(w)], cond,
                          rd(w), rn(w), immediate8(w));
    if (rotation(w) != 0)
        std::snprintf(line.data() + n, line.size() - n, " ROR #%u", rotation(w) * 2);
    return line.data();
}

// LDR|STR{B}{cond} {!}Rd,[Rn{,#offset}]{,#offset}
std::string transfer(uint32_t w, const char* cond) {
    Line line;
    const char* name = load(w) ? "LDR" : "STR";
    const char* byte = byteTransfer(w) ? "B" : "";
    bool written = !preIndex(w) || writeBack(w);
    const char* bang = written ? "!" : "";
    const char* sign = up(w) ? "" : "-";
    uint32_t offset = immediate12(w);
    int n;
    if (preIndex(w))
        n = std::snprintf(line.data(), line.size(), "%s%s%s %sR%u,[R%u,%s#%u]", name, byte, cond, bang,
                          rd(w), rn(w), sign, offset);
    else
        n = std::snprintf(line.data(), line.size(), "%s%s%s %sR%u,[R%u]", name, byte, cond, bang, rd(w),
                          rn(w));
    if (written) std::snprintf(line.data() + n, line.size() - n, ",%s#%u", sign, offset);
    return line.data();
}

// B{L}{cond} displacement from the branch itself
std::string branchText(uint32_t w, const char* cond) {
    Line line;
    int32_t field = int32_t(branchOffset(w));
    if (field >= 0x800000) field -= 0x1000000;
    std::snprintf(line.data(), line.size(), "B%s%s %d", link(w) ? "L" : "", cond, field * 4 + 8);
    return line.data();
}

// SWI name (number), the condition not shown
std::string swiText(uint32_t w) {
    Line line;
    uint32_t n = w & SwiNumberMask;
    if (n >= 256 && n <= 511) {
        std::snprintf(line.data(), line.size(), "SWI OS_WriteI (%u) (VDU %u)", n, n - 256);
        return line.data();
    }
    const char* format = "SWI Unknown (%u)";
    for (const SwiName& s : swiNames)
        if (s.number == n) format = s.format;
    std::snprintf(line.data(), line.size(), format, n);
    return line.data();
}

} // namespace

std::string disassemble(uint32_t word) {
    using C = InstructionClass;
    const char* cond = conditionSuffixes[condition(word)];
    uint32_t key = decodeKey(word);
    switch (instructionClasses[key]) {
    case C::DataProcessingImmediateShift: return shiftedRegister(word, cond);
    case C::DataProcessingRegisterShift: return registerShift(word, cond);
    case C::Multiply: return "[Multiply]";
    case C::DataProcessingImmediate: return immediate(word, cond);
    case C::SingleTransferImmediate: return transfer(word, cond);
    case C::SingleTransferRegister: return "[LDR_SHIFT]";
    case C::Extended: return "[EXTENDED]";
    case C::BlockTransfer: return "[LDM]";
    case C::Branch: return branchText(word, cond);
    case C::SoftwareInterrupt: return swiText(word);
    case C::Undefined: return undefinedText(key);
    }
    return undefinedText(key);
}

} // namespace nimbrel
