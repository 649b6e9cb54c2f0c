#pragma once
// The decoded form of an instruction, the classification of instruction
// words, and the decode that picks each word's handler.

#include <array>
#include <cstdint>
#include <iterator>
#include <utility>

#include "core/InstructionFields.h"
#include "core/Processor.h"

namespace nimbrel {

struct DecodedOp;

// The registers of one mode, as a row of the register map.
using RegisterRow = uint32_t* const*;

// Executes the instruction of `op` (a conditional one only if its condition
// passes: the decode gives those a handler that tests it first), with `row`
// the registers of the current mode, then the rest of its block: each
// handler that lets the block go on hands over to the next op itself
// (continueBlock), at most `left` ops counting this one (a loop going round
// passes on all the pass allows: its last op ends it). It returns the
// number of ops of that allowance left unrun, with BlockEnded set when a
// handler ended the block: it wrote the PC, left an exception pending, or
// did something the run loop has to look at (an OS call, a change of mode or
// status bits). Only such a handler may change the mode, so one row serves a
// whole block. A handler that ends the block has set R15's PC field to its
// own instruction's first.
using InstructionHandler = uint32_t (*)(Processor&, const DecodedOp* op, RegisterRow row, uint32_t left);

constexpr uint32_t BlockEnded = 0x80000000;
// Set beside the count by a store that wrote its own block (stopAfter): the
// run loop goes on at the next instruction, as after a block's end; the
// translated code tells it from a plain end by it.
constexpr uint32_t BlockStopped = 0x40000000;

struct DecodedOp {
    // For a conditional instruction the gate of its condition, which runs
    // `body` when the condition holds; otherwise (and for the loop handlers,
    // which test their conditions themselves) `body` itself.
    InstructionHandler handler;
    InstructionHandler body;
    uint32_t word;
    uint32_t pc;  // the PC field R15 holds while this instruction runs: its address + 8
    // Taken from the word once, so that no handler extracts them again:
    uint32_t operand;        // the rotated immediate, the offset, the shift amount or the branch target
    uint8_t rd, rn, rm, rs;  // for a multiply, rd is its destination and rn the register it adds
    uint8_t position;        // the op's place in its block
    uint8_t blockCount;      // the number of ops in its block
    uint32_t blockStart;     // the byte address of its block's first instruction
};

// Whether a store to the words [index, index + count) has written the block
// of `op`: the block then stops after the store, before it could run a word
// no longer the one decoded.
[[gnu::always_inline]] inline bool writesOwnBlock(const DecodedOp& op, uint32_t index, uint32_t count) {
    uint32_t start = op.blockStart >> 2;
    return index - start < op.blockCount || start - index < count;
}

// Inside a block R15's PC field and flags are brought up to date only by the
// handlers that read or write R15, or that can raise an exception, and when
// the block stops.
inline void syncR15(Processor& p, const DecodedOp& op) { p.r15 = withPcField(withFlags(p.r15, p.flags), op.pc); }

// The address of the instruction after op.
inline uint32_t addressAfter(const DecodedOp& op) { return (op.pc - 4) & PcMask; }

// What a BL at op leaves in R14: R15 with the address after it.
inline uint32_t linkValue(const Processor& p, const DecodedOp& op) {
    return withPcField(withFlags(p.r15, p.flags), addressAfter(op));
}

// Whether condition C holds for flags f.
template <uint32_t C>
[[gnu::always_inline]] constexpr bool conditionHolds(const Flags& f) {
    bool n = int32_t(f.n) < 0, z = f.z == 0, c = f.c != 0, v = int32_t(f.v) < 0;
    bool nEqualsV = int32_t(f.n ^ f.v) >= 0;
    switch (C) {
    case 0: return z;
    case 1: return !z;
    case 2: return c;
    case 3: return !c;
    case 4: return n;
    case 5: return !n;
    case 6: return v;
    case 7: return !v;
    case 8: return c && !z;
    case 9: return !c || z;
    case 10: return nEqualsV;
    case 11: return !nEqualsV;
    case 12: return !z && nEqualsV;
    case 13: return z || !nEqualsV;
    case 14: return true;
    default: return false;
    }
}

// The same as a table: bit f of entry c is set when condition c holds for
// flags NZCV = f.
template <size_t... C>
consteval std::array<uint16_t, 16> buildConditionTable(std::index_sequence<C...>) {
    std::array<uint16_t, 16> t{};
    for (uint32_t f = 0; f < 16; ++f) ((t[C] |= uint16_t(conditionHolds<C>(unpackFlags(f << 28)) ? 1u << f : 0)), ...);
    return t;
}

inline constexpr std::array<uint16_t, 16> conditionTable = buildConditionTable(std::make_index_sequence<16>{});

inline bool conditionPassed(uint32_t r15, uint32_t condition) {
    return (conditionTable[condition & 15] >> (r15 >> 28)) & 1;
}

// After an instruction that wrote the PC and nothing else the loop must see:
// runs on in the block at the new PC if it is decoded and unchanged, not at
// the breakpoint and the pass has ops to spare; otherwise ends the block.
uint32_t linkBlock(Processor& p, uint32_t left);

// The same for a jump to byte address `target` (a PC field value) in the
// mode of `row`, without the PC written yet: it is written only if the
// block ends here.
uint32_t continueAt(Processor& p, uint32_t target, RegisterRow row, uint32_t left);

// After an instruction that lets its block go on (or a conditional one
// skipped): runs the next op, unless the allowance is spent. After the last
// op of its block it goes on into the block after it while the pass allows.
[[gnu::always_inline]] inline uint32_t continueBlock(Processor& p, const DecodedOp* op, RegisterRow row,
                                                     uint32_t left) {
    if (--left == 0) {
        if (op->position + 1 == op->blockCount && p.passRemaining != 0) return continueAt(p, addressAfter(*op), row, 1);
        syncR15(p, *op);
        return 0;
    }
    const DecodedOp* next = op + 1;
    return next->handler(p, next, row, left);
}

// Stops the block after op, which has written a word of it: the run loop goes
// on at the next instruction, whose block is checked against memory again.
inline uint32_t stopAfter(Processor& p, const DecodedOp* op, uint32_t left) {
    syncR15(p, *op);
    return (left - 1) | BlockStopped;
}

// The gate of condition C: the op's body if the condition holds, otherwise
// straight on to the next op.
template <uint32_t C>
uint32_t conditionGate(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left) {
    if (!conditionHolds<C>(p.flags)) return continueBlock(p, op, row, left);
    return op->body(p, op, row, left);
}

inline uint32_t endBlock(uint32_t left) { return (left - 1) | BlockEnded; }

// The end of a block: a plain PC write links to the next block, anything else
// (an exception, a status change) goes back to the loop.
inline uint32_t leaveBlock(Processor& p, uint32_t left) {
    return p.pcWritten != 0 && p.pendingException == ExceptionKind::None ? linkBlock(p, left) : endBlock(left);
}

// After a memory access: whether its block goes on. A fault (an access out
// of range) ends it, with the PC field brought up to date for the exception,
// and so does a write to the PC, which only an access naming R15 can make.
template <bool NamesPc>
[[gnu::always_inline]] inline bool accessLetsBlockGoOn(Processor& p, const DecodedOp& op, bool inRange) {
    if constexpr (NamesPc) return inRange && p.pcWritten == 0;
    if (!inRange) [[unlikely]] {
        syncR15(p, op);
        return false;
    }
    return true;
}

// The end of a handler whose instruction may or may not have ended the block.
[[gnu::always_inline]] inline uint32_t proceed(bool goOn, Processor& p, const DecodedOp* op, RegisterRow row,
                                               uint32_t left) {
    return goOn ? continueBlock(p, op, row, left) : leaveBlock(p, left);
}

// The same after a memory access, which may have stored into its own block.
[[gnu::always_inline]] inline uint32_t proceedAfterAccess(bool goOn, bool wroteOwnBlock, Processor& p,
                                                          const DecodedOp* op, RegisterRow row, uint32_t left) {
    if (!goOn) return leaveBlock(p, left);
    if (wroteOwnBlock) [[unlikely]]
        return stopAfter(p, op, left);
    return continueBlock(p, op, row, left);
}

// The amount of a shift by an immediate: 0 in the handlers made for 0, never
// 0 in the others (which so leave out the special cases of 0).
template <bool ZeroAmount>
[[gnu::always_inline]] inline uint32_t immediateShiftAmount(const DecodedOp& op) {
    if constexpr (ZeroAmount) return 0;
    if (op.operand == 0) __builtin_unreachable();
    return op.operand;
}

// The handlers of the classes with a single form (Branch.cpp,
// SoftwareInterrupt.cpp). They keep R15's PC field up to date themselves.
uint32_t branch(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left);
uint32_t softwareInterrupt(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left);
uint32_t extendedInstruction(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left);
uint32_t undefinedInstruction(Processor& p, const DecodedOp* op, RegisterRow row, uint32_t left);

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

// The 64 keys as runs of one class, in key order. The coprocessor space is
// undefined (there is no coprocessor), in three runs: the data transfers and
// the two halves of the rest, as the disassembly names them.
struct KeyRange {
    uint8_t first, last;
    InstructionClass instructionClass;
};

inline constexpr KeyRange keyRanges[] = {
    {0, 0, InstructionClass::DataProcessingImmediateShift},
    {1, 1, InstructionClass::DataProcessingRegisterShift},
    {2, 2, InstructionClass::DataProcessingImmediateShift},
    {3, 3, InstructionClass::Multiply},
    {4, 4, InstructionClass::DataProcessingImmediateShift},
    {5, 5, InstructionClass::DataProcessingRegisterShift},
    {6, 6, InstructionClass::DataProcessingImmediateShift},
    {7, 7, InstructionClass::Undefined},
    {8, 15, InstructionClass::DataProcessingImmediate},
    {16, 23, InstructionClass::SingleTransferImmediate},
    {24, 24, InstructionClass::SingleTransferRegister},
    {25, 25, InstructionClass::Undefined},
    {26, 26, InstructionClass::SingleTransferRegister},
    {27, 27, InstructionClass::Undefined},
    {28, 28, InstructionClass::SingleTransferRegister},
    {29, 29, InstructionClass::Extended},
    {30, 30, InstructionClass::SingleTransferRegister},
    {31, 31, InstructionClass::Undefined},
    {32, 39, InstructionClass::BlockTransfer},
    {40, 47, InstructionClass::Branch},
    {48, 55, InstructionClass::Undefined},
    {56, 57, InstructionClass::Undefined},
    {58, 59, InstructionClass::Undefined},
    {60, 63, InstructionClass::SoftwareInterrupt},
};

// The run that holds `key`.
constexpr const KeyRange& keyRangeOf(uint32_t key) {
    for (const KeyRange& r : keyRanges)
        if (key <= r.last) return r;
    return keyRanges[std::size(keyRanges) - 1];
}

consteval std::array<InstructionClass, 64> buildClassTable() {
    std::array<InstructionClass, 64> t{};
    uint32_t next = 0;
    for (const KeyRange& r : keyRanges) {
        // The runs follow each other without a gap or an overlap.
        if (r.first != next || r.last < r.first) throw "key ranges must cover every key once, in order";
        for (uint32_t key = r.first; key <= r.last; ++key) t[key] = r.instructionClass;
        next = r.last + 1u;
    }
    if (next != 64) throw "key ranges must end at key 63";
    return t;
}

inline constexpr std::array<InstructionClass, 64> instructionClasses = buildClassTable();

constexpr InstructionClass instructionClass(uint32_t w) { return instructionClasses[fields::decodeKey(w)]; }

// The handler of word w, whatever its condition: specialised at compile time
// on bits 27..20 and 7..4 (the decode index), on whether the instruction
// names R15 at all and on whether a shift by an immediate shifts by 0.
InstructionHandler handlerFor(uint32_t w);

// Word w, with PC field `pc` (its address + 8), decoded: its handler behind
// the gate of its condition, and its fields. Its place in a block is left 0.
DecodedOp decodeOp(uint32_t w, uint32_t pc);

// The handler of branch w when it jumps back to the first instruction of its
// own block: the loop goes on without looking the block up. It tests its
// condition itself, so it needs no gate (Loops.cpp).
InstructionHandler loopHandlerFor(uint32_t w);
// The handler of `compare` when loop branch `branch` follows it and the two
// can run as one; nullptr when they cannot.
InstructionHandler compareAndLoopHandlerFor(uint32_t compare, uint32_t branch);

// The handler variants of one decode index: for words that never name R15
// and for words that do (these keep R15's PC field up to date).
struct HandlerVariants {
    InstructionHandler pcFree;
    InstructionHandler namingPc;
};
extern const std::array<HandlerVariants, 4096> decodeTable;
// The same for words that shift a register by an immediate 0 (a plain
// register operand or offset, LSR #32, ASR #32, RRX); for every other class
// the same handlers as decodeTable.
extern const std::array<HandlerVariants, 4096> zeroShiftDecodeTable;

}  // namespace nimbrel
