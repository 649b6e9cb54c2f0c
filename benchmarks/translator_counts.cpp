// The translator's counts after a kernel has run to its halt on real
// threads, one JSON line per processor: what corners.py reports beside its
// timings (translations, flushes, code bytes, blocks put on the interpreter).
// Usage: translator_counts IMAGE PROCESSORS — the image loaded and started
// at 0x8000, as benchmarks/kernel_runs.py runs it.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/Translator.h"
#include "machine/Machine.h"
#include "platform/TraceLog.h"
#include "tests/support/QuietHost.h"

namespace nimbrel {
namespace {

constexpr int32_t LoadAddress = 0x8000;
constexpr int32_t MainKB = 67584;  // as kernel_runs.py gives the runner
constexpr int TimeLimitSeconds = 600;

// Processors are numbered from 1. The states are read one after another, so true means that each
// was seen Halted in its turn, not all of them at one instant.
bool allHalted(Machine& m) {
    for (int n = 1; n <= m.processorCount(); ++n)
        if (m.processor(n).runState.load(std::memory_order_acquire) != RunState::Halted) return false;
    return true;
}

// Returns 0 once the counts are printed and 1 on a failure. Messages go to stderr, so stdout
// carries nothing but the JSON lines. The host and the trace log are declared before the machine
// that is built on them, so they are destroyed after it.
int run(const char* image, int processors) {
    QuietHost host;
    TraceLog traceLog;
    MachineConfig config;
    config.mainMemoryKB = MainKB;
    config.processorCount = processors;
    config.core = CoreKind::Translator;
    std::string error;
    std::unique_ptr<Machine> m = Machine::build(config, host, traceLog, Threading::HostThreads, error);
    if (!m) {
        std::fprintf(stderr, "translator_counts: machine not built: %s\n", error.c_str());
        return 1;
    }
    // The configuration only asks for the translator. The core in use is checked here because the
    // loop at the end dereferences each processor's translator.
    if (m->coreInUse() != CoreKind::Translator) {
        std::fprintf(stderr, "translator_counts: the machine runs on the interpreter\n");
        return 1;
    }
    // The rows are emptied first, so that the image is the only one set. Rows and start address
    // must be in place before the reset, which returns an empty text on success.
    m->romRows = {};
    m->romRows[0] = {image, LoadAddress, true};
    m->startAddress = LoadAddress;
    if (!m->resetMachine().empty()) {
        std::fprintf(stderr, "translator_counts: %s not loaded\n", image);
        return 1;
    }
    m->continueAll();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeLimitSeconds);
    // The deadline is looked at only while some processor is still running, so a machine seen
    // halted is never reported as late. The sleep keeps the polling from taking host time from the
    // processors' threads.
    while (!allHalted(*m)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "translator_counts: not halted after %d s\n", TimeLimitSeconds);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The counts are read only after this stop.
    m->stopAll();
    for (int n = 1; n <= processors; ++n) {
        TranslatorCounts c = translatorCounts(*m->processor(n).translator);
        std::printf("{\"processor\":%d,\"blocksTranslated\":%llu,\"flushes\":%llu,\"staleBlocks\":%llu,"
                    "\"chainsPatched\":%llu,\"untranslatable\":%llu,\"backOffs\":%llu,\"interpretedRuns\":%llu,"
                    "\"codeBytesUsed\":%zu,\"codeBytes\":%zu}\n",
                    n, (unsigned long long)c.blocksTranslated, (unsigned long long)c.flushes,
                    (unsigned long long)c.staleBlocks, (unsigned long long)c.chainsPatched,
                    (unsigned long long)c.untranslatable, (unsigned long long)c.backOffs,
                    (unsigned long long)c.interpretedRuns, c.codeBytesUsed, c.codeBytes);
    }
    return 0;
}

}  // namespace
}  // namespace nimbrel

int main(int argc, char** argv) {
    // A wrong argument count gives 0, as atoi does for text without a leading number, so one range
    // check catches both.
    int processors = argc == 3 ? std::atoi(argv[2]) : 0;
    if (processors < 1 || processors > nimbrel::MaxProcessors) {
        std::fprintf(stderr, "usage: translator_counts IMAGE PROCESSORS (1..%d)\n", nimbrel::MaxProcessors);
        return 2;
    }
    return nimbrel::run(argv[1], processors);
}
