// Hosts without a code generator: nothing translates, every machine runs on
// the interpreter.
#include "core/Translator.h"
#include "core/translator/HostFeatures.h"

namespace nimbrel {

// Empty but complete, as the deleter's `delete` needs; createTranslator here never makes one.
struct Translator {};
void TranslatorDeleter::operator()(Translator* t) const { delete t; }
bool translatorBuilt() { return false; }
TranslatorHandle createTranslator(size_t, std::string& why, int) {
    why = "this build has no code generator for its host";
    return nullptr;
}
TranslatorCounts translatorCounts(const Translator&) { return {}; }
void flushTranslations(Translator&) {}
bool hostHas(HostFeature) { return false; }
uint64_t choicesWithout(HostFeature) { return 0; }
void allowHostFeatures(uint32_t) {}
// Leaves the same result and passRemaining as the interpreter's pass, so executeCounted counts
// instructions correctly either way.
PassResult executeTranslated(Processor& p, uint32_t budget) { return executeBlocks(p, budget); }
// executeWatched looks at each access itself, so watchpoints need no checks in generated code.
PassResult executeTranslatedWatched(Processor& p, uint32_t budget) { return executeWatched(p, budget); }

}  // namespace nimbrel
