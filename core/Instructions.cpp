// The decode table: for each of the 4096 decode indices the handler of its
// class, instantiated for exactly the bits the index fixes.

#include "core/Instructions.h"

#include <utility>

#include "core/BlockTransfer.h"
#include "core/DataProcessing.h"
#include "core/LoadStore.h"

namespace nimbrel {

namespace {

using C = InstructionClass;

// The unconditional and conditional forms of one pair of handlers.
template <InstructionHandler PcFree, InstructionHandler NamingPc>
constexpr HandlerVariants variants = {PcFree, NamingPc, whenConditionPasses<PcFree>, whenConditionPasses<NamingPc>};

template <InstructionHandler H>
constexpr HandlerVariants both = variants<H, H>;

template <uint32_t I>
consteval HandlerVariants variantsOf() {
    using namespace fields;
    constexpr uint32_t w = wordOfIndex(I);
    constexpr C c = instructionClass(w);
    constexpr uint32_t op = opcode(w), type = shiftType(w);
    constexpr bool s = setFlags(w);
    if constexpr (c == C::DataProcessingImmediate)
        return variants<dataprocessing::dataProcessingImmediate<op, s, false>,
                        dataprocessing::dataProcessingImmediate<op, s, true>>;
    else if constexpr (c == C::DataProcessingImmediateShift)
        return variants<dataprocessing::dataProcessingImmediateShift<op, s, type, false>,
                        dataprocessing::dataProcessingImmediateShift<op, s, type, true>>;
    else if constexpr (c == C::DataProcessingRegisterShift)
        return variants<dataprocessing::dataProcessingRegisterShift<op, s, type, false>,
                        dataprocessing::dataProcessingRegisterShift<op, s, type, true>>;
    else if constexpr (c == C::Multiply)
        return variants<dataprocessing::multiply<accumulate(w), s, false>,
                        dataprocessing::multiply<accumulate(w), s, true>>;
    else if constexpr (c == C::SingleTransferImmediate)
        return variants<loadstore::singleTransferImmediate<w, false>, loadstore::singleTransferImmediate<w, true>>;
    else if constexpr (c == C::SingleTransferRegister)
        return variants<loadstore::singleTransferRegister<w, false>, loadstore::singleTransferRegister<w, true>>;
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

template <size_t... I>
consteval std::array<HandlerVariants, 4096> buildDecodeTable(std::index_sequence<I...>) {
    return {variantsOf<I>()...};
}

bool namesPc(uint32_t w) {
    C c = instructionClass(w);
    switch (c) {
    case C::DataProcessingImmediate:
    case C::DataProcessingImmediateShift:
    case C::DataProcessingRegisterShift:
    case C::Multiply: return dataprocessing::namesPc(c, w);
    case C::SingleTransferImmediate:
    case C::SingleTransferRegister: return loadstore::namesPc(c, w);
    case C::BlockTransfer: return blocktransfer::namesPc(w);
    default: return true;  // the single-form handlers do not care
    }
}

} // namespace

constexpr std::array<HandlerVariants, 4096> decodeTable = buildDecodeTable(std::make_index_sequence<4096>{});

InstructionHandler handlerFor(uint32_t w) {
    const HandlerVariants& v = decodeTable[fields::decodeIndex(w)];
    bool pc = namesPc(w);
    if (fields::condition(w) == 14) return pc ? v.namingPc : v.pcFree;
    return pc ? v.namingPcConditional : v.pcFreeConditional;
}

bool endsBlock(uint32_t w) {
    using namespace fields;
    switch (instructionClass(w)) {
    case C::DataProcessingImmediate:
    case C::DataProcessingImmediateShift:
    case C::DataProcessingRegisterShift: return rd(w) == 15;
    case C::Multiply: return false;
    case C::SingleTransferImmediate:
    case C::SingleTransferRegister:
        return (load(w) && rd(w) == 15) || (rn(w) == 15 && (!preIndex(w) || writeBack(w)));
    case C::BlockTransfer: return load(w) && ((registerList(w) >> 15) & 1);
    default: return true;  // branches, OS calls, undefined instructions
    }
}

} // namespace nimbrel
