// Random instruction words: the input is the initial registers and status,
// then a program at 0x8000, run for a bounded number of passes.

#include "core/Processor.h"
#include "tests/fuzz/FuzzMachine.h"

using namespace nimbrel;
using namespace nimbrel::fuzz;

namespace {

constexpr size_t MaxProgramBytes = 64 * 1024;
constexpr int MaxPasses = 2000;
constexpr uint64_t MaxHostEvents = 200000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzMachine& f = freshMachine();
    size_t programBytes = startProgram(f, data, size, MaxProgramBytes);
    for (int pass = 0; pass < MaxPasses && f.host.events < MaxHostEvents; ++pass) {
        if (slidingOverEmptyMemory(f, programBytes)) break;
        if (f.machine->runPassOn(1) != PassResult::Executed) break;
    }
    return 0;
}
