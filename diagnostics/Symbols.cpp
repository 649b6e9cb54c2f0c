/*
 * Names an address by binary search for the last symbol at or below it, which needs the table
 * sorted.
 */
#include "diagnostics/Symbols.h"

#include <algorithm>
#include <cstdio>

namespace nimbrel {

std::string symbolize(const SymbolTable& symbols, uint32_t address, uint32_t reach) {
    auto after = std::upper_bound(symbols.begin(), symbols.end(), address,
                                  [](uint32_t a, const Symbol& s) { return a < s.address; });
    if (after == symbols.begin()) return {};
    // The search stops one past the wanted entry; of several symbols at one address, the last is
    // used.
    const Symbol& s = *(after - 1);
    uint32_t offset = address - s.address;
    if (offset > reach) return {};
    if (offset == 0) return s.name;
    char text[16];
    std::snprintf(text, sizeof text, "+0x%X", offset);
    return s.name + text;
}

}  // namespace nimbrel
