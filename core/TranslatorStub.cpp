// Placeholder until the code generator lands: nothing translates.
#include "core/Translator.h"

namespace nimbrel {

struct Translator {};
void TranslatorDeleter::operator()(Translator* t) const { delete t; }
bool translatorBuilt() { return false; }
TranslatorHandle createTranslator(size_t, std::string& why) {
    why = "this build has no translator";
    return nullptr;
}
TranslatorCounts translatorCounts(const Translator&) { return {}; }
void flushTranslations(Translator&) {}
PassResult executeTranslated(Processor& p, uint32_t budget) { return executeBlocks(p, budget); }

}  // namespace nimbrel
