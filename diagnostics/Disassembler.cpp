/*
 * Decodes an ARM word by its instruction class and formats it in one of two styles. The short
 * style prints raw fields and gives some classes only a bracketed placeholder; its overload with
 * an address appends the symbol of the address that the instruction refers to. The full style
 * writes operands in assembler syntax and falls back to the short one for classes it does not
 * cover. Both share the name tables, the software interrupt text and the branch target
 * calculation, and build their text in local buffers.
 */
#include "diagnostics/Disassembler.h"

#include <array>
#include <cstdio>
#include <optional>

#include "core/InstructionFacts.h"
#include "core/InstructionFields.h"
#include "core/Instructions.h"
#include "core/Shifter.h"
#include "os/SwiDispatcher.h"

namespace nimbrel {

using namespace fields;

namespace {

// Indexed by the condition field; entry 14, "always", is empty so that an unconditional MOV prints
// as plain "MOV".
constexpr std::array<const char*, 16> conditionSuffixes = {
    "EQ", "NE", "CS", "CC", "MI", "PL", "VS", "VC", "HI", "LS", "GE", "LT", "GT", "LE", "", "NV",
};

// The order is that of the 4-bit opcode field, which indexes this table directly; the full style
// also tests opcode numbers against it.
constexpr std::array<const char*, 16> mnemonics = {
    "AND", "EOR", "SUB", "RSB", "ADD", "ADC", "SBC", "RSC", "TST", "TEQ", "CMP", "CMN", "ORR", "MOV", "BIC", "MVN",
};

constexpr std::array<const char*, 4> shiftNames = {"LSL", "LSR", "ASR", "ROR"};

// The longest text is well under this; snprintf truncates rather than overruns.
using Line = std::array<char, 96>;

// The keys the core treats as undefined are named by their run of the class
// table: one key, two ("or") or more ("to").
std::string undefinedText(uint32_t key) {
    // A run of 9 to 11 prints "(9 to 11)" for each of its keys, and a run of 9 and 10 prints "(9
    // or 10)".
    const KeyRange& r = keyRangeOf(key);
    Line line;
    if (r.first == r.last)
        std::snprintf(line.data(), line.size(), "Undefined instruction (%u)", r.first);
    else
        std::snprintf(line.data(), line.size(), "Undefined instruction (%u %s %u)", r.first,
                      r.last == r.first + 1 ? "or" : "to", r.last);
    return line.data();
}

// {op}{cond} Rd, Rn, Rm {shift} #amount
std::string shiftedRegister(uint32_t w, const char* cond) {
    Line line;
    uint32_t type = shiftType(w), amount = shiftAmount(w);
    // A rotate right by 0 is the encoding of RRX. The amount is still printed, giving "RRX #0",
    // and LSR or ASR by 0 stays "#0" here, unlike in shiftedOperand.
    const char* shift = type == ROR && amount == 0 ? "RRX" : shiftNames[type];
    std::snprintf(line.data(), line.size(), "%s%s R%u, R%u, R%u %s #%u", mnemonics[opcode(w)], cond, rd(w), rn(w),
                  rm(w), shift, amount);
    return line.data();
}

// {op}{cond} Rd, Rn, Rm {shift} Rs
std::string registerShift(uint32_t w, const char* cond) {
    Line line;
    std::snprintf(line.data(), line.size(), "%s%s R%u, R%u, R%u %s R%u", mnemonics[opcode(w)], cond, rd(w), rn(w),
                  rm(w), shiftNames[shiftType(w)], rs(w));
    return line.data();
}

// {op}{cond} Rd,Rn,#imm8{ ROR #rotation}
std::string immediate(uint32_t w, const char* cond) {
    Line line;
    int n = std::snprintf(line.data(), line.size(), "%s%s R%u,R%u,#%u", mnemonics[opcode(w)], cond, rd(w), rn(w),
                          immediate8(w));
    // The field holds half the rotation, so 12 prints as "ROR #24". The first snprintf's length n
    // is where this text continues, overwriting the terminator.
    if (rotation(w) != 0) std::snprintf(line.data() + n, line.size() - n, " ROR #%u", rotation(w) * 2);
    return line.data();
}

// LDR|STR{B}{cond} {!}Rd,[Rn{,#offset}]{,#offset}
std::string transfer(uint32_t w, const char* cond) {
    Line line;
    const char* name = load(w) ? "LDR" : "STR";
    const char* byte = byteTransfer(w) ? "B" : "";
    // Post-indexing writes the base back whatever the write-back bit says. Either way the offset
    // is repeated at the end: pre-indexed with write-back and offset 4 gives "LDR !R0,[R1,#4],#4",
    // post-indexed gives "LDR !R0,[R1],#4".
    bool written = !preIndex(w) || writeBack(w);
    const char* bang = written ? "!" : "";
    const char* sign = up(w) ? "" : "-";
    uint32_t offset = immediate12(w);
    int n;
    if (preIndex(w))
        n = std::snprintf(line.data(), line.size(), "%s%s%s %sR%u,[R%u,%s#%u]", name, byte, cond, bang, rd(w), rn(w),
                          sign, offset);
    else
        n = std::snprintf(line.data(), line.size(), "%s%s%s %sR%u,[R%u]", name, byte, cond, bang, rd(w), rn(w));
    if (written) std::snprintf(line.data() + n, line.size() - n, ",%s#%u", sign, offset);
    return line.data();
}

// B{L}{cond} displacement from the branch itself
std::string branchText(uint32_t w, const char* cond) {
    Line line;
    int32_t field = int32_t(branchOffset(w));
    // Sign-extends the 24-bit word offset. The added 8 is the distance by which the PC reads
    // ahead: field 0xFFFFFE becomes -2, and -2 * 4 + 8 = 0, a branch to itself.
    if (field >= 0x800000) field -= 0x1000000;
    std::snprintf(line.data(), line.size(), "B%s%s %d", link(w) ? "L" : "", cond, field * 4 + 8);
    return line.data();
}

// SWI name (number), the condition not shown
std::string swiText(uint32_t w) {
    Line line;
    uint32_t n = w & SwiNumberMask;
    // This range carries its character in the SWI number itself, so it is tested before the table
    // of calls and the character is shown as the VDU code.
    if (n >= WriteIFirst && n <= WriteILast)
        std::snprintf(line.data(), line.size(), "SWI OS_WriteI (%u) (VDU %u)", n, n - WriteIFirst);
    else if (const OsCall* call = findOsCall(n))
        std::snprintf(line.data(), line.size(), "SWI %s (%u)%s", call->name, n, call->starred ? " *" : "");
    else
        std::snprintf(line.data(), line.size(), "SWI Unknown (%u)", n);
    return line.data();
}

}  // namespace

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
    // Reached only if the class table holds a value outside the cases above.
    return undefinedText(key);
}

namespace {

// The address an instruction at `address` refers to through the PC, if any.
std::optional<uint32_t> referencedAddress(uint32_t w, uint32_t address) {
    // R15 reads as the instruction's own address plus 8 because of the pipeline.
    uint32_t pc = address + 8;
    switch (instructionClass(w)) {
    case InstructionClass::Branch: {
        int32_t field = int32_t(branchOffset(w));
        if (field >= 0x800000) field -= 0x1000000;
        // Unsigned arithmetic lets a negative offset wrap to the right sum: at 0x8000, field -2
        // gives 0x8008 - 8 = 0x8000. The mask keeps the result within the PC's address bits.
        return (pc + uint32_t(field) * 4) & PcMask;
    }
    case InstructionClass::SingleTransferImmediate:
        if (rn(w) != 15) return std::nullopt;
        return offsetBase(pc, immediate12(w), up(w));
    case InstructionClass::DataProcessingImmediate: {
        uint32_t value = rotateRight(immediate8(w), rotation(w) * 2);
        // Only ADD and SUB on R15 form an address, the usual way to load a label's address; other
        // operations on it give none.
        if (rn(w) != 15 || (opcode(w) != dataprocessing::ADD && opcode(w) != dataprocessing::SUB)) return std::nullopt;
        return offsetBase(pc, value, opcode(w) == dataprocessing::ADD);
    }
    default: return std::nullopt;
    }
}

}  // namespace

std::string disassemble(uint32_t word, uint32_t address, const SymbolTable& symbols) {
    std::string text = disassemble(word);
    if (symbols.empty()) return text;
    std::optional<uint32_t> target = referencedAddress(word, address);
    // No target and a target without a nearby symbol both end as an empty name, which leaves the
    // text as it was.
    std::string name = target ? symbolize(symbols, *target) : std::string();
    return name.empty() ? text : text + " <" + name + ">";
}

}  // namespace nimbrel

namespace nimbrel {

namespace {

constexpr std::array<const char*, 16> registerNames = {
    "R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10", "R11", "R12", "SP", "LR", "PC",
};

std::string reg(uint32_t r) { return registerNames[r & 15]; }

std::string hexAddress(uint32_t a) {
    Line line;
    std::snprintf(line.data(), line.size(), "0x%08X", a);
    return line.data();
}

std::string number(uint32_t v) {
    Line line;
    // Values below 10 read the same in both bases and go without a prefix: 9 gives "#9", 10 gives
    // "#0xA".
    std::snprintf(line.data(), line.size(), v < 10 ? "#%u" : "#0x%X", v);
    return line.data();
}

// " 0x00008010 <label>", the label when the symbols name the address.
std::string addressWithSymbol(uint32_t a, const SymbolTable& symbols) {
    std::string name = symbolize(symbols, a);
    return hexAddress(a) + (name.empty() ? "" : " <" + name + ">");
}

// Rm with its shift: "R3", "R3, LSL #2", "R3, RRX", "R3, ASR R4"; LSR and
// ASR by 0 mean by 32.
std::string shiftedOperand(uint32_t w) {
    std::string text = reg(rm(w));
    uint32_t type = shiftType(w);
    // Bit 4 selects a shift by register, which has no special zero cases; those below belong to
    // the immediate amount alone.
    if (bit(w, 4)) return text + ", " + shiftNames[type] + " " + reg(rs(w));
    uint32_t amount = shiftAmount(w);
    if (type == LSL && amount == 0) return text;
    if (type == ROR && amount == 0) return text + ", RRX";
    if (amount == 0) amount = 32;
    return text + ", " + shiftNames[type] + " #" + std::to_string(amount);
}

std::string dataProcessingFull(uint32_t w, const char* cond) {
    uint32_t op = opcode(w);
    // Opcodes 8 to 11 (TST, TEQ, CMP, CMN) only set flags and have no destination; 13 and 15 (MOV,
    // MVN) ignore Rn. Printing the unused register would suggest an operand that has no effect.
    // For example, 0xE3A00010 has opcode 13 and prints "MOV R0, #0x10".
    bool test = op >= 8 && op <= 11, move = op == 13 || op == 15;
    std::string operand2 = bit(w, 25) ? number(rotateRight(immediate8(w), rotation(w) * 2)) : shiftedOperand(w);
    std::string text = std::string(mnemonics[op]) + cond;
    // These always set flags, so no S is shown. Rd of 15 marks the P form, such as TEQP, which
    // writes the status bits in R15.
    if (test) return text + (rd(w) == 15 ? "P " : " ") + reg(rn(w)) + ", " + operand2;
    text += setFlags(w) ? "S " : " ";
    if (move) return text + reg(rd(w)) + ", " + operand2;
    return text + reg(rd(w)) + ", " + reg(rn(w)) + ", " + operand2;
}

std::string multiplyFull(uint32_t w, const char* cond) {
    std::string text = std::string(accumulate(w) ? "MLA" : "MUL") + cond + (setFlags(w) ? "S " : " ");
    // Multiplies keep their destination and accumulate registers in other bit positions than data
    // processing, hence mulRd and mulRn instead of rd and rn.
    text += reg(mulRd(w)) + ", " + reg(rm(w)) + ", " + reg(rs(w));
    return accumulate(w) ? text + ", " + reg(mulRn(w)) : text;
}

std::string transferFull(uint32_t w, uint32_t address, const char* cond, const SymbolTable& symbols) {
    // The sense is the reverse of data processing, where bit 25 set means an immediate.
    bool registerOffset = bit(w, 25);
    // A post-indexed transfer writes back anyway, so its write-back bit instead selects the T
    // form, a transfer with user-mode access.
    std::string text = std::string(load(w) ? "LDR" : "STR") + cond + (byteTransfer(w) ? "B" : "") +
                       (!preIndex(w) && writeBack(w) ? "T " : " ") + reg(rd(w)) + ", [" + reg(rn(w));
    const char* sign = up(w) ? "" : "-";
    std::string offset =
        registerOffset ? sign + shiftedOperand(w) : "#" + std::string(sign) + std::to_string(immediate12(w));
    // Only the pre-indexed form drops a zero offset, giving "[R1]"; post-indexed keeps it, as
    // "[R1], #0".
    bool noOffset = !registerOffset && immediate12(w) == 0;
    if (preIndex(w))
        text += (noOffset ? "" : ", " + offset) + "]" + (writeBack(w) ? "!" : "");
    else
        text += "], " + offset;
    // Only a fixed offset from the PC can be resolved without register values. At 0x8000, an
    // offset of 16 gives 0x8008 + 0x10 = 0x00008018.
    if (rn(w) == 15 && !registerOffset && preIndex(w)) {
        uint32_t pc = address + 8;
        text += " ; " + addressWithSymbol(up(w) ? pc + immediate12(w) : pc - immediate12(w), symbols);
    }
    return text;
}

// "R0-R3, R5, LR": runs of three or more as a range.
std::string registerListText(uint32_t list) {
    std::string text;
    for (uint32_t r = 0; r < 16; ++r) {
        if (!bit(list, r)) continue;
        uint32_t last = r;
        while (last < 15 && bit(list, last + 1)) ++last;
        if (!text.empty()) text += ", ";
        text += reg(r);
        // A run of two is not folded: R0 and R1 print separately, the second on the next pass. For
        // a longer run, r jumps to its end so that the loop resumes after it.
        if (last >= r + 2) {
            text += "-" + reg(last);
            r = last;
        }
    }
    return text;
}

std::string blockTransferFull(uint32_t w, const char* cond) {
    static constexpr std::array<const char*, 4> modes = {"DA", "IA", "DB", "IB"};
    // Bits 24 and 23 are "before" and "up", so together they index the modes: 01 is increment
    // after, 10 is decrement before.
    std::string text = std::string(load(w) ? "LDM" : "STM") + cond + modes[(w >> 23) & 3] + " " + reg(rn(w)) +
                       (writeBack(w) ? "!" : "") + ", {" + registerListText(registerList(w)) + "}";
    return psrOrUserBank(w) ? text + "^" : text;
}

std::string branchFull(uint32_t w, uint32_t address, const char* cond, const SymbolTable& symbols) {
    // The dereference relies on referencedAddress giving an address for every word of class
    // Branch, the only class sent here.
    return std::string("B") + (link(w) ? "L" : "") + cond + " " +
           addressWithSymbol(*referencedAddress(w, address), symbols);
}

}  // namespace

std::string disassembleFull(uint32_t word, uint32_t address, const SymbolTable& symbols) {
    using C = InstructionClass;
    const char* cond = conditionSuffixes[condition(word)];
    switch (instructionClass(word)) {
    case C::DataProcessingImmediateShift:
    case C::DataProcessingRegisterShift:
    case C::DataProcessingImmediate: return dataProcessingFull(word, cond);
    case C::Multiply: return multiplyFull(word, cond);
    case C::SingleTransferImmediate:
    case C::SingleTransferRegister: return transferFull(word, address, cond, symbols);
    case C::BlockTransfer: return blockTransferFull(word, cond);
    case C::Branch: return branchFull(word, address, cond, symbols);
    // Cuts the leading "SWI" off the short text so that the condition, which that text omits, can
    // go between it and the name.
    case C::SoftwareInterrupt: return "SWI" + std::string(cond) + swiText(word).substr(3);
    case C::Extended:
    case C::Undefined: break;
    }
    return disassemble(word);
}

}  // namespace nimbrel
