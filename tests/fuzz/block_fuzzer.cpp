// Random programs run two ways: stepped, one instruction a pass, and in
// passes of up to 1024 instructions as a processor thread runs them (decoded
// blocks, block linking, loops going round). After the same number of
// instructions both machines must be in the same state: registers, status,
// run state, memory and the OS layer's record. The input is the initial
// registers and status, then a program at 0x8000.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Processor.h"
#include "core/RunLoop.h"
#include "tests/fuzz/FuzzMachine.h"

using namespace nimbrel;
using namespace nimbrel::fuzz;

namespace {

constexpr size_t MaxProgramBytes = 16 * 1024;
constexpr uint32_t Instructions = 2048;
constexpr uint32_t PassBudget = ThreadPassBudget;
constexpr uint64_t MaxHostEvents = 20000;

size_t start(FuzzMachine& f, const uint8_t* data, size_t size) {
    // Both runs would share the host files folder: OS_File fails alike in
    // both instead, so that one run cannot see a file the other wrote.
    f.machine->setHostFilesFolder("/nonexistent-nimbrel-fuzz-folder");
    return startProgram(f, data, size, MaxProgramBytes);
}

// Runs up to `instructions` in passes of up to `budget`, stepped runs
// stopping where they would slide over empty memory; how many ran.
uint32_t run(FuzzMachine& f, uint32_t instructions, uint32_t budget, size_t programBytes) {
    Processor& p = f.cpu();
    uint32_t done = 0;
    while (done < instructions && f.host.events < MaxHostEvents) {
        if (p.runState.load() != RunState::Running) break;
        if (budget == 1 && slidingOverEmptyMemory(f, programBytes)) break;
        uint32_t allowed = std::min(budget, instructions - done);
        if (runPass(p, allowed) != PassResult::Executed) break;
        done += allowed - p.passRemaining;
    }
    return done;
}

[[noreturn]] void differ(const char* what) {
    std::fprintf(stderr, "stepped and block runs differ: %s\n", what);
    std::abort();
}

void compare(FuzzMachine& a, FuzzMachine& b) {
    const Processor &x = a.cpu(), &y = b.cpu();
    if (x.r15 != y.r15) differ("R15");
    if (std::memcmp(x.userBank, y.userBank, sizeof x.userBank) || std::memcmp(x.fiqBank, y.fiqBank, sizeof x.fiqBank) ||
        std::memcmp(x.irqBank, y.irqBank, sizeof x.irqBank) || std::memcmp(x.svcBank, y.svcBank, sizeof x.svcBank))
        differ("registers");
    if (x.runState.load() != y.runState.load()) differ("run state");
    if (std::memcmp(a.bytes(), b.bytes(), a.machine->memorySize())) differ("memory");
    if (!sameOsContext(a, b)) differ("OS context");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzMachine& stepped = freshMachine(0);
    FuzzMachine& blocks = freshMachine(1);
    size_t programBytes = start(stepped, data, size);
    start(blocks, data, size);
    uint32_t steps = run(stepped, Instructions, 1, programBytes);
    // An input that printed too much is cut short by the event count, at a
    // point the block run need not reach exactly: nothing to compare then.
    if (stepped.host.events >= MaxHostEvents) return 0;
    uint32_t passes = run(blocks, steps, PassBudget, programBytes);
    if (blocks.host.events >= MaxHostEvents) return 0;
    if (passes != steps) differ("instructions run");
    compare(stepped, blocks);
    return 0;
}
