#pragma once
// Decoded blocks: runs of consecutive instructions, each with its handler
// chosen once, ending at the first instruction that may write the PC or
// change state. Every processor has a direct-mapped cache of them. A block
// keeps the words it was decoded from, and they are compared with memory
// each time the block is entered, so nothing is ever invalidated: code
// written by the OS layer (whose calls end blocks) or earlier by any
// processor is seen as a fetch would see it, and a store into the running
// block itself stops the block after it. Another processor's write into a
// block already running (a loop going round included) is seen once the pass
// is over, at most a pass's budget of instructions later.

#include <cstdint>
#include <cstring>

#include "core/Instructions.h"

namespace nimbrel {

constexpr uint32_t MaxBlockOps = 64;
constexpr uint32_t BlockCacheSlots = 1024;

// A block decoded as one instruction for a single step carries this in its
// tag, so that no lookup takes it for the whole block.
constexpr uint32_t ShortBlockTag = 0x80000000;
// A block that starts at a breakpoint of the processor's set carries this,
// so that no lookup matches it and the run loop stops in front of it. Blocks
// end in front of the set's breakpoints, and the cache is cleared whenever
// the set changes.
constexpr uint32_t BreakpointTag = 0x40000000;

struct DecodedBlock {
    uint32_t tag;          // word index of the first instruction + 1; 0 when the slot is empty
    uint32_t count;        // 1..MaxBlockOps
    const uint32_t* code;  // the first word in memory
    DecodedOp ops[MaxBlockOps];
    uint32_t words[MaxBlockOps];  // the words decoded, as one run to compare with memory
};

// The difference between the two words at b's op i and up in memory and
// the two decoded there.
inline uint64_t pairDifference(const DecodedBlock& b, uint32_t i) {
    uint64_t inMemory, decoded;
    std::memcpy(&inMemory, b.code + i, 8);
    std::memcpy(&decoded, b.words + i, 8);
    return inMemory ^ decoded;
}

// Whether memory still holds the words b was decoded from, compared two at a
// time: for a block of up to four ops two pairs, which may overlap, and
// otherwise pair by pair.
inline bool shortBlockUnchanged(const DecodedBlock& b) {
    uint32_t n = b.count;
    if (n == 1) return *b.code == b.words[0];
    return (pairDifference(b, 0) | pairDifference(b, n - 2)) == 0;
}
bool longBlockUnchanged(const DecodedBlock& b);
inline bool unchanged(const DecodedBlock& b) { return b.count > 4 ? longBlockUnchanged(b) : shortBlockUnchanged(b); }

struct BlockCache {
    DecodedBlock slots[BlockCacheSlots];

    DecodedBlock& slotFor(uint32_t index) { return slots[(index ^ (index >> 10)) & (BlockCacheSlots - 1)]; }
};

// Empties every slot.
void clearBlockCache(BlockCache& cache);

// Decodes the block starting at word `index` (below readLimit) into `b`: one
// op for a single step (`wanted` 1), otherwise the whole block. A pass's last
// few instructions are the start of a block that other passes end at other
// points of: decoded whole, it serves them all.
void decodeBlock(const Processor& p, DecodedBlock& b, uint32_t index, uint32_t wanted);

// Whether b holds the block at word `index`, decoded from the word now in
// memory, with at least `wanted` ops or all of them.
inline bool holds(const DecodedBlock& b, uint32_t index, uint32_t wanted) {
    bool decoded = b.tag == index + 1 || (b.tag == ((index + 1) | ShortBlockTag) && b.count >= wanted);
    return decoded && unchanged(b);
}

// Runs block b from its first op, at most `limit` ops; returns what the
// handlers return (see InstructionHandler).
inline uint32_t runBlock(Processor& p, const DecodedBlock& b, RegisterRow row, uint32_t limit) {
    return b.ops[0].handler(p, b.ops, row, limit);
}

}  // namespace nimbrel
