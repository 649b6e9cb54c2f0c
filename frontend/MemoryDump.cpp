#include "frontend/MemoryDump.h"

#include "machine/Machine.h"

namespace nimbrel {

std::vector<DumpLine> memoryDump(Machine& machine, uint32_t address, int count) {
    std::vector<DumpLine> lines;
    uint64_t size = machine.memorySize();
    for (uint64_t at = address / DumpLineBytes * uint64_t(DumpLineBytes); count > 0 && at < size;
         at += DumpLineBytes, --count) {
        DumpLine line{uint32_t(at), 0, {}, {}};
        for (int w = 0; w < DumpWordsPerLine && at + uint64_t(w) * 4 + 4 <= size; ++w) {
            line.values[size_t(w)] = machine.words()[at / 4 + uint64_t(w)];
            line.words = w + 1;
            for (int b = 0; b < 4; ++b) {
                uint8_t c = machine.bytes()[at + uint64_t(w) * 4 + uint64_t(b)];
                line.text += c >= 32 && c <= 126 ? char(c) : '.';
            }
        }
        lines.push_back(line);
    }
    return lines;
}

std::optional<uint32_t> readMemoryWord(Machine& machine, uint32_t address) {
    if (uint64_t(address / 4) * 4 + 4 > machine.memorySize()) return std::nullopt;
    return machine.words()[address / 4];
}

bool writeMemoryWord(Machine& machine, uint32_t address, uint32_t value) {
    if (uint64_t(address / 4) * 4 + 4 > machine.memorySize()) return false;
    machine.words()[address / 4] = value;
    return true;
}

}  // namespace nimbrel
