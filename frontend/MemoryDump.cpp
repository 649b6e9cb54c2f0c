/*
 * Reads and writes the machine's memory through its debug target, as dump lines or as single
 * words, lowest byte first. Addresses are rounded down to a line or word before use.
 */
#include "frontend/MemoryDump.h"

#include "machine/LittleEndian.h"
#include "machine/Machine.h"

namespace nimbrel {

std::vector<DumpLine> memoryDump(Machine& machine, uint32_t address, int count) {
    const DebugTarget& target = machine.debugTarget();
    std::vector<DumpLine> lines;
    uint64_t size = target.memorySize();
    std::string bytes;
    // The position is 64 bits wide so that stepping past the last line below 2^32 ends the loop
    // instead of wrapping to 0. Address 0x1237 starts at 0x1230.
    for (uint64_t at = address / DumpLineBytes * uint64_t(DumpLineBytes); count > 0 && at < size;
         at += DumpLineBytes, --count) {
        DumpLine line{uint32_t(at), 0, {}, {}};
        // With 8 bytes left in the block the line holds 2 words; the other values stay 0.
        line.words = int(std::min<uint64_t>(DumpWordsPerLine, (size - at) / 4));
        target.readMemory(uint32_t(at), uint32_t(line.words) * 4, bytes);
        for (int w = 0; w < line.words; ++w) {
            const uint8_t* word = reinterpret_cast<const uint8_t*>(bytes.data()) + w * 4;
            line.values[size_t(w)] = littleWord(word);
            for (int b = 0; b < 4; ++b) line.text += word[b] >= 32 && word[b] <= 126 ? char(word[b]) : '.';
        }
        lines.push_back(line);
    }
    return lines;
}

std::optional<uint32_t> readMemoryWord(Machine& machine, uint32_t address) {
    std::string bytes;
    if (!machine.debugTarget().readMemory(address & ~3u, 4, bytes)) return std::nullopt;
    return littleWord(reinterpret_cast<const uint8_t*>(bytes.data()));
}

bool writeMemoryWord(Machine& machine, uint32_t address, uint32_t value) {
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    return machine.debugTarget().writeMemory(address & ~3u, std::string_view(bytes, 4));
}

}  // namespace nimbrel
