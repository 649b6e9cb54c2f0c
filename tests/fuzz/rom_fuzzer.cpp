// Random ROM images: the input's first words are the row's address and the
// start address, the rest is the image, raw or an ELF file. Reset loads it
// (what does not fit in memory is left out; an ELF file's segments go to
// their own addresses) and plants the start branch; nothing else in memory
// may change. Then the processor runs it for a while.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/RunLoop.h"
#include "machine/ElfFile.h"
#include "tests/fuzz/FuzzMachine.h"

using namespace nimbrel;
using namespace nimbrel::fuzz;

namespace {

constexpr size_t HeaderBytes = 8;
constexpr int Passes = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzMachine& f = freshMachine();
    Machine& m = *f.machine;
    uint32_t memory = m.memorySize();
    // Mostly inside memory, now and then anywhere at all.
    uint32_t raw = inputWord(data, size, 0);
    int32_t address = int32_t((raw & 0x80000000) ? raw : raw % memory);
    int32_t startAddress = int32_t(inputWord(data, size, 4));
    size_t imageBytes = size > HeaderBytes ? size - HeaderBytes : 0;
    f.host.serve("rom", data + HeaderBytes, imageBytes);
    m.romRows = {{{"rom", address, true}, {}, {}}};
    m.startAddress = startAddress;
    m.resetMachine();

    // Outside what the row holds (its image at its address, or an ELF
    // file's segments at theirs) and word 0, when a branch is planted,
    // memory is as it was.
    std::vector<std::pair<uint64_t, uint64_t>> written;  // [from, to)
    if (startAddress != 0) written.push_back({0, 4});
    if (m.romRows[0].enabled) {
        std::string_view image(reinterpret_cast<const char*>(data + HeaderBytes), imageBytes);
        std::string error;
        std::optional<ElfProgram> elf = isElf(image) ? parseElfStart(image, imageBytes, error) : std::nullopt;
        if (elf)
            for (const ElfSegment& s : elf->segments)
                written.push_back({s.address, uint64_t(s.address) + s.memorySize});
        else
            written.push_back(
                {uint32_t(address), std::min<uint64_t>(uint64_t(uint32_t(address)) + imageBytes, memory)});
    }
    std::sort(written.begin(), written.end());
    uint64_t clean = 0;  // everything below has been looked at
    for (auto [from, to] : written) {
        if (from > clean && !allZero(f.bytes() + clean, size_t(std::min<uint64_t>(from, memory) - clean)))
            std::abort();  // Reset wrote outside the row
        clean = std::max(clean, std::min<uint64_t>(to, memory));
    }
    if (!allZero(f.bytes() + clean, size_t(memory - clean))) std::abort();

    m.continueAll();
    for (int pass = 0; pass < Passes && f.host.events < 20000; ++pass)
        if (runPass(f.cpu(), ThreadPassBudget) != PassResult::Executed) break;
    return 0;
}
