#include "core/Translator.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include "core/translator/TranslatorCache.h"
#include "platform/TraceLog.h"
#endif

namespace nimbrel {

const char* coreName(CoreKind kind) { return kind == CoreKind::Translator ? "translator" : "interpreter"; }

bool parseCoreName(const char* text, CoreKind& kind) {
    if (std::strcmp(text, "translator") == 0)
        kind = CoreKind::Translator;
    else if (std::strcmp(text, "interpreter") == 0)
        kind = CoreKind::Interpreter;
    else
        return false;
    return true;
}

size_t translatorCodeBytes(int processors) {
    constexpr size_t MachineBudget = size_t(64) << 20;
    constexpr size_t Floor = size_t(1) << 20;
    size_t share = MachineBudget / size_t(processors < 1 ? 1 : processors);
    return share < Floor ? Floor : share;
}

#if defined(__x86_64__)

bool translatorBuilt() { return true; }

void TranslatorDeleter::operator()(Translator* t) const { delete t; }

namespace {

// Whether the host gives executable memory at all, tried once per process;
// empty when it does, else why not.
const std::string& executableMemoryRefusal() {
    static const std::string refusal = [] {
        ExecutableMemory probe;
        return probe.map(4096) ? std::string() : probe.why();
    }();
    return refusal;
}

}  // namespace

TranslatorHandle createTranslator(size_t codeBytes, std::string& why) {
    if (const std::string& refusal = executableMemoryRefusal(); !refusal.empty()) {
        why = "no executable memory: " + refusal;
        return nullptr;
    }
    TranslatorHandle t(new Translator(std::max(codeBytes, 2 * MaxBlockCodeBytes)));
    if (!t->table) {
        why = "no memory for its table";
        return nullptr;
    }
    return t;
}

TranslatorCounts translatorCounts(const Translator& t) {
    TranslatorCounts c = t.counts;
    c.codeBytesUsed = t.used;
    c.codeBytes = t.memory.valid() ? t.memory.size() : t.codeBytes;
    return c;
}

void flushTranslations(Translator& t) {
    std::fill_n(t.table.get(), TableSize, TableEntry{});
    t.used = t.sharedCodeBytes;
    ++t.epoch;
    ++t.counts.flushes;
}

namespace {

// The translation of the block at word f in the current mode, translated
// now if there is none; nullptr only if a block cannot be translated even
// into empty memory.
const TableEntry* translationOf(Translator& t, const Processor& p, uint32_t f) {
    uint32_t mode = p.r15 & ModeMask;
    TableEntry& e = t.table[tableSlot(f, mode)];
    uint32_t key = tableKey(f, mode);
    if (e.key == key) return &e;
    if (!t.memory.valid() && !t.memory.map(t.codeBytes)) {
        t.unavailable = true;
        p.traceLog->tracef(p.number, EmulatorErrors,
                           "The translator cannot run (no executable memory: %s): running on the interpreter",
                           t.memory.why().c_str());
        return nullptr;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (t.sharedCodeBytes == 0) {
            if (!emitSharedCode(t, p)) return nullptr;
            t.used = t.sharedCodeBytes;
        }
        uint32_t count = 0;
        if (t.memory.size() - t.used >= MaxBlockCodeBytes)
            if (const uint8_t* code = translateBlock(t, p, f, MaxBlockOps, count)) {
                ++t.counts.blocksTranslated;
                e = {key, count, code};
                return &e;
            }
        flushTranslations(t);  // full: start again from empty memory
    }
    ++t.counts.untranslatable;
    return nullptr;
}

// The block at word f, whose code starts at `old`, was found changed: its
// next translation replaces it, and jumps already chained to the old code
// go on to the new.
const TableEntry* translateAgain(Translator& t, const Processor& p, uint32_t f, const uint8_t* old) {
    uint32_t mode = p.r15 & ModeMask;
    TableEntry& e = t.table[tableSlot(f, mode)];
    if (e.key == tableKey(f, mode)) e = {};
    uint32_t epoch = t.epoch;
    ++t.counts.staleBlocks;
    const TableEntry* fresh = translationOf(t, p, f);
    if (fresh && old && t.epoch == epoch) patchJump(t, old, fresh->code);
    return fresh;
}

// The interpreter runs the rest of a pass the translated code cannot: fewer
// instructions left than the next block holds, or no translation.
PassResult interpretRest(Processor& p, uint32_t budget, bool executed) {
    PassResult r = executeBlocks(p, budget);
    return executed && r == PassResult::Idle ? PassResult::Executed : r;
}

}  // namespace

PassResult executeTranslated(Processor& p, uint32_t budget) {
    Translator& t = *p.translator;
    // A pass of one instruction (a single step, the deterministic runner)
    // is quicker on the interpreter than in and out of translated code.
    if (t.unavailable || budget == 1) [[unlikely]]
        return executeBlocks(p, budget);
    uint32_t breakpoint = p.breakpoint.load(std::memory_order_relaxed) >> 2;
    p.passBreakpoint = breakpoint;
    // Blocks are cut in front of the breakpoint and their code holds the
    // memory's limits, so a change of either empties the cache.
    if (breakpoint != t.breakpointSeen || p.readLimit != t.readLimitSeen || p.writeLimit != t.writeLimitSeen)
        [[unlikely]] {
        if (t.used > t.sharedCodeBytes) flushTranslations(t);  // something was translated
        t.breakpointSeen = breakpoint;
        t.readLimitSeen = p.readLimit;
        t.writeLimitSeen = p.writeLimit;
    }
    uint32_t words = p.readLimit >> 2;
    bool executed = false;
    // The jump that left for word chainTarget, to be pointed at its code
    // once that is found, unless a reset or a flush came between.
    const uint8_t* chainSite = nullptr;
    uint32_t chainTarget = 0, chainEpoch = 0;
    for (;;) {
        uint32_t f = ((p.r15 & PcMask) >> 2) - 2;
        if (breakpoint == f || isBreakpointWord(p.debug, f)) [[unlikely]]
            return stopInFront(p, budget, executed);
        bool ended = true;
        if (f < words) [[likely]] {
            const TableEntry* e = translationOf(t, p, f);
            if (e != nullptr && budget < e->count && executed && p.threadPasses != 0) {
                p.passRemaining = budget;  // the next pass starts with this block
                return PassResult::Executed;
            }
            if (e == nullptr || budget < e->count) return interpretRest(p, budget, executed);
            if (chainSite && chainTarget == f && chainEpoch == t.epoch) {
                patchJump(t, chainSite, e->code);
                ++t.counts.chainsPatched;
            }
            chainSite = nullptr;
            p.flags = unpackFlags(p.r15);
            TranslatedExit x = t.enter(&p, e->code, budget);
            executed = executed || x.kind() != ExitKind::Stale || budget != p.passRemaining;
            budget = p.passRemaining;
            p.passRemaining = 0;
            switch (x.kind()) {
            case ExitKind::Goto:
                // As after a block that ran to its end: the PC field at the
                // last instruction run, the flags back in R15.
                p.r15 = withPcField(withFlags(p.r15, p.flags), x.target() + 4);
                ended = false;
                if (x.site != 0) {
                    chainSite = reinterpret_cast<const uint8_t*>(x.site);
                    chainTarget = x.target() >> 2;
                    chainEpoch = t.epoch;
                }
                break;
            case ExitKind::Ended: break;
            case ExitKind::Stale:
                // At the start of this block or of one chained to.
                p.r15 = withPcField(withFlags(p.r15, p.flags), x.target() + 8);
                if (translateAgain(t, p, x.target() >> 2, reinterpret_cast<const uint8_t*>(x.site)) == nullptr)
                    return interpretRest(p, budget, executed);
                continue;
            case ExitKind::NoBudget:  // the loop top hands the rest to the interpreter
                p.r15 = withPcField(withFlags(p.r15, p.flags), x.target() + 4);
                ended = false;
                break;
            }
        } else {
            executed = true;
            p.pendingException = ExceptionKind::PrefetchAbort;
            --budget;
        }
        if (!goesOnAfterBlock(p, ended, budget)) return PassResult::Executed;
    }
}

#endif

}  // namespace nimbrel
