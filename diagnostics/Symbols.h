#pragma once
// The symbols of a loaded program, by address, and their names for an
// address: "label" or "label+0x1C".

#include <cstdint>
#include <string>
#include <vector>

namespace nimbrel {

struct Symbol {
    uint32_t address;
    std::string name;

    bool operator==(const Symbol&) const = default;
};

// Sorted by address.
using SymbolTable = std::vector<Symbol>;

// The nearest symbol at or below `address`, within `reach` bytes, as "label"
// or "label+0x1C"; empty when there is none.
std::string symbolize(const SymbolTable& symbols, uint32_t address, uint32_t reach = 0x10000);

}  // namespace nimbrel
