/*
 * Chooses the address range of a code window and turns the memory there into labelled,
 * disassembled lines.
 */
#include "frontend/CodeListing.h"

#include <algorithm>

#include "diagnostics/Disassembler.h"
#include "machine/DebugTarget.h"

namespace nimbrel {

uint32_t firstCodeLine(uint32_t pc, int count, uint32_t memorySize) {
    // With pc 0x8000 and 30 lines, 10 words go above, so the first is 0x7FD8.
    uint32_t above = uint32_t(count / 3) * 4;
    uint32_t first = (pc & ~3u) >= above ? (pc & ~3u) - above : 0;
    uint32_t span = uint32_t(count) * 4;
    // Near the end of memory the window moves back to stay full; memory smaller than the window is
    // left alone.
    if (memorySize >= span && first > memorySize - span) first = (memorySize - span) & ~3u;
    return first;
}

std::vector<CodeLine> codeLines(const DebugTarget& target, const SymbolTable& symbols, int n, uint32_t first,
                                int count) {
    first &= ~3u;
    uint32_t size = target.memorySize();
    uint32_t words = first >= size ? 0 : std::min<uint32_t>(uint32_t(std::max(count, 0)), (size - first) / 4);
    std::string bytes;
    if (words == 0 || !target.readMemory(first, words * 4, bytes)) return {};
    std::vector<uint32_t> points = target.breakpoints(n);
    std::vector<CodeLine> lines;
    lines.reserve(words);
    for (uint32_t i = 0; i < words; ++i) {
        uint32_t address = first + i * 4, word = 0;
        // Assembles the little-endian word from its highest byte down.
        for (int b = 3; b >= 0; --b) word = word << 8 | uint8_t(bytes[i * 4 + uint32_t(b)]);
        bool set = std::find(points.begin(), points.end(), address) != points.end();
        lines.push_back({address, word, symbolize(symbols, address, 0), disassembleFull(word, address, symbols), set});
    }
    return lines;
}

// R15 runs 8 ahead; the first mask drops its status bits, the second wraps addresses below 8.
uint32_t nextInstruction(const DebugTarget& target, int n) { return ((target.r15(n) & PcMask) - 8) & PcMask; }

}  // namespace nimbrel
