// Random ROM images: the input's first words are the row's address and the
// start address, the rest is the image. Reset loads it (what does not fit in
// memory is left out) and plants the start branch; nothing else in memory
// may change. Then the processor runs it for a while.

#include <algorithm>
#include <cstdlib>

#include "core/RunLoop.h"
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

    // Outside the row (and word 0, when a branch is planted) memory is as
    // it was.
    bool loaded = m.romRows[0].enabled;
    uint32_t from = loaded ? uint32_t(address) : memory;
    uint32_t to = loaded ? uint32_t(std::min<uint64_t>(uint64_t(from) + imageBytes, memory)) : memory;
    uint32_t low = startAddress != 0 ? 4 : 0;
    uint32_t after = std::max(to, low);
    if (!allZero(f.bytes() + low, from > low ? from - low : 0) || !allZero(f.bytes() + after, memory - after))
        std::abort();  // Reset wrote outside the row

    m.continueAll();
    for (int pass = 0; pass < Passes && f.host.events < 20000; ++pass)
        if (runPass(f.cpu(), ThreadPassBudget) != PassResult::Executed) break;
    return 0;
}
