#pragma once
// The inside of a translator: its code memory, the table that finds a
// block's code, and how translated code hands control back. Shared by the
// stages of the translator (core/translator/) only.

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/Translator.h"
#include "platform/ExecutableMemory.h"

namespace nimbrel {

// Why translated code came back to the pass.
enum class ExitKind : uint32_t {
    Goto = 0,      // go on at `target`, nothing pending; `site` is the jump that may be chained there
    Ended = 1,     // an instruction ended the block as in the interpreter: R15, exceptions and the rest set
    Stale = 2,     // the words of the block at `target` (whose code is at `site`) changed: translate it again
    NoBudget = 3,  // the pass has fewer instructions left than the block at `target` holds
    Watched = 4,   // the instruction at `target` may touch a watched range: the watched pass runs it
};

// What the entry code returns: in rax the target and the kind, in rdx the
// executable address of the jump to chain (0 when there is none). The
// budget left goes back into Processor::passRemaining.
struct TranslatedExit {
    uint64_t targetAndKind;
    uint64_t site;
    uint32_t target() const { return uint32_t(targetAndKind); }
    ExitKind kind() const { return ExitKind(targetAndKind >> 32); }
};
using EnterCode = TranslatedExit (*)(Processor* p, const uint8_t* code, uint32_t budget);

// One translation: the block at word `index` in one mode.
struct TableEntry {
    uint32_t key;    // tableKey(); 0 when empty
    uint32_t count;  // instructions translated
    const uint8_t* code;
};

// A block that kept changing runs on the interpreter for a while: its entry
// holds its key with this bit, which no lookup from translated code
// matches, a count no budget reaches, and its last code (to be led to the
// next translation).
constexpr uint32_t InterpretedKey = 0x80000000;
constexpr uint32_t InterpretedCount = UINT32_MAX;
inline bool interpreted(const TableEntry& e) { return (e.key & InterpretedKey) != 0; }

// How long the translations of the block in one table slot have lasted, in
// instructions of the translator's clock: `strikes` counts the translations
// in a row found changed soon after they were made, `since` is when the
// last was made (or, while the block is interpreted, when to try again).
struct Churn {
    uint32_t key;
    uint32_t strikes;
    uint64_t since;
};

// A translation found changed within ShortLife instructions did not pay
// for itself. From the third such in a row the block is interpreted, for
// InterpretBase instructions, doubled with each further strike up to
// InterpretBase << MaxBackOffShift, then translated again; one that lasts
// ends the strikes. From such a block the interpreter runs a pass of at
// most InterpretedRun instructions before the translated pass looks again.
constexpr uint64_t ShortLife = 1 << 14;
constexpr uint32_t StrikesToInterpret = 3;
constexpr uint64_t InterpretBase = 1 << 12;
constexpr uint32_t MaxBackOffShift = 10;
constexpr uint32_t InterpretedRun = 256;

constexpr uint32_t TableSize = 8192;
constexpr uint32_t tableKey(uint32_t index, uint32_t mode) { return ((index + 1) << 2) | mode; }
constexpr uint32_t tableSlot(uint32_t index, uint32_t mode) {
    return (index ^ (index >> 13) ^ (mode << 11)) & (TableSize - 1);
}

// The jumps to a register's or a loaded address each keep the code of the
// targets they found in JumpCacheEntries entries, chosen by the target's
// low bits or, for a load into R15, by the address it loads from: the host
// knows where the jump goes without waiting for the load.
constexpr uint32_t JumpCacheEntries = 16;
constexpr uint32_t JumpCaches = 1024;

// The room a block's code may need at most: translation starts on a flush
// when less is free.
constexpr size_t MaxBlockCodeBytes = 48 * 1024;

struct Translator {
    Translator(size_t bytes, size_t offset)
        : codeBytes(bytes), codeOffset(offset),
          table(static_cast<TableEntry*>(std::calloc(TableSize, sizeof(TableEntry)))),
          jumpCaches(static_cast<TableEntry*>(std::calloc(size_t(JumpCaches) * JumpCacheEntries, sizeof(TableEntry)))) {
    }

    // The code memory is mapped when the first block is translated, so that
    // building a machine costs nothing more; `unavailable` once that failed.
    size_t codeBytes;
    size_t codeOffset;  // where the code starts in its first page
    ExecutableMemory memory;
    bool unavailable = false;
    size_t sharedCodeBytes = 0;  // the entry and exit code at the start
    size_t used = 0;             // bytes of memory in use
    uint32_t epoch = 0;          // moves on with every flush
    uint64_t clock = 0;          // instructions the processor ran in its passes: the age of translations
    uint32_t breakpointSeen = NoBreakpoint >> 2;
    uint32_t readLimitSeen = 0, writeLimitSeen = 0;  // the processor's limits the code holds
    EnterCode enter = nullptr;
    const uint8_t* exitCode = nullptr;  // the exits' common end, executable address
    TranslatorCounts counts{};
    struct Free {
        void operator()(void* block) const { std::free(block); }
    };
    std::unique_ptr<TableEntry[], Free> table;  // TableSize entries, zeroed
    std::unique_ptr<Churn[], Free> churn{static_cast<Churn*>(std::calloc(TableSize, sizeof(Churn)))};  // by slot
    // JumpCaches runs of JumpCacheEntries, handed out to the code translated
    // since the flush of jumpCachesEpoch; none when they could not be had.
    std::unique_ptr<TableEntry[], Free> jumpCaches;
    uint32_t jumpCachesUsed = 0, jumpCachesEpoch = 0;
};

// Writes the entry and exit code at the start of t's memory; false if it
// does not fit.
bool emitSharedCode(Translator& t, const Processor& p);

// Translates the block at word `index` in p's current mode, at most
// `maxOps` instructions of it, into t's memory; nullptr when the memory is
// full (the caller flushes and tries again). `count` gets the number of
// instructions translated.
const uint8_t* translateBlock(Translator& t, const Processor& p, uint32_t index, uint32_t maxOps, uint32_t& count);

// The translation of the block at word f in p's current mode, translated
// now if there is none; while the block is interpreted (interpreted(),
// until its time to try again), its marked entry; nullptr only if a block
// cannot be translated even into empty memory.
const TableEntry* translationOf(Translator& t, const Processor& p, uint32_t f);

// The block at word f, whose code starts at `old`, was found changed: its
// next translation replaces it, and jumps already chained to the old code
// go on to the new. A block whose translations keep changing soon is put
// on the interpreter instead (its marked entry).
const TableEntry* translateAgain(Translator& t, const Processor& p, uint32_t f, const uint8_t* old);

// Points the chainable jump at executable address `site` to `target`.
void patchJump(Translator& t, const uint8_t* site, const uint8_t* target);

}  // namespace nimbrel
