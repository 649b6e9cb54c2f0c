// The decode table: for each of the 4096 decode indices the handler of its
// class, instantiated for exactly the bits the index fixes.

#include "core/Instructions.h"

#include <utility>

#include "core/BlockTransfer.h"
#include "core/DataProcessing.h"
#include "core/InstructionFacts.h"
#include "core/LoadStore.h"
#include "core/Shifter.h"

namespace nimbrel {

namespace {

using C = InstructionClass;

// Pairs the two forms of a handler in the order of HandlerVariants' fields: first the one for
// words without R15, then the one that keeps R15 up to date.
template <InstructionHandler PcFree, InstructionHandler NamingPc>
constexpr HandlerVariants variants = {PcFree, NamingPc};

template <InstructionHandler H>
constexpr HandlerVariants both = variants<H, H>;

// The index is a template argument, so class and fields are constants and if constexpr
// instantiates only the handlers of the class that matches. ZeroAmount matters only to the two
// classes that shift by an immediate.
template <uint32_t I, bool ZeroAmount>
consteval HandlerVariants variantsOf() {
    using namespace fields;
    // This word has zeros outside bits 27..20 and 7..4. Only fields within those bits may be read
    // from it here; register numbers, for example, would all come out as 0.
    constexpr uint32_t w = wordOfIndex(I);
    constexpr C c = instructionClass(w);
    constexpr uint32_t op = opcode(w), type = shiftType(w);
    constexpr bool s = setFlags(w);
    if constexpr (c == C::DataProcessingImmediate)
        return variants<dataprocessing::dataProcessingImmediate<op, s, false>,
                        dataprocessing::dataProcessingImmediate<op, s, true>>;
    else if constexpr (c == C::DataProcessingImmediateShift)
        return variants<dataprocessing::dataProcessingImmediateShift<op, s, type, ZeroAmount, false>,
                        dataprocessing::dataProcessingImmediateShift<op, s, type, ZeroAmount, true>>;
    else if constexpr (c == C::DataProcessingRegisterShift)
        return variants<dataprocessing::dataProcessingRegisterShift<op, s, type, false>,
                        dataprocessing::dataProcessingRegisterShift<op, s, type, true>>;
    else if constexpr (c == C::Multiply)
        return variants<dataprocessing::multiply<accumulate(w), s, false>,
                        dataprocessing::multiply<accumulate(w), s, true>>;
    else if constexpr (c == C::SingleTransferImmediate)
        return variants<loadstore::singleTransferImmediate<w, false>, loadstore::singleTransferImmediate<w, true>>;
    else if constexpr (c == C::SingleTransferRegister)
        return variants<loadstore::singleTransferRegister<w, ZeroAmount, false>,
                        loadstore::singleTransferRegister<w, ZeroAmount, true>>;
    else if constexpr (c == C::BlockTransfer)
        return variants<blocktransfer::blockTransfer<w, false>, blocktransfer::blockTransfer<w, true>>;
    else if constexpr (c == C::Branch)
        return both<branch>;
    else if constexpr (c == C::SoftwareInterrupt)
        return both<softwareInterrupt>;
    else if constexpr (c == C::Extended)
        return both<extendedInstruction>;
    else
        return both<undefinedInstruction>;
}

// An index with bit 7 set has an odd shift amount, so its zero-amount entry
// is never used: it repeats the general one.
template <bool ZeroAmount, size_t... I>
consteval std::array<HandlerVariants, 4096> buildDecodeTable(std::index_sequence<I...>) {
    // Bit 3 of the index is bit 7 of the word, the lowest bit of the shift amount.
    return {variantsOf<I, (ZeroAmount && ((I >> 3) & 1) == 0)>()...};
}

// In these two classes bits 11..7 are a shift amount; in the others they belong to fields such as
// an immediate or Rs, where zero has no special meaning.
constexpr bool shiftsByImmediate(C c) { return c == C::DataProcessingImmediateShift || c == C::SingleTransferRegister; }

}  // namespace

// The extern declaration in the header gives both tables external linkage, which constexpr alone
// would not.
constexpr std::array<HandlerVariants, 4096> decodeTable = buildDecodeTable<false>(std::make_index_sequence<4096>{});
constexpr std::array<HandlerVariants, 4096> zeroShiftDecodeTable =
    buildDecodeTable<true>(std::make_index_sequence<4096>{});

namespace {

// The facts beside the decode table agree with it: the classes of a single
// handler (variantsOf gives them one for both variants) have no register
// fields and end every block; the others have fields whose R15 picks the
// variant. Memory accesses only where a transfer's handler is.
consteval bool factsAgreeWithDecodeTable() {
    for (uint32_t i = 0; i < 4096; ++i) {
        const InstructionFacts& f = instructionFacts[i];
        C c = instructionClass(fields::wordOfIndex(i));
        bool singleHandler = c == C::Branch || c == C::SoftwareInterrupt || c == C::Extended || c == C::Undefined;
        if (f.instructionClass != c) return false;
        if (singleHandler != (f.named == 0) || singleHandler != f.endsBlock) return false;
        bool transfer = c == C::SingleTransferImmediate || c == C::SingleTransferRegister || c == C::BlockTransfer;
        if (transfer != (f.access != MemoryAccess::None)) return false;
        // Every register read or written through a field is a field the word has.
        if (((f.reads | f.writes | f.writesPc) & ~f.named & ~FieldLink) != 0) return false;
    }
    return true;
}
static_assert(factsAgreeWithDecodeTable());

}  // namespace

// For example 0xE7910002 (LDR R0, [R1, R2]) has index 0x790 and shift amount 0, so the entry comes
// from zeroShiftDecodeTable; its registers are 0, 1 and 2, so the pcFree form is returned.
InstructionHandler handlerFor(uint32_t w) {
    using namespace fields;
    bool zero = shiftsByImmediate(instructionClass(w)) && shiftAmount(w) == 0;
    const HandlerVariants& v = (zero ? zeroShiftDecodeTable : decodeTable)[decodeIndex(w)];
    return namesPc(w) ? v.namingPc : v.pcFree;
}

// Indexed by condition number. Entry 14 (always) is null because decodeOp uses the body directly
// there, sparing a test; condition 15 never holds, so its gate skips every instruction.
constexpr InstructionHandler conditionGates[16] = {
    conditionGate<0>,  conditionGate<1>,  conditionGate<2>, conditionGate<3>,  conditionGate<4>,  conditionGate<5>,
    conditionGate<6>,  conditionGate<7>,  conditionGate<8>, conditionGate<9>,  conditionGate<10>, conditionGate<11>,
    conditionGate<12>, conditionGate<13>, nullptr,          conditionGate<15>,
};

DecodedOp decodeOp(uint32_t w, uint32_t pc) {
    using namespace fields;
    InstructionHandler body = handlerFor(w);
    InstructionHandler gate = condition(w) == 14 ? body : conditionGates[condition(w)];
    DecodedOp op{gate, body, w, pc, 0, uint8_t(rd(w)), uint8_t(rn(w)), uint8_t(rm(w)), uint8_t(rs(w)), 0, 0, 0};
    // Classes without a case keep operand 0. An immediate 0xFF with rotation 4 becomes 0xFF000000.
    // A branch at 0x8000 has pc 0x8008; with offset 0xFFFFFE the sum is 0x4008000, which the mask
    // cuts to 0x8000, a jump to itself.
    switch (instructionClass(w)) {
    case C::DataProcessingImmediate: op.operand = rotateRight(immediate8(w), rotation(w) * 2); break;
    case C::DataProcessingImmediateShift:
    case C::SingleTransferRegister: op.operand = shiftAmount(w); break;
    case C::SingleTransferImmediate: op.operand = immediate12(w); break;
    case C::Multiply:
        op.rd = uint8_t(mulRd(w));
        op.rn = uint8_t(mulRn(w));
        break;
    case C::Branch:
        // The 24-bit offset lands in bits 25..2, so the sum wraps within the
        // PC field and acts as a signed offset without sign extension.
        op.operand = (pc + (branchOffset(w) << 2)) & PcMask;
        break;
    default: break;
    }
    return op;
}

}  // namespace nimbrel
