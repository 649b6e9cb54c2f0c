/*
 * Converts core names and shares out code memory between a machine's translators.
 */
#include "core/Translator.h"

#include <cstring>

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

size_t translatorCodeOffset(int copy) {
    constexpr size_t Step = 4096 + 64;  // a page and a cache line
    constexpr size_t Span = size_t(1) << 17;
    // Copies 1, 2 and 3 start at 0, 4160 and 8320; copy 33 wraps to 2048, still on a cache-line
    // boundary.
    return size_t(copy < 1 ? 0 : copy - 1) * Step % Span;
}

size_t translatorCodeBytes(int processors) {
    constexpr size_t MachineBudget = size_t(64) << 20;
    constexpr size_t Floor = size_t(1) << 20;
    size_t share = MachineBudget / size_t(processors < 1 ? 1 : processors);
    // Four processors get 16 MB each; past 64 the floor holds and the total exceeds MachineBudget.
    return share < Floor ? Floor : share;
}

}  // namespace nimbrel
