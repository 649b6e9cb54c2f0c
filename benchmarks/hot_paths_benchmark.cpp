// Microbenchmarks of the emulator's hot paths: building and destroying a
// machine, a Pause and Continue of running processor threads, the run
// loop's pass over short loops of each instruction class (a
// single step and a thread's pass) on each core, the condition test and the
// shifter.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/RunLoop.h"
#include "core/Shifter.h"
#include "core/Translator.h"
#include "machine/Machine.h"
#include "platform/HostServices.h"
#include "platform/TraceLog.h"
#include "tests/support/QuietHost.h"

namespace nimbrel {
namespace {

constexpr uint32_t LoopAddress = 0x8000;

MachineConfig configOn(CoreKind core) {
    MachineConfig config;
    config.core = core;
    return config;
}

// One iteration = a default machine on `core`, without threads, built and
// destroyed: what every deterministic run and test pays first.
void BM_MachineStartUp(benchmark::State& state, CoreKind core) {
    QuietHost host;
    TraceLog traceLog;
    const MachineConfig config = configOn(core);
    for (auto _ : state) {
        std::string error;
        std::unique_ptr<Machine> machine = Machine::build(config, host, traceLog, Threading::Manual, error);
        if (!machine) {
            state.SkipWithError(("machine not built: " + error).c_str());
            break;
        }
        benchmark::DoNotOptimize(machine.get());
    }
}
BENCHMARK_CAPTURE(BM_MachineStartUp, translator, CoreKind::Translator)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MachineStartUp, interpreter, CoreKind::Interpreter)->Unit(benchmark::kMicrosecond);

// A manual machine on `core` with one processor Running at the start of the
// loop image benchmarks/programs/NAME.s.
struct LoopMachine {
    LoopMachine(const std::string& name, CoreKind core) {
        std::string error;
        machine = Machine::build(configOn(core), host, traceLog, Threading::Manual, error);
        if (!machine) throw std::runtime_error("machine not built: " + error);
        std::string path = std::string(NIMBREL_ARM_DIR) + "/bench_" + name + ".bin";
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) throw std::runtime_error("no loop image " + path);
        std::fread(machine->bytes() + LoopAddress, 1, machine->memorySize() - LoopAddress, f);
        std::fclose(f);
        Processor& p = machine->processor(1);
        p.r15 = LoopAddress + 8;  // USR mode, flags clear, in front of the first instruction
        p.pcWritten = 0;
        p.runState.store(RunState::Running);
    }

    QuietHost host;
    TraceLog traceLog;
    std::unique_ptr<Machine> machine;
};

// One iteration = Pause then Continue of a machine whose processor threads
// run a loop: how long the controlling thread waits for its requests to be
// answered (processors 1 and 16).
void BM_PauseAndContinue(benchmark::State& state) {
    QuietHost host;
    TraceLog traceLog;
    MachineConfig config = configOn(defaultCore());
    config.processorCount = int32_t(state.range(0));
    std::string error;
    std::unique_ptr<Machine> machine = Machine::build(config, host, traceLog, Threading::HostThreads, error);
    if (!machine) {
        state.SkipWithError(("machine not built: " + error).c_str());
        return;
    }
    for (int n = 1; n <= machine->processorCount(); ++n) {
        machine->words()[LoopAddress / 4 + uint32_t(n)] = 0xEAFFFFFE;  // B . (each its own word)
        machine->processor(n).r15 = LoopAddress + 4 * uint32_t(n) + 8;
    }
    machine->continueAll();
    for (auto _ : state) {
        machine->pauseAll();
        machine->continueAll();
    }
    machine->pauseAll();
}
BENCHMARK(BM_PauseAndContinue)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same with the whole set of breakpoints in place, none of them hit: 64
// words just after the loop, so that the blocks are cut at them but the loop
// never reaches one.
void runLoopWithBreakpoints(benchmark::State& state, const char* name, CoreKind core) {
    LoopMachine m(name, core);
    for (uint32_t i = 0; i < MaxBreakpoints; ++i)
        m.machine->debugTarget().addBreakpoint(1, LoopAddress + 0x1000 + 4 * i);
    Processor& p = m.machine->processor(1);
    for (auto _ : state) benchmark::DoNotOptimize(runPass(p, ThreadPassBudget));
    state.SetItemsProcessed(state.iterations() * ThreadPassBudget);
}

// One iteration = one pass of `budget` instructions: 1 as the deterministic
// stepper runs it, ThreadPassBudget as a processor thread does (the loops
// make no OS call, so such a pass always runs its whole budget).
void runLoop(benchmark::State& state, const char* name, uint32_t budget, CoreKind core) {
    LoopMachine m(name, core);
    Processor& p = m.machine->processor(1);
    for (auto _ : state) benchmark::DoNotOptimize(runPass(p, budget));
    state.SetItemsProcessed(state.iterations() * budget);
}

// Each loop benchmark runs on both cores, named NAME/translator and
// NAME/interpreter.
#define LOOP_BENCHMARK(name)                                                                                           \
    BENCHMARK_CAPTURE(name, translator, CoreKind::Translator);                                                         \
    BENCHMARK_CAPTURE(name, interpreter, CoreKind::Interpreter)

void BM_StepDataProcessing(benchmark::State& state, CoreKind core) { runLoop(state, "loop_data_processing", 1, core); }
void BM_StepLoadStore(benchmark::State& state, CoreKind core) { runLoop(state, "loop_load_store", 1, core); }
void BM_StepBlockTransfer(benchmark::State& state, CoreKind core) { runLoop(state, "loop_block_transfer", 1, core); }
void BM_StepBranch(benchmark::State& state, CoreKind core) { runLoop(state, "loop_branch", 1, core); }
LOOP_BENCHMARK(BM_StepDataProcessing);
LOOP_BENCHMARK(BM_StepLoadStore);
LOOP_BENCHMARK(BM_StepBlockTransfer);
LOOP_BENCHMARK(BM_StepBranch);

void BM_ThreadPassDataProcessing(benchmark::State& state, CoreKind core) {
    runLoop(state, "loop_data_processing", ThreadPassBudget, core);
}
void BM_ThreadPassLoadStore(benchmark::State& state, CoreKind core) {
    runLoop(state, "loop_load_store", ThreadPassBudget, core);
}
void BM_ThreadPassBlockTransfer(benchmark::State& state, CoreKind core) {
    runLoop(state, "loop_block_transfer", ThreadPassBudget, core);
}
void BM_ThreadPassBranch(benchmark::State& state, CoreKind core) {
    runLoop(state, "loop_branch", ThreadPassBudget, core);
}
LOOP_BENCHMARK(BM_ThreadPassDataProcessing);
LOOP_BENCHMARK(BM_ThreadPassLoadStore);
LOOP_BENCHMARK(BM_ThreadPassBlockTransfer);
LOOP_BENCHMARK(BM_ThreadPassBranch);

void BM_ThreadPassDataProcessingBreakpoints(benchmark::State& state, CoreKind core) {
    runLoopWithBreakpoints(state, "loop_data_processing", core);
}
void BM_ThreadPassLoadStoreBreakpoints(benchmark::State& state, CoreKind core) {
    runLoopWithBreakpoints(state, "loop_load_store", core);
}
void BM_ThreadPassBlockTransferBreakpoints(benchmark::State& state, CoreKind core) {
    runLoopWithBreakpoints(state, "loop_block_transfer", core);
}
void BM_ThreadPassBranchBreakpoints(benchmark::State& state, CoreKind core) {
    runLoopWithBreakpoints(state, "loop_branch", core);
}
LOOP_BENCHMARK(BM_ThreadPassDataProcessingBreakpoints);
LOOP_BENCHMARK(BM_ThreadPassLoadStoreBreakpoints);
LOOP_BENCHMARK(BM_ThreadPassBlockTransferBreakpoints);
LOOP_BENCHMARK(BM_ThreadPassBranchBreakpoints);

// Flags and condition codes walked in a pattern that defeats a simple
// branch predictor; one iteration = 256 tests.
void BM_ConditionPassed(benchmark::State& state) {
    std::array<uint32_t, 256> r15s{};
    for (unsigned i = 0; i < 256; ++i) r15s[i] = ((i * 167u) & 15u) << 28 | (i & 0x3FFFFFC);
    for (auto _ : state) {
        unsigned passed = 0;
        for (unsigned i = 0; i < 256; ++i) passed += conditionPassed(r15s[i], (i * 7u) & 15u);
        benchmark::DoNotOptimize(passed);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_ConditionPassed);

// Every shift type over amounts 0..63 (register form) or 0..31 (immediate
// form); one iteration = 256 shifts.
std::array<uint32_t, 256> shifterValues() {
    std::array<uint32_t, 256> v{};
    uint32_t x = 0x9E3779B9;
    for (uint32_t& e : v) e = x = x * 1664525u + 1013904223u;
    return v;
}

// One iteration = 256 shifts of every type, the amounts running up to
// `amountMask`.
template <ShiftResult (*Shift)(uint32_t, uint32_t, uint32_t, bool), uint32_t amountMask>
void shiftLoop(benchmark::State& state) {
    const std::array<uint32_t, 256> values = shifterValues();
    for (auto _ : state) {
        uint32_t sum = 0;
        bool carry = false;
        for (unsigned i = 0; i < 256; ++i) {
            ShiftResult r = Shift(values[i], i & 3, (i >> 2) & amountMask, carry);
            sum += r.value;
            carry = r.carry;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(carry);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}

void BM_ShiftByImmediate(benchmark::State& state) { shiftLoop<shiftByImmediate, 31>(state); }
BENCHMARK(BM_ShiftByImmediate);

void BM_ShiftByRegister(benchmark::State& state) { shiftLoop<shiftByRegister, 63>(state); }
BENCHMARK(BM_ShiftByRegister);

}  // namespace
}  // namespace nimbrel

BENCHMARK_MAIN();
