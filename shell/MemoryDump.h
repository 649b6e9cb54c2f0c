#pragma once
// Memory as the memory view shows it: lines of four hex words and their
// bytes as ASCII, never reading outside the block.

#include <cstdint>
#include <string>
#include <vector>

namespace nimbrel {

constexpr int MemoryDumpWordsPerLine = 4;

// `lines` lines from `address` rounded down to a word, each
// "00008000  E3A00000 E28F1014 E2800001 E5810000  ................" (bytes
// 32..126 as themselves, others as '.'); a word beyond the block's `size`
// bytes shows as "--------" and a line wholly beyond it is left out.
std::vector<std::string> memoryDump(const uint8_t* bytes, uint32_t size, uint32_t address, int lines);

// A hex address, with or without "0x"; false
// when it is not a 32-bit hex number.
bool parseHexAddress(const std::string& text, uint32_t& value);

}  // namespace nimbrel
