// Random instruction words: the input is the initial registers and status,
// then a program at 0x8000, run for a bounded number of passes.

#include <algorithm>
#include <cstring>

#include "core/Processor.h"
#include "tests/fuzz/FuzzMachine.h"

using namespace nimbrel;
using namespace nimbrel::fuzz;

namespace {

constexpr uint32_t ProgramAddress = 0x8000;
constexpr size_t RegisterBytes = 16 * 4;  // R0..R14, then the status word
constexpr size_t MaxProgramBytes = 64 * 1024;
constexpr int MaxPasses = 2000;
constexpr uint64_t MaxHostEvents = 200000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzMachine& f = freshMachine();
    Processor& p = f.cpu();
    for (unsigned n = 0; n < 15; ++n) p.userBank[n] = inputWord(data, size, n * 4);
    uint32_t status = inputWord(data, size, 15 * 4);
    p.r15 = (status & ~PcMask) | ((ProgramAddress + 8) & PcMask);
    size_t programBytes = size > RegisterBytes ? std::min(size - RegisterBytes, MaxProgramBytes) : 0;
    std::memcpy(f.bytes() + ProgramAddress, data + RegisterBytes, programBytes);

    // A run into empty memory outside the program only slides over no-ops
    // (word 0 is ANDEQ R0, R0, R0) towards the end of memory: it stops there.
    const uint32_t* words = f.machine->words();
    uint32_t memoryWords = f.machine->memorySize() / 4;
    for (int pass = 0; pass < MaxPasses && f.host.events < MaxHostEvents; ++pass) {
        uint32_t next = ((p.r15 & PcMask) >> 2) - 2;
        bool inProgram = next - ProgramAddress / 4 < programBytes / 4;
        if (!inProgram && next < memoryWords && words[next] == 0) break;
        if (f.machine->runPassOn(1) != PassResult::Executed) break;
    }
    return 0;
}
