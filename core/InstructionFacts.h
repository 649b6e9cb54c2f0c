#pragma once
// What each instruction form does, beside the decode table and indexed like
// it (bits 27..20 and 7..4): which register fields it names, reads and
// writes, which flags it reads and writes, whether it always ends a block,
// and how it touches memory. The block decoder, the translator's plan, the
// disassembler and the watchpoint check ask these facts, so that none of
// them keeps a second copy; the functions below resolve a word's own
// register numbers and the fields the index does not fix.

#include <array>
#include <cstdint>
#include <utility>

#include "core/Instructions.h"

namespace nimbrel {

// Flag masks for N Z C V.
constexpr uint8_t FlagBitN = 1, FlagBitZ = 2, FlagBitC = 4, FlagBitV = 8, AllFlags = 15;

// The flags each condition reads.
inline constexpr uint8_t conditionFlags[16] = {
    FlagBitZ,
    FlagBitZ,
    FlagBitC,
    FlagBitC,
    FlagBitN,
    FlagBitN,
    FlagBitV,
    FlagBitV,
    FlagBitC | FlagBitZ,
    FlagBitC | FlagBitZ,
    FlagBitN | FlagBitV,
    FlagBitN | FlagBitV,
    FlagBitZ | FlagBitN | FlagBitV,
    FlagBitZ | FlagBitN | FlagBitV,
    0,
    0,
};

// The register fields of a word. For a multiply FieldRd is its destination
// (bits 19..16) and FieldRn the register it adds (15..12); FieldLink is
// R14, written by BL.
enum RegisterField : uint8_t { FieldRn = 1, FieldRd = 2, FieldRm = 4, FieldRs = 8, FieldList = 16, FieldLink = 32 };

enum class MemoryAccess : uint8_t { None, Load, Store, LoadMultiple, StoreMultiple };

struct InstructionFacts {
    InstructionClass instructionClass;
    uint8_t named;         // the register fields the word has: naming R15 in one picks the handler variant
    uint8_t reads;         // the fields whose registers it reads
    uint8_t writes;        // the fields whose registers it writes, R15 aside
    uint8_t writesPc;      // the fields through which it writes R15 when they name it
    uint8_t flagsRead;     // beyond its condition's; an RRX adds C (flagsRead())
    uint8_t flagsWritten;  // at most: a logical operation's shifter may leave C as it is (flagsWritten())
    bool endsBlock;        // whatever its fields: branches, OS calls, undefined instructions
    MemoryAccess access;
    bool byteAccess;
};

consteval InstructionFacts factsOfIndex(uint32_t index) {
    using namespace fields;
    using namespace dataprocessing;
    using C = InstructionClass;
    uint32_t w = wordOfIndex(index);
    InstructionFacts f{};
    f.instructionClass = instructionClass(w);
    switch (f.instructionClass) {
    case C::DataProcessingImmediate:
    case C::DataProcessingImmediateShift:
    case C::DataProcessingRegisterShift: {
        uint8_t operands = f.instructionClass == C::DataProcessingImmediate        ? 0
                           : f.instructionClass == C::DataProcessingImmediateShift ? FieldRm
                                                                                   : FieldRm | FieldRs;
        uint32_t op = opcode(w);
        f.named = FieldRn | FieldRd | operands;
        f.reads = operands | (op == MOV || op == MVN ? 0 : FieldRn);
        f.writes = testOpcode(op) ? 0 : FieldRd;
        f.writesPc = FieldRd;  // a test with Rd = R15 writes R15's status bits
        f.flagsRead = op == ADC || op == SBC || op == RSC ? FlagBitC : 0;
        if (setFlags(w)) f.flagsWritten = logicalOpcode(op) ? FlagBitN | FlagBitZ | FlagBitC : AllFlags;
        break;
    }
    case C::Multiply:
        f.named = FieldRd | FieldRn | FieldRm | FieldRs;
        f.reads = FieldRm | FieldRs | (accumulate(w) ? FieldRn : 0);
        f.writes = FieldRd;  // a destination R15 is left as it is
        if (setFlags(w)) f.flagsWritten = FlagBitN | FlagBitZ | FlagBitC;
        break;
    case C::SingleTransferImmediate:
    case C::SingleTransferRegister: {
        uint8_t offset = f.instructionClass == C::SingleTransferRegister ? FieldRm : 0;
        uint8_t base = !preIndex(w) || writeBack(w) ? FieldRn : 0;  // post-indexed: always written back
        f.named = FieldRn | FieldRd | offset;
        f.reads = FieldRn | offset | (load(w) ? 0 : FieldRd);
        f.writes = f.writesPc = base | (load(w) ? FieldRd : 0);
        f.access = load(w) ? MemoryAccess::Load : MemoryAccess::Store;
        f.byteAccess = byteTransfer(w);
        break;
    }
    case C::BlockTransfer:
        f.named = FieldRn | FieldList;
        f.reads = FieldRn | (load(w) ? 0 : FieldList);
        f.writes = (writeBack(w) ? FieldRn : 0) | (load(w) ? FieldList : 0);
        f.writesPc = load(w) ? FieldList : 0;  // never the base
        f.access = load(w) ? MemoryAccess::LoadMultiple : MemoryAccess::StoreMultiple;
        break;
    case C::Branch:
        f.writes = link(w) ? FieldLink : 0;
        f.flagsRead = link(w) ? AllFlags : 0;  // R14 gets them
        f.endsBlock = true;
        break;
    default: f.endsBlock = true; break;
    }
    return f;
}

template <size_t... I>
consteval std::array<InstructionFacts, 4096> buildFactsTable(std::index_sequence<I...>) {
    return {factsOfIndex(I)...};
}

inline constexpr std::array<InstructionFacts, 4096> instructionFacts =
    buildFactsTable(std::make_index_sequence<4096>{});

constexpr const InstructionFacts& factsOf(uint32_t w) { return instructionFacts[fields::decodeIndex(w)]; }

// The registers of the fields `which` of word w, as a bit mask.
constexpr uint32_t fieldRegisters(uint32_t w, uint8_t which) {
    using namespace fields;
    bool multiply = factsOf(w).instructionClass == InstructionClass::Multiply;
    uint32_t m = 0;
    if (which & FieldRn) m |= 1u << (multiply ? mulRn(w) : rn(w));
    if (which & FieldRd) m |= 1u << (multiply ? mulRd(w) : rd(w));
    if (which & FieldRm) m |= 1u << rm(w);
    if (which & FieldRs) m |= 1u << rs(w);
    if (which & FieldList) m |= registerList(w);
    if (which & FieldLink) m |= 1u << 14;
    return m;
}

constexpr uint32_t registersRead(uint32_t w) { return fieldRegisters(w, factsOf(w).reads); }
constexpr uint32_t registersWritten(uint32_t w) {
    const InstructionFacts& f = factsOf(w);
    return (fieldRegisters(w, f.writes) & 0x7FFF) | (fieldRegisters(w, f.writesPc) & 0x8000);
}
// Whether a register field of w is R15: the decode then picks the handler
// that keeps R15 up to date.
constexpr bool namesPc(uint32_t w) { return (fieldRegisters(w, factsOf(w).named) >> 15) & 1; }
// Whether a block ends after w: it may write the PC or change state.
constexpr bool endsBlock(uint32_t w) { return factsOf(w).endsBlock || (registersWritten(w) >> 15) != 0; }

// A shift by an immediate 0 of type ROR: RRX, which reads C.
constexpr bool rotatesThroughCarry(uint32_t w) {
    using namespace fields;
    InstructionClass c = factsOf(w).instructionClass;
    return (c == InstructionClass::DataProcessingImmediateShift || c == InstructionClass::SingleTransferRegister) &&
           shiftType(w) == ROR && shiftAmount(w) == 0;
}
// The flags w reads beyond its condition's.
constexpr uint8_t flagsRead(uint32_t w) { return factsOf(w).flagsRead | (rotatesThroughCarry(w) ? FlagBitC : 0); }
// The flags w writes, when it writes any: a logical operation whose shifter
// passes the operand through unshifted (an unrotated immediate, LSL #0)
// keeps C. A shift by a register may still keep it (an amount of 0).
constexpr uint8_t flagsWritten(uint32_t w) {
    using namespace fields;
    const InstructionFacts& f = factsOf(w);
    bool keepsC = dataprocessing::logicalOpcode(opcode(w)) &&
                  ((f.instructionClass == InstructionClass::DataProcessingImmediate && rotation(w) == 0) ||
                   (f.instructionClass == InstructionClass::DataProcessingImmediateShift && shiftType(w) == LSL &&
                    shiftAmount(w) == 0));
    return keepsC ? f.flagsWritten & ~FlagBitC : f.flagsWritten;
}

// Where transfers reach, one place for the handlers, the translator and the
// watchpoints: a single transfer's base moved by its offset, and the address
// it accesses (pre-indexed: the moved base).
constexpr uint32_t offsetBase(uint32_t base, uint32_t offset, bool up) { return up ? base + offset : base - offset; }
constexpr uint32_t transferAddress(uint32_t base, uint32_t offset, bool preIndex, bool up) {
    return preIndex ? offsetBase(base, offset, up) : base;
}
// The first word of a block transfer of `count` registers from base word
// `baseWord`, in its direction (words wrap as the word operations see them).
constexpr uint32_t firstTransferWord(uint32_t baseWord, uint32_t count, bool preIndex, bool up) {
    return up ? baseWord + (preIndex ? 1 : 0) : baseWord - count + (preIndex ? 0 : 1);
}

}  // namespace nimbrel
