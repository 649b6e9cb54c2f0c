#pragma once
// The translating core: runs of ARM2 instructions compiled to x86-64 code,
// beside the decoded-block interpreter and observably identical to it. Each
// processor has a translator of its own (its code is never run or changed
// by another thread); a processor without one runs on the interpreter.

#include <cstdint>
#include <memory>
#include <string>

#include "core/RunLoop.h"

namespace nimbrel {

enum class CoreKind : uint8_t { Interpreter, Translator };

// "translator" or "interpreter", and back (false for any other name).
const char* coreName(CoreKind kind);
bool parseCoreName(const char* text, CoreKind& kind);

// Whether this build can translate: on an x86-64 host only.
bool translatorBuilt();
// The core a machine runs on unless told otherwise.
inline CoreKind defaultCore() { return translatorBuilt() ? CoreKind::Translator : CoreKind::Interpreter; }

struct Translator;
struct TranslatorDeleter {
    void operator()(Translator* t) const;
};
using TranslatorHandle = std::unique_ptr<Translator, TranslatorDeleter>;

// A translator with `codeBytes` of executable memory for its code, the
// processors' `copy`th (see translatorCodeOffset); nullptr, with the reason
// in `why`, when the build cannot translate or the host gives no executable
// memory.
TranslatorHandle createTranslator(size_t codeBytes, std::string& why, int copy = 1);

// The code budget of each processor of a machine of `processors`: a fixed
// budget for the whole machine, shared out, with a floor.
size_t translatorCodeBytes(int processors);
// Where the code of a machine's `copy`th translator starts in its first
// page. Processors that run one program translate it the same way, and
// copies of the code that lie a large power of two apart share the host's
// branch predictions, which then miss whenever one thread runs the copies
// in turn (the recording schedule, two processors on one core): each copy
// starts elsewhere, in cache lines and in pages.
size_t translatorCodeOffset(int copy);

// What a translator has done, for tests and the benchmarks.
struct TranslatorCounts {
    uint64_t blocksTranslated;
    uint64_t flushes;          // the whole cache emptied: full, or the breakpoints changed
    uint64_t staleBlocks;      // blocks found changed in memory (translated again or put on the interpreter)
    uint64_t chainsPatched;    // exits turned into direct jumps
    uint64_t untranslatable;   // blocks the generator refused even in empty memory (run on the interpreter)
    uint64_t backOffs;         // blocks that kept changing, put on the interpreter for a while
    uint64_t interpretedRuns;  // entries into such blocks, run on the interpreter
    uint64_t watchedExits;     // accesses that may touch a watched range, handed to the watched pass
    size_t codeBytesUsed;
    size_t codeBytes;
};
TranslatorCounts translatorCounts(const Translator& t);

// Forgets every translation (code written to memory is always seen anyway:
// this is for the debug points and for tests).
void flushTranslations(Translator& t);

}  // namespace nimbrel
