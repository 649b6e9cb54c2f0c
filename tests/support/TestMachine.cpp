/*
 * Builds an emulated machine for a test, puts code into its memory and steps its processors on the
 * calling thread, while a capturing host keeps what the machine prints. A test constructs a
 * TestMachine, loads an image or single words, calls startAt, then run or step, and reads memory
 * or the host's texts afterwards. The captured texts share one lock, while the clock and the byte
 * count are atomics. Two environment variables choose the core and switch off host features, and
 * both are read before a machine is built.
 */
#include "tests/support/TestMachine.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/translator/HostFeatures.h"

namespace nimbrel::test {

void CapturingHost::debugOutput(std::string_view text) {
    std::lock_guard g(lock);
    debugText += text;
}
void CapturingHost::standardOutput(std::string_view text) {
    std::lock_guard g(lock);
    standardText += text;
}
void CapturingHost::messageBox(std::string_view text) {
    std::lock_guard g(lock);
    messageTexts.emplace_back(text);
}
void CapturingHost::characterPrinted(uint8_t code) {
    std::lock_guard g(lock);
    // A code for which transcriptCharacter gives zero adds nothing to the transcript.
    if (char c = transcriptCharacter(code)) transcriptText += c;
}
uint64_t CapturingHost::monotonicMicroseconds() {
    return clockFrozen.load() ? frozenClock.load() : HostServices::monotonicMicroseconds();
}
void CapturingHost::freezeClock() {
    // The time is stored before the flag, so a thread that sees the clock frozen never reads the
    // initial 0.
    frozenClock.store(HostServices::monotonicMicroseconds());
    clockFrozen.store(true);
}
void CapturingHost::advanceClock(uint64_t microseconds) { frozenClock.fetch_add(microseconds); }
// Returns a copy made under the lock, which the test can keep while the machine goes on printing.
std::string CapturingHost::debug() const {
    std::lock_guard g(lock);
    return debugText;
}
std::string CapturingHost::standard() const {
    std::lock_guard g(lock);
    return standardText;
}
std::vector<std::string> CapturingHost::messages() const {
    std::lock_guard g(lock);
    return messageTexts;
}
std::string CapturingHost::transcript() const {
    std::lock_guard g(lock);
    return transcriptText;
}
void CapturingHost::clear() {
    std::lock_guard g(lock);
    debugText.clear();
    standardText.clear();
    transcriptText.clear();
    messageTexts.clear();
}

std::string armImagePath(const std::string& name) { return std::string(NIMBREL_ARM_DIR) + "/" + name + ".bin"; }
std::string charDataPath() { return NIMBREL_CHARDATA; }

MachineConfig processors(int n) {
    MachineConfig config;
    config.processorCount = n;
    return config;
}

MachineConfig smallConfig(int processors, int mainMemoryKB) {
    MachineConfig config;
    config.mainMemoryKB = mainMemoryKB;
    config.processorCount = processors;
    config.charDataPath = charDataPath();
    return config;
}

namespace {

// The core NIMBREL_TEST_CORE names; none when it is unset or empty.
std::optional<CoreKind> environmentCore() {
    const char* name = std::getenv("NIMBREL_TEST_CORE");
    if (!name || !*name) return std::nullopt;
    CoreKind kind;
    // An unknown name ends the process, so a misspelt core cannot pass as a run on the default
    // one.
    if (!parseCoreName(name, kind)) {
        std::fprintf(stderr, "NIMBREL_TEST_CORE is '%s': translator or interpreter\n", name);
        std::exit(2);
    }
    return kind;
}

// The translator's host features NIMBREL_TEST_HOST_WITHOUT names ("sse4.1",
// "bmi2", separated by commas) turned off for the translators made from now
// on, once, before the first machine; none when it is unset. A name of
// neither ends the test program.
void applyHostFeaturesWithout() {
    const char* names = std::getenv("NIMBREL_TEST_HOST_WITHOUT");
    if (!names) return;
    static constexpr std::pair<std::string_view, HostFeature> known[] = {{"sse4.1", HostFeature::Sse41},
                                                                         {"bmi2", HostFeature::Bmi2}};
    uint32_t allowed = AllHostFeatures;
    // Each round takes one name off the front. "sse4.1,bmi2" gives "sse4.1" and drops 7 characters
    // with the comma; "bmi2" then has no comma after it, and min limits the drop to its 4
    // characters. An empty name, as between two commas, matches nothing and ends the program.
    for (std::string_view rest = names; !rest.empty();) {
        std::string_view name = rest.substr(0, rest.find(','));
        rest.remove_prefix(std::min(rest.size(), name.size() + 1));
        auto it = std::find_if(std::begin(known), std::end(known), [&](const auto& k) { return k.first == name; });
        if (it == std::end(known)) {
            std::fprintf(stderr, "NIMBREL_TEST_HOST_WITHOUT is '%s': sse4.1 or bmi2, separated by commas\n", names);
            std::exit(2);
        }
        allowed &= ~hostFeatureBit(it->second);
    }
    allowHostFeatures(allowed);
}

}  // namespace

CoreKind testCore() { return environmentCore().value_or(defaultCore()); }

std::string runnerCoreOption() {
    std::optional<CoreKind> core = environmentCore();
    return core ? std::string(" --core ") + coreName(*core) : std::string();
}

// Only forms the path; creating and removing the file is up to the caller.
std::filesystem::path tempPath(const std::string& name) {
    return std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
}

int64_t CapturingHost::readFile(const std::string& path, uint8_t* destination, size_t capacity) {
    int64_t n = HostServices::readFile(path, destination, capacity);
    // Only positive results are added, since a negative one would wrap in the unsigned sum.
    if (n > 0) readCount.fetch_add(uint64_t(n), std::memory_order_relaxed);
    return n;
}

TestMachine::TestMachine(MachineConfig config, Threading threading) : TestMachine(config, testCore(), threading) {}

TestMachine::TestMachine(MachineConfig config, CoreKind core, Threading threading) {
    config.core = core;
    // The static's initialiser runs at the first construction only, ahead of the first build. The
    // comma expression gives the void call a value to initialise with.
    static const bool featuresApplied = (applyHostFeaturesWithout(), true);
    (void)featuresApplied;
    // Only this exact name is replaced; another path set by the test is kept.
    if (config.charDataPath == "CharData") config.charDataPath = charDataPath();
    std::string error;
    // The host and the trace log are declared before the machine, so they exist by now and are
    // destroyed after it.
    machine = Machine::build(config, host, traceLog, threading, error);
    if (!machine) throw std::runtime_error("machine not built: " + error);
    machine->romRows = {};
    machine->startAddress = 0;
}

void TestMachine::loadImage(const std::string& name, uint32_t address) {
    std::string path = armImagePath(name);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("no ARM image " + path);
    // An image longer than the space from `address` to the end of memory is cut there. `address`
    // must lie inside memory.
    size_t room = machine->memorySize() - address;
    std::fread(machine->bytes() + address, 1, room, f);
    std::fclose(f);
}

void TestMachine::loadWords(uint32_t address, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
        // Addresses count bytes and the array counts words: 0x8000 is index 0x2000. Addresses
        // should be multiples of 4, as the division drops the rest.
        machine->words()[address / 4] = w;
        address += 4;
    }
}

uint32_t TestMachine::word(uint32_t address) const { return machine->words()[address / 4]; }

void TestMachine::startAt(uint32_t address, uint32_t mode, uint32_t flags, int n) {
    Processor& p = cpu(n);
    // R15 holds flags, PC and mode together, and the masks keep each in its own bits. The PC reads
    // 8 bytes ahead of the instruction, so 0x8000 is stored as 0x8008; nextAddress takes the 8 off
    // again.
    p.r15 = (flags & ~(PcMask | ModeMask)) | ((address + 8) & PcMask) | (mode & ModeMask);
    p.pcWritten = 0;
    p.runState.store(RunState::Running);
}

uint64_t TestMachine::run(uint64_t maxPasses) {
    // Processors are numbered from 1, so entry 0 stays unused.
    std::vector<uint64_t> passes(machine->processorCount() + 1, 0);
    for (bool any = true; any;) {
        any = false;
        for (int n = 1; n <= machine->processorCount(); ++n) {
            RunState s = cpu(n).runState.load();
            // The state is read anew in each round, so a processor that another one sets running
            // joins in as long as the loop lasts. The loop ends after a round in which nobody was
            // stepped.
            if ((s != RunState::Running && s != RunState::ContinueRequest) || passes[n] >= maxPasses) continue;
            step(n);
            ++passes[n];
            any = true;
        }
    }
    return passes[1];
}

}  // namespace nimbrel::test
