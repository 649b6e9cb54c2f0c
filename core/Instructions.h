#pragma once
// The decoded form of an instruction, the classification of instruction
// words, and the decode that picks each word's handler.

#include <array>
#include <cstdint>

#include "core/InstructionFields.h"
#include "core/Processor.h"

namespace nimbrel {

struct DecodedOp;

// The registers of one mode, as a row of the register map.
using RegisterRow = uint32_t* const*;

// Executes one instruction whose condition has passed, with `row` the
// registers of the current mode. It returns false when the block it belongs
// to must end after it: it wrote the PC, left an exception pending, or did
// something the run loop has to look at (an OS call, a change of mode or
// status bits). Only such a handler may change the mode, so one row serves a
// whole block. A handler returning false has set R15's PC field to its own
// instruction's first.
using InstructionHandler = bool (*)(Processor&, const DecodedOp&, RegisterRow row);

struct DecodedOp {
    InstructionHandler handler;
    uint32_t word;
    uint32_t pc;  // the PC field R15 holds while this instruction runs: its address + 8
};

// Inside a block R15's PC field is brought up to date only by the handlers
// that read or write it, or that can raise an exception.
inline void syncPc(Processor& p, const DecodedOp& op) { p.r15 = withPcField(p.r15, op.pc); }

// The handlers of the classes with a single form (Branch.cpp,
// SoftwareInterrupt.cpp). They keep R15's PC field up to date themselves.
bool branch(Processor& p, const DecodedOp& op, RegisterRow row);
bool softwareInterrupt(Processor& p, const DecodedOp& op, RegisterRow row);
bool extendedInstruction(Processor& p, const DecodedOp& op, RegisterRow row);
bool undefinedInstruction(Processor& p, const DecodedOp& op, RegisterRow row);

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

constexpr InstructionClass instructionClass(uint32_t w) { return instructionClasses[fields::decodeKey(w)]; }

// The handler of word w: specialised at compile time on bits 27..20 and 7..4
// (the decode index), and on whether the instruction names R15 at all.
InstructionHandler handlerFor(uint32_t w);

// Whether a block ends after w: it may write the PC or change state.
bool endsBlock(uint32_t w);

// The two handler variants of one decode index: for words that never name
// R15, and for words that do (these keep R15's PC field up to date).
struct HandlerVariants {
    InstructionHandler pcFree;
    InstructionHandler namingPc;
};
extern const std::array<HandlerVariants, 4096> decodeTable;

} // namespace nimbrel
