#pragma once
// The instruction handlers and the 64-entry decode table that selects them.

#include <array>
#include <cstdint>

#include "core/InstructionFields.h"
#include "core/Processor.h"

namespace nimbrel {

using InstructionHandler = void (*)(Processor&, uint32_t);

// Data processing (DataProcessing.cpp).
void dataProcessingImmediateShift(Processor& p, uint32_t w);
void dataProcessingRegisterShift(Processor& p, uint32_t w);
void dataProcessingImmediate(Processor& p, uint32_t w);
void multiply(Processor& p, uint32_t w);
// Transfers and branches (LoadStore.cpp, BlockTransfer.cpp, Branch.cpp).
void singleTransferImmediate(Processor& p, uint32_t w);
void singleTransferRegister(Processor& p, uint32_t w);
void blockTransfer(Processor& p, uint32_t w);
void branch(Processor& p, uint32_t w);
// Instructions handed to the OS layer or refused (SoftwareInterrupt.cpp).
void softwareInterrupt(Processor& p, uint32_t w);
void extendedInstruction(Processor& p, uint32_t w);
void undefinedInstruction(Processor& p, uint32_t w);

// What each DecodeKey is; the disassembler shares this classification.
enum class InstructionClass : uint8_t {
    DataProcessingImmediateShift,
    DataProcessingRegisterShift,
    Multiply,
    DataProcessingImmediate,
    SingleTransferImmediate,
    SingleTransferRegister,
    Extended,
    BlockTransfer,
    Branch,
    SoftwareInterrupt,
    Undefined,
};

consteval std::array<InstructionClass, 64> buildClassTable() {
    using C = InstructionClass;
    std::array<C, 64> t{};
    for (unsigned key = 0; key < 64; ++key) {
        unsigned top = key >> 2, b7 = (key >> 1) & 1, b4 = key & 1;
        C c = C::Undefined;
        if (top <= 1) {
            if (b4 == 0) c = C::DataProcessingImmediateShift;
            else if (b7 == 0) c = C::DataProcessingRegisterShift;
            else c = top == 0 ? C::Multiply : C::Undefined;
        } else if (top <= 3) c = C::DataProcessingImmediate;
        else if (top <= 5) c = C::SingleTransferImmediate;
        else if (top <= 7) {
            if (b4 == 0) c = C::SingleTransferRegister;
            else if (top == 7 && b7 == 0) c = C::Extended;
            else c = C::Undefined;
        } else if (top <= 9) c = C::BlockTransfer;
        else if (top <= 11) c = C::Branch;
        else if (top <= 14) c = C::Undefined;  // coprocessor space: no coprocessor
        else c = C::SoftwareInterrupt;
        t[key] = c;
    }
    return t;
}

inline constexpr std::array<InstructionClass, 64> instructionClasses = buildClassTable();

constexpr InstructionHandler handlerFor(InstructionClass c) {
    using C = InstructionClass;
    switch (c) {
    case C::DataProcessingImmediateShift: return dataProcessingImmediateShift;
    case C::DataProcessingRegisterShift: return dataProcessingRegisterShift;
    case C::Multiply: return multiply;
    case C::DataProcessingImmediate: return dataProcessingImmediate;
    case C::SingleTransferImmediate: return singleTransferImmediate;
    case C::SingleTransferRegister: return singleTransferRegister;
    case C::Extended: return extendedInstruction;
    case C::BlockTransfer: return blockTransfer;
    case C::Branch: return branch;
    case C::SoftwareInterrupt: return softwareInterrupt;
    case C::Undefined: return undefinedInstruction;
    }
    return undefinedInstruction;
}

consteval std::array<InstructionHandler, 64> buildDecodeTable() {
    std::array<InstructionHandler, 64> t{};
    for (unsigned key = 0; key < 64; ++key) t[key] = handlerFor(instructionClasses[key]);
    return t;
}

inline constexpr std::array<InstructionHandler, 64> decodeTable = buildDecodeTable();

inline void executeInstruction(Processor& p, uint32_t key, uint32_t w) { decodeTable[key](p, w); }

} // namespace nimbrel
