// The translator's state: its code memory and the table that finds a
// block's code, translated on first use, again when its words changed (or
// left to the interpreter for a while when they keep changing), and all
// forgotten when the memory is full.

#include <algorithm>

#include "core/translator/TranslatorCache.h"
#include "platform/TraceLog.h"

namespace nimbrel {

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

TranslatorHandle createTranslator(size_t codeBytes, std::string& why, int copy) {
    if (const std::string& refusal = executableMemoryRefusal(); !refusal.empty()) {
        why = "no executable memory: " + refusal;
        return nullptr;
    }
    TranslatorHandle t(new Translator(std::max(codeBytes, 2 * MaxBlockCodeBytes), translatorCodeOffset(copy)));
    if (!t->table || !t->churn) {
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

// A translation of the block `key` was made in `slot` now.
void noteTranslated(Translator& t, uint32_t slot, uint32_t key) {
    Churn& c = t.churn[slot];
    if (c.key != key) c = {key, 0, 0};
    c.since = t.clock;
}

// The block `key` in `slot` was found changed: whether its translations
// keep changing soon, and if so until when it is interpreted.
bool keepsChanging(Translator& t, uint32_t slot, uint32_t key) {
    Churn& c = t.churn[slot];
    if (c.key != key || t.clock - c.since >= ShortLife) {
        c = {key, 0, t.clock};  // it lasted: the strikes start again
        return false;
    }
    c.strikes = std::min(c.strikes + 1, StrikesToInterpret + MaxBackOffShift);
    if (c.strikes < StrikesToInterpret) return false;
    c.since = t.clock + (InterpretBase << (c.strikes - StrikesToInterpret));
    return true;
}

// translationOf when the table has no translation of the block: kept out
// of line, so that the lookup alone stays short.
[[gnu::noinline]] const TableEntry* translateInto(Translator& t, const Processor& p, uint32_t f, uint32_t slot,
                                                  uint32_t key) {
    TableEntry& e = t.table[slot];
    const uint8_t* old = nullptr;  // the code of an interpreted block whose time is up
    if (e.key == (key | InterpretedKey)) {
        if (t.clock < t.churn[slot].since) return &e;
        old = e.code;
        e = {};
    }
    if (!t.memory.valid() && !t.memory.map(t.codeBytes, t.codeOffset)) {
        t.unavailable = true;
        p.traceLog->tracef(p.number, EmulatorErrors,
                           "The translator cannot run (no executable memory: %s): running on the interpreter",
                           t.memory.why().c_str());
        return nullptr;
    }
    uint32_t epoch = t.epoch;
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
                noteTranslated(t, slot, key);
                if (old && t.epoch == epoch) patchJump(t, old, code);
                return &e;
            }
        flushTranslations(t);  // full: start again from empty memory
    }
    ++t.counts.untranslatable;
    return nullptr;
}

}  // namespace

const TableEntry* translationOf(Translator& t, const Processor& p, uint32_t f) {
    uint32_t mode = p.r15 & ModeMask, slot = tableSlot(f, mode), key = tableKey(f, mode);
    if (t.table[slot].key == key) return &t.table[slot];
    return translateInto(t, p, f, slot, key);
}

const TableEntry* translateAgain(Translator& t, const Processor& p, uint32_t f, const uint8_t* old) {
    uint32_t mode = p.r15 & ModeMask, slot = tableSlot(f, mode), key = tableKey(f, mode);
    TableEntry& e = t.table[slot];
    // Already interpreted: a jump chained to its last code found it changed.
    if (e.key == (key | InterpretedKey)) return &e;
    ++t.counts.staleBlocks;
    if (e.key == key) {
        if (keepsChanging(t, slot, key)) {
            e = {key | InterpretedKey, InterpretedCount, e.code};
            ++t.counts.backOffs;
            return &e;
        }
        e = {};
    }
    uint32_t epoch = t.epoch;
    const TableEntry* fresh = translationOf(t, p, f);
    if (fresh && old && t.epoch == epoch) patchJump(t, old, fresh->code);
    return fresh;
}

}  // namespace nimbrel
