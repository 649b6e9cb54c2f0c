#pragma once
// The plan of a block to translate: its instructions as the interpreter forms
// the block, each with its fields taken from the word once, how it is
// translated, the flags it reads and writes and those still read after it,
// and the registers it reads and writes. Pure: it generates no code.

#include <cstdint>
#include <vector>

#include "core/InstructionFacts.h"

namespace nimbrel {

// How an instruction is translated.
enum class Form : uint8_t {
    Skip,            // condition NV: never runs
    Handler,         // a call of the interpreter's handler
    DataProcessing,  // without R15
    MovePc,          // MOV PC, Rm: a jump to a register's address
    Multiply,
    SingleTransfer,  // without R15, but for a base of R15 without write-back
    LoadPc,          // LDR into R15 (its PC field): a jump to the loaded address
    BlockTransfer,   // without S or R15
    BlockLoadPc,     // LDM with R15 in the list, without S: a jump to the loaded address
    Branch,
};

struct PlannedOp {
    uint32_t word;
    InstructionClass instructionClass;
    Form form;
    // The word's fields, so that no emitter extracts them again.
    uint8_t condition, opcode, shiftType, shiftAmount;
    uint8_t rd, rn, rm, rs;  // for a multiply, rd is its destination and rn the register it adds
    bool setFlags, preIndex, up, byteTransfer, load, writeBack, link, accumulate;
    bool rotated;   // an immediate operand rotated by other than 0: its carry is its bit 31
    uint16_t list;  // a block transfer's registers
    // The rotated immediate, a transfer's immediate offset or a branch's
    // target (a byte address).
    uint32_t operand;
    uint8_t reads, writes;  // flags
    uint8_t liveAfter;      // flags read after it before the block is left
    bool mayLeave;          // it may hand over to its handler or leave the block
    // The registers R0..R14 its translated form reads and writes.
    uint32_t readRegisters, writtenRegisters;

    bool conditional() const { return condition != 14; }
    uint32_t usedRegisters() const { return readRegisters | writtenRegisters; }
};

struct BlockPlan {
    uint32_t index = 0;  // the word index of the first instruction
    std::vector<PlannedOp> ops;
    bool loops = false;  // it ends with a branch (without link) to its own start

    uint32_t count() const { return uint32_t(ops.size()); }
    // The byte address of instruction i.
    uint32_t addressOf(uint32_t i) const { return (index + i) << 2; }
};

// Word w at byte address `address`, planned on its own (its liveAfter left
// to planBlock).
PlannedOp planOp(uint32_t w, uint32_t address);

// The block at word `index` of `words`, formed as the interpreter forms its
// blocks: up to the first instruction that ends a block, `maxOps`, or word
// `end` (exclusive). Each word is read once: another processor may be
// rewriting it.
BlockPlan planBlock(const uint32_t* words, uint32_t index, uint32_t end, uint32_t maxOps);

}  // namespace nimbrel
