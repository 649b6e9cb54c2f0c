// Saving and loading machine images of the largest memory (main memory
// 262144 KB): the whole save as File > Save Image does it (hold, capture,
// compress, write the file) and the whole read and check, for memory that
// is empty, a quarter filled with varied words, and all random (the worst
// case for the compressor).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "machine/MachineImage.h"
#include "platform/HostServices.h"
#include "platform/TraceLog.h"
#include "tests/support/QuietHost.h"

namespace nimbrel {
namespace {

enum Fill { Empty, QuarterVaried, Random };

struct LargestMachine {
    explicit LargestMachine(Fill fill) {
        MachineConfig config;
        config.mainMemoryKB = 262144;
        config.charDataPath = "";
        std::string error;
        machine = Machine::build(config, host, traceLog, Threading::Manual, error);
        if (!machine) throw std::runtime_error("machine not built: " + error);
        uint32_t words = machine->memorySize() / 4;
        uint32_t filled = fill == Empty ? 0 : fill == QuarterVaried ? words / 4 : words;
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (uint32_t i = 0; i < filled; ++i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            // Varied: words of few distinct values, as code and tables are.
            machine->words()[i] = fill == Random ? uint32_t(x) : 0xE0000000u | uint32_t(x % 4096);
        }
    }
    QuietHost host;
    TraceLog traceLog;
    std::unique_ptr<Machine> machine;
};

std::string imagePath() { return (std::filesystem::temp_directory_path() / "nimbrel-image-benchmark.acn").string(); }

void saveImage(benchmark::State& state) {
    LargestMachine m{Fill(state.range(0))};
    std::string error;
    for (auto _ : state)
        if (!saveImageFile(*m.machine, {}, imagePath(), error)) state.SkipWithError(error.c_str());
    state.counters["file_MB"] = double(std::filesystem::file_size(imagePath())) / 1e6;
}

void loadImage(benchmark::State& state) {
    LargestMachine m{Fill(state.range(0))};
    std::string error;
    saveImageFile(*m.machine, {}, imagePath(), error);
    for (auto _ : state) {
        MachineImage image;
        if (!readImageFile(m.host, imagePath(), image, error)) state.SkipWithError(error.c_str());
        applyImage(*m.machine, image);
    }
}

BENCHMARK(saveImage)->Arg(Empty)->Arg(QuarterVaried)->Arg(Random)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(loadImage)->Arg(Empty)->Arg(QuarterVaried)->Arg(Random)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace nimbrel

BENCHMARK_MAIN();
