#pragma once
// A machine for tests: no host threads (passes run on the test's thread, so
// every run is deterministic), host output captured, programs loaded from the
// ARM images assembled at build time.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "platform/HostServices.h"
#include "platform/TraceLog.h"

namespace nimbrel {

// How test failures print the machine's states.
inline void PrintTo(RunState state, std::ostream* out) { *out << runStateName(state); }
inline void PrintTo(ExceptionKind kind, std::ostream* out) { *out << "ExceptionKind " << int(kind); }
inline void PrintTo(CoreKind kind, std::ostream* out) { *out << coreName(kind); }

}  // namespace nimbrel

namespace nimbrel::test {

class CapturingHost : public HostServices {
public:
    void debugOutput(std::string_view text) override;
    void standardOutput(std::string_view text) override;
    void messageBox(std::string_view text) override;
    void characterPrinted(uint8_t code) override;
    // The host's clock until freezeClock; from then on it moves only by
    // advanceClock.
    uint64_t monotonicMicroseconds() override;
    void freezeClock();
    void advanceClock(uint64_t microseconds);
    // The host's own file reading, counted: bytesRead is the sum of what
    // every readFile returned.
    int64_t readFile(const std::string& path, uint8_t* destination, size_t capacity) override;
    uint64_t bytesRead() const { return readCount.load(std::memory_order_relaxed); }

    std::string debug() const;
    std::string standard() const;
    std::vector<std::string> messages() const;
    // Characters drawn, 32..126 as themselves and 13 as "\n".
    std::string transcript() const;
    void clear();

private:
    mutable std::mutex lock;
    std::string debugText, standardText, transcriptText;
    std::vector<std::string> messageTexts;
    std::atomic<bool> clockFrozen{false};
    std::atomic<uint64_t> frozenClock{0};
    std::atomic<uint64_t> readCount{0};
};

// Path of an ARM image assembled from tests/programs (or roms), by name.
std::string armImagePath(const std::string& name);
// The character set built with the project.
std::string charDataPath();
// The default machine with `n` processors.
MachineConfig processors(int n);
// A small machine for tests: `processors` processors, `mainMemoryKB` of
// main memory, the project's character set.
MachineConfig smallConfig(int processors, int mainMemoryKB = 256);

// The core the tests run on: the one the environment variable
// NIMBREL_TEST_CORE names ("translator" or "interpreter"; CTest runs the
// core, runner and demo tests once with each), else the default core. A
// name that is neither ends the test program.
CoreKind testCore();
// " --core NAME" for the runner's command line when NIMBREL_TEST_CORE is
// set, else nothing: the runner's own default.
std::string runnerCoreOption();

// NAME-PID in the host's temporary folder: a file or folder of this test
// process's own, apart from the same test run at once on the other core.
std::filesystem::path tempPath(const std::string& name);

// Its ROM table starts empty: each test loads what it runs.
struct TestMachine {
    // On testCore(), whatever config.core says.
    explicit TestMachine(MachineConfig config = {}, Threading threading = Threading::Manual);
    // On `core`: for a test of one core.
    TestMachine(MachineConfig config, CoreKind core, Threading threading = Threading::Manual);

    Processor& cpu(int n = 1) { return machine->processor(n); }
    OsContext& os(int n = 1) { return machine->osContext(n); }

    void loadImage(const std::string& name, uint32_t address);
    void loadWords(uint32_t address, std::initializer_list<uint32_t> words);
    uint32_t word(uint32_t address) const;

    // Puts processor n in front of the instruction at `address` in `mode`
    // with the flags given, Running.
    void startAt(uint32_t address, uint32_t mode = USR, uint32_t flags = 0, int n = 1);
    // Passes round-robin over the running processors until none runs or
    // each has done `maxPasses`; returns the passes of processor 1.
    uint64_t run(uint64_t maxPasses = 1'000'000);
    // Exactly one pass of processor n.
    PassResult step(int n = 1) { return machine->runPassOn(n); }
    // Address of the next instruction of processor n.
    uint32_t nextAddress(int n = 1) { return (cpu(n).r15 & PcMask) - 8; }

    CapturingHost host;
    TraceLog traceLog;
    std::unique_ptr<Machine> machine;
};

}  // namespace nimbrel::test
