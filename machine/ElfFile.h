#pragma once
// ELF executables for 32-bit little-endian ARM, as ROM rows: the loadable
// segments, the entry point and the symbols. Pure: parses bytes in memory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/Symbols.h"

namespace nimbrel {

struct ElfSegment {
    uint32_t address;
    uint32_t fileOffset;
    uint32_t fileSize;
    uint32_t memorySize;  // the part beyond fileSize is zeroed
};

struct ElfProgram {
    uint32_t entry = 0;
    std::vector<ElfSegment> segments;
    SymbolTable symbols;  // by address, labels and objects only
};

// Whether the bytes start with the ELF magic.
bool isElf(std::string_view bytes);

// Parses an ELF file; nullopt with `error` set when it is not an executable
// for 32-bit little-endian ARM or any of its tables lies outside the file.
std::optional<ElfProgram> parseElf(std::string_view bytes, std::string& error);
// The same for the first bytes of a longer file of `fileSize` bytes, as far
// as it was read: a loadable segment or program header past them is
// refused as such, a symbol table past them is left out.
std::optional<ElfProgram> parseElfStart(std::string_view bytes, uint64_t fileSize, std::string& error);

}  // namespace nimbrel
