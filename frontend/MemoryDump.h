#pragma once
// Memory as a debugger shows it: lines of words in hex with their bytes as
// text, read and written only inside the machine's memory block.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

class Machine;

constexpr int DumpWordsPerLine = 4;
constexpr uint32_t DumpLineBytes = DumpWordsPerLine * 4;

struct DumpLine {
    uint32_t address;  // a multiple of DumpLineBytes
    int words;         // how many of the line's words lie inside the block
    std::array<uint32_t, DumpWordsPerLine> values;
    std::string text;  // the bytes inside the block, 32..126 as themselves, '.' otherwise
};

// `count` lines from the line holding `address`; lines past the end of the
// block are left out, a line it cuts holds only the words inside.
std::vector<DumpLine> memoryDump(Machine& machine, uint32_t address, int count);

// The word at `address` (rounded down to a word) as the next fetch and load
// will see it; nullopt outside the block.
std::optional<uint32_t> readMemoryWord(Machine& machine, uint32_t address);
// False, with nothing written, outside the block.
bool writeMemoryWord(Machine& machine, uint32_t address, uint32_t value);

}  // namespace nimbrel
