#pragma once
// Decoded blocks: runs of consecutive instructions, each with its handler
// chosen once, ending at the first instruction that may write the PC or
// change state. Every processor has a direct-mapped cache of them. Each op
// keeps the word it was decoded from, and that word is compared with memory
// before the op runs, so code written by any processor or by the OS layer is
// seen exactly as a fetch would see it and nothing is ever invalidated.

#include <cstdint>

#include "core/Instructions.h"

namespace nimbrel {

constexpr uint32_t MaxBlockOps = 64;
constexpr uint32_t BlockCacheSlots = 1024;

// A block decoded only as far as a short pass needed carries this in its tag,
// so that no lookup takes it for the whole block.
constexpr uint32_t ShortBlockTag = 0x80000000;

struct DecodedBlock {
    uint32_t tag;    // word index of the first instruction + 1; 0 when the slot is empty
    uint32_t count;  // 1..MaxBlockOps
    DecodedOp ops[MaxBlockOps];
};

struct BlockCache {
    DecodedBlock slots[BlockCacheSlots];

    DecodedBlock& slotFor(uint32_t index) { return slots[(index ^ (index >> 10)) & (BlockCacheSlots - 1)]; }
};

// Decodes the block starting at word `index` (below readLimit) into `b`, at
// most `wanted` ops of it: a single step decodes one instruction, not 32.
void decodeBlock(const Processor& p, DecodedBlock& b, uint32_t index, uint32_t wanted);

// Whether b holds the block at word `index`, decoded from the word now in
// memory, with at least `wanted` ops or all of them.
inline bool holds(const DecodedBlock& b, uint32_t index, uint32_t wanted) {
    bool decoded = b.tag == index + 1 || (b.tag == ((index + 1) | ShortBlockTag) && b.count >= wanted);
    return decoded && *b.ops[0].code == b.ops[0].word;
}

// Runs block b from its first op, at most `limit` ops; returns what the
// handlers return (see InstructionHandler).
inline uint32_t runBlock(Processor& p, const DecodedBlock& b, RegisterRow row, uint32_t limit) {
    return b.ops[0].handler(p, b.ops, row, limit);
}

} // namespace nimbrel
