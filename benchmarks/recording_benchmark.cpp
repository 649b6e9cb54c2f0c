// Recordings: the state hash of the largest machine (main memory 262144 KB,
// what a check costs), an append to the writer (each one handed to the file
// system before it returns) for a key press and for a 64 KB file load, and
// reading back a file of 100000 key events.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "machine/Recording.h"
#include "machine/StateHash.h"
#include "platform/TraceLog.h"
#include "tests/support/QuietHost.h"

namespace nimbrel {
namespace {

struct BenchMachine {
    explicit BenchMachine(int32_t mainMemoryKB) {
        MachineConfig config;
        config.mainMemoryKB = mainMemoryKB;
        config.charDataPath = "";
        std::string error;
        machine = Machine::build(config, host, traceLog, Threading::Manual, error);
        if (!machine) throw std::runtime_error("machine not built: " + error);
        for (uint32_t i = 0; i < machine->memorySize() / 4; i += 7) machine->words()[i] = i * 2654435761u;
    }
    QuietHost host;
    TraceLog traceLog;
    std::unique_ptr<Machine> machine;
};

std::string recordingPath() {
    return (std::filesystem::temp_directory_path() / "nimbrel-recording-benchmark.nrec").string();
}

void hashLargestMachine(benchmark::State& state) {
    BenchMachine m(262144);
    for (auto _ : state) benchmark::DoNotOptimize(stateHash(*m.machine));
    state.SetBytesProcessed(int64_t(state.iterations()) * m.machine->memorySize());
}

// Appends of one event again and again, at rising points.
void appendEvents(benchmark::State& state, EventData data) {
    BenchMachine m(256);
    RecordingWriter writer;
    if (!writer.open(recordingPath(), captureImage(*m.machine, {}), 4096)) state.SkipWithError(writer.error().c_str());
    uint64_t at = 0;
    for (auto _ : state)
        if (!writer.appendEvent({{at++, 1}, data})) state.SkipWithError(writer.error().c_str());
    writer.finish({at, 1});
    std::filesystem::remove(recordingPath());
}

void appendKeyPress(benchmark::State& state) { appendEvents(state, KeyPress{0x41}); }
void appendFileLoad(benchmark::State& state) {
    appendEvents(state, FileLoad{"Data", true, std::vector<uint8_t>(65536, 0x5A)});
}

void readKeyEvents(benchmark::State& state) {
    BenchMachine m(256);
    Recording r;
    r.startImage = encodeImage(captureImage(*m.machine, {}));
    for (uint64_t i = 0; i < 100000; ++i) r.events.push_back({{i * 1000, 1}, KeyPress{uint32_t(i % 128)}});
    r.end = {100000 * 1000, 1};
    std::vector<uint8_t> file = encodeRecording(r);
    for (auto _ : state) {
        Recording read;
        MachineImage start;
        std::string error;
        if (!decodeRecording(file.data(), file.size(), read, start, error)) state.SkipWithError(error.c_str());
    }
    state.counters["file_MB"] = double(file.size()) / 1e6;
}

BENCHMARK(hashLargestMachine)->Unit(benchmark::kMillisecond);
BENCHMARK(appendKeyPress)->Unit(benchmark::kMicrosecond);
// A bounded count, so that the file stays near 64 MB.
BENCHMARK(appendFileLoad)->Unit(benchmark::kMicrosecond)->Iterations(1000);
BENCHMARK(readKeyEvents)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nimbrel

BENCHMARK_MAIN();
