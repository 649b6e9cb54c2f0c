// Snapshots of the largest machine (main memory 262144 KB, 64 processors),
// memory filled with varied words: taking one against the previous snapshot
// with one page changed and with every page changed, the first one (no
// previous), putting one back, and beside them the whole-memory image
// capture and apply a snapshot is built on. cost_MB is what a history
// counts for the snapshot taken: its fixed part and its own pages.

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "machine/Snapshot.h"
#include "platform/HostServices.h"
#include "platform/TraceLog.h"
#include "tests/support/QuietHost.h"

namespace nimbrel {
namespace {

struct LargestMachine {
    LargestMachine() {
        MachineConfig config;
        config.mainMemoryKB = 262144;
        config.processorCount = 64;
        config.charDataPath = "";
        std::string error;
        machine = Machine::build(config, host, traceLog, Threading::Manual, error);
        if (!machine) throw std::runtime_error("machine not built: " + error);
        fill(1);
    }
    // Every page different for each `seed`.
    void fill(uint64_t seed) {
        uint64_t x = 0x9E3779B97F4A7C15ull * seed;
        for (uint32_t i = 0; i < machine->memorySize() / 4; ++i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            machine->words()[i] = 0xE0000000u | uint32_t(x % 4096);
        }
    }
    QuietHost host;
    TraceLog traceLog;
    std::unique_ptr<Machine> machine;
};

enum Change { OnePage, EveryPage, NoPrevious };

void takeSnapshot(benchmark::State& state) {
    LargestMachine m;
    Snapshot previous = Snapshot::take(*m.machine, {}, 0);
    Change change = Change(state.range(0));
    if (change == OnePage) m.machine->bytes()[m.machine->memorySize() / 2] ^= 1;
    if (change == EveryPage) m.fill(2);
    size_t bytes = 0;
    for (auto _ : state) {
        Snapshot s = Snapshot::take(*m.machine, {}, 1, change == NoPrevious ? nullptr : &previous);
        bytes = s.fixedBytes() + s.pagesNotSharedWith(previous) * PageSize;
    }
    state.counters["cost_MB"] = double(bytes) / 1e6;  // what a history counts for it
}

void restoreSnapshot(benchmark::State& state) {
    LargestMachine m;
    Snapshot s = Snapshot::take(*m.machine, {}, 0);
    for (auto _ : state) s.restore(*m.machine);
}

void captureWholeImage(benchmark::State& state) {
    LargestMachine m;
    for (auto _ : state) {
        MachineImage image = captureImage(*m.machine, {});
        benchmark::DoNotOptimize(image.memory.data());
    }
}

void applyWholeImage(benchmark::State& state) {
    LargestMachine m;
    MachineImage image = captureImage(*m.machine, {});
    for (auto _ : state) applyImage(*m.machine, image);
}

BENCHMARK(takeSnapshot)->Arg(OnePage)->Arg(EveryPage)->Arg(NoPrevious)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(restoreSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(captureWholeImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(applyWholeImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace nimbrel

BENCHMARK_MAIN();
