#pragma once
// ELF executables for 32-bit little-endian ARM, as ROM rows: the loadable
// segments, the entry point and the symbols. Pure: parses bytes in memory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

struct ElfSegment {
    uint32_t address;
    uint32_t fileOffset;
    uint32_t fileSize;
    uint32_t memorySize;  // the part beyond fileSize is zeroed
};

struct ElfSymbol {
    uint32_t address;
    std::string name;
};

struct ElfProgram {
    uint32_t entry = 0;
    std::vector<ElfSegment> segments;
    std::vector<ElfSymbol> symbols;  // by address, labels and objects only
};

// Whether the bytes start with the ELF magic.
bool isElf(std::string_view bytes);

// Parses an ELF file; nullopt with `error` set when it is not an executable
// for 32-bit little-endian ARM or any of its tables lies outside the file.
std::optional<ElfProgram> parseElf(std::string_view bytes, std::string& error);

// "label" or "label+0x1C" for `address`: the nearest symbol at or below it,
// within `reach` bytes; empty when there is none.
std::string symbolize(const std::vector<ElfSymbol>& symbols, uint32_t address, uint32_t reach = 0x10000);

}  // namespace nimbrel
