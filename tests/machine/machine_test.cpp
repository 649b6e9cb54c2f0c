// The machine's lifecycle on real processor threads: start-up, pause,
// continue, single step, breakpoint, reset with ROM rows, and stop; the
// waits in the OS layer (a key, the vertical sync) answering each of them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/Pace.h"
#include "os/Keyboard.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() /
               ("nimbrel-machine-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(path / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return (path / name).string();
    }
    static inline int counter = 0;
};

TEST(Machine, StartsEveryProcessorPausedOverZeroedMemory) {
    for (int count : {1, 64}) {
        TestMachine t(processors(count), Threading::HostThreads);
        EXPECT_EQ(t.machine->memorySize(), 4194304u);
        for (int n = 1; n <= count; ++n) {
            EXPECT_EQ(t.cpu(n).runState.load(), RunState::Paused) << n;
            EXPECT_EQ(t.cpu(n).number, n);
            EXPECT_EQ(t.cpu(n).r15, 8u);
        }
        const uint8_t* b = t.machine->bytes();
        EXPECT_TRUE(std::all_of(b, b + t.machine->memorySize(), [](uint8_t v) { return v == 0; }));
    }
}

TEST(Machine, PauseContinueStepAndBreakpointOnRunningThreads) {
    TestMachine t(processors(2), Threading::HostThreads);
    t.loadImage("count_loop", 0x8000);
    t.machine->startAddress = 0x8000;
    t.machine->resetMachine();
    t.machine->continueAll();
    // A paused thread looks at its state every 50 ms; give both time to run.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    t.machine->pauseAll();
    for (int n : {1, 2}) {
        EXPECT_EQ(t.cpu(n).runState.load(), RunState::Paused);
        EXPECT_GT(t.cpu(n).userBank[0], 0u) << "processor " << n << " ran";
    }
    if (t.nextAddress(1) != 0x8004) t.machine->stepProcessor(1);  // the B
    ASSERT_EQ(t.nextAddress(1), 0x8004u);
    uint32_t before = t.cpu(1).userBank[0];
    t.machine->stepProcessor(1);
    EXPECT_EQ(t.cpu(1).userBank[0], before + 1);
    EXPECT_EQ(t.nextAddress(1), 0x8008u);
    EXPECT_EQ(t.cpu(1).runState.load(), RunState::Paused);

    // A breakpoint where the B goes back to, and one on the B itself, in the
    // middle of the loop's straight run.
    const std::pair<int, uint32_t> breakpoints[] = {{1, 0x8004}, {2, 0x8008}};
    for (auto [n, address] : breakpoints) {
        t.machine->debugTarget().setBreakpoint(n, address + 1);
        t.machine->continueProcessor(n);
        for (int i = 0; i < 200 && t.cpu(n).runState.load() != RunState::AtBreakpoint; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(t.cpu(n).runState.load(), RunState::AtBreakpoint) << "processor " << n;
        EXPECT_EQ(t.nextAddress(n), address) << "processor " << n;
    }
    t.machine->pauseAll();  // a processor at its breakpoint is paused like the others
    for (int n : {1, 2}) EXPECT_EQ(t.cpu(n).runState.load(), RunState::Paused);
    std::vector<std::string> texts = t.traceLog.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Processors paused"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Processor continuing"), texts.end());
}

TEST(Machine, QuitWhileRunningEndsEveryThread) {
    TestMachine t(processors(4), Threading::HostThreads);
    t.loadImage("count_loop", 0x8000);
    t.machine->startAddress = 0x8000;
    t.machine->resetMachine();
    t.machine->continueAll();
    t.machine->stopAll();
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(t.cpu(n).runState.load(), RunState::Stopped);
    EXPECT_NE(t.host.debug().find("Processors stopped\n"), std::string::npos);
}

TEST(Machine, ResetLoadsRomRowsAndPlantsTheStartBranch) {
    TempDir dir;
    TestMachine t;
    Machine& m = *t.machine;
    std::string second = dir.write("second.bin", {1, 2, 3, 4, 5});
    std::string tooLong = dir.write("long.bin", std::vector<uint8_t>(64, 0xAB));
    m.romRows[0] = {(dir.path / "missing.bin").string(), 0, true};
    m.romRows[1] = {second, 2000000, true};
    m.romRows[2] = {tooLong, int32_t(m.memorySize() - 16), true};
    m.startAddress = 2000000;
    m.words()[1] = 0x12345678;
    m.resetMachine();

    EXPECT_FALSE(m.romRows[0].enabled);
    EXPECT_TRUE(m.romRows[1].enabled);
    EXPECT_EQ(m.bytes()[2000000], 1);
    EXPECT_EQ(m.bytes()[2000004], 5);
    EXPECT_EQ(m.bytes()[m.memorySize() - 1], 0xAB);  // filled to the end, no further
    EXPECT_EQ(m.words()[0], 0xEA07A11Eu);
    EXPECT_EQ(m.words()[1], 0x12345678u);
    EXPECT_EQ(t.cpu().resetRequest.load(), 1);
    EXPECT_EQ(t.cpu().runState.load(), RunState::Paused);
    std::vector<std::string> texts = t.traceLog.texts();
    std::string cut = "Rom '" + tooLong + "' is 48 bytes longer than memory from " +
                      std::to_string(m.romRows[2].address) + ": left out\n";
    std::vector<std::string> expected = {"Processors paused", "Processor's reset interupt raised",
                                         "Can't open rom '" + m.romRows[0].path + "' for reading\n", cut,
                                         "ROMS loaded"};
    ASSERT_GE(texts.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), texts.end() - 5));

    // A disabled row is skipped by the next reset; the long one is cut again.
    size_t before = t.traceLog.texts().size();
    m.resetMachine();
    EXPECT_EQ(t.traceLog.texts().size(), before + 4);
}

TEST(Machine, RomRowsThatCannotLoadWriteNothing) {
    TempDir dir;
    TestMachine t;
    Machine& m = *t.machine;
    std::string file = dir.write("rom.bin", {9, 9, 9, 9});
    m.romRows[0] = {file, -4, true};
    m.romRows[1] = {file, int32_t(m.memorySize()), true};
    m.romRows[2] = {dir.path.string(), 0, true};  // a directory
    m.resetMachine();
    for (const RomRow& row : m.romRows) EXPECT_FALSE(row.enabled) << row.address;
    const uint8_t* b = m.bytes();
    EXPECT_TRUE(std::all_of(b, b + m.memorySize(), [](uint8_t v) { return v == 0; }));
}

TEST(Machine, StartAddressZeroLeavesWordZero) {
    TempDir dir;
    TestMachine t;
    t.machine->romRows[0] = {dir.write("os.bin", {0x78, 0x56, 0x34, 0x12}), 0, true};
    t.machine->resetMachine();
    EXPECT_EQ(t.machine->words()[0], 0x12345678u);
}

TEST(Machine, RefusesSizesThatDoNotFit) {
    CapturingHost host;
    TraceLog log;
    std::string error;
    MachineConfig c;
    c.highRomKB = -1;
    EXPECT_FALSE(Machine::build(c, host, log, Threading::Manual, error));
    EXPECT_FALSE(error.empty());
    c.highRomKB = 4 * 1024 * 1024;  // 4 GB of ROM
    EXPECT_FALSE(Machine::build(c, host, log, Threading::Manual, error));
    c = {};
    c.processorCount = 65;
    EXPECT_FALSE(Machine::build(c, host, log, Threading::Manual, error));
    EXPECT_EQ(error, "Nimbrel only allows 1 to 64 processors");
}

// A character set must be a regular file of exactly 16384 bytes; anything
// else is said once per machine, however many processors it has, and every
// processor draws with blank glyphs.
TEST(Machine, CharacterSetThatIsNotWholeIsReportedOnce) {
    TempDir dir;
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {"/nonexistent/CharData", "Error loading character set\n"},
        {dir.path.string(), "Error loading character set\n"},  // a folder
        {dir.write("short", std::vector<uint8_t>(64, 0xFF)),
         "Error loading character set\n'" + (dir.path / "short").string() + "' holds 64 bytes, not 16384\n"},
        {dir.write("long", std::vector<uint8_t>(16385, 0xFF)),
         "Error loading character set\n'" + (dir.path / "long").string() + "' holds 16385 bytes, not 16384\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        MachineConfig c = processors(4);
        c.charDataPath = k.path;
        TestMachine t(c);
        EXPECT_EQ(t.host.messages(), std::vector<std::string>{k.message});
        for (int n = 1; n <= 4; ++n) EXPECT_EQ(t.os(n).glyphs['A'][0] | t.os(n).glyphs['A'][20], 0) << n;
    }
}

// Polls `condition` for up to five seconds.
template <typename Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// A processor held to its pace waits on its run state while it is ahead: at
// one instruction a second it stops after its second pass, yet a pause, a
// step and the end of its thread are answered at once, and a change of pace
// is taken in while it waits.
TEST(Machine, APacedProcessorWaitsYetAnswersEveryRequest) {
    TestMachine t(processors(2), Threading::HostThreads);
    t.loadImage("count_loop", 0x8000);
    t.machine->startAddress = 0x8000;
    t.machine->resetMachine();
    t.machine->setPace(1);
    t.machine->continueAll();
    auto ran = [&](int n) { return t.cpu(n).instructionsRun.load(std::memory_order_relaxed); };
    uint64_t held[2];
    for (int n : {1, 2}) {
        ASSERT_TRUE(eventually([&] { return ran(n) >= threadPassBudget(t.cpu(n)); })) << "processor " << n;
        held[n - 1] = ran(n);
        EXPECT_LE(held[n - 1], 2 * threadPassBudget(t.cpu(n))) << "processor " << n << " ran on ahead of its pace";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int n : {1, 2}) EXPECT_EQ(ran(n), held[n - 1]) << "processor " << n << " waits for its pace";

    t.machine->pauseAll();
    for (int n : {1, 2}) EXPECT_EQ(t.cpu(n).runState.load(), RunState::Paused) << n;
    t.machine->stepProcessor(1);
    EXPECT_EQ(ran(1), held[0] + 1) << "a step runs its instruction whatever the pace";
    EXPECT_EQ(t.cpu(1).runState.load(), RunState::Paused);

    t.machine->continueAll();
    t.machine->setPace(FullSpeed);
    for (int n : {1, 2})
        EXPECT_TRUE(eventually([&] { return ran(n) > held[n - 1] + 1'000'000; }))
            << "processor " << n << " runs on at full speed";
    t.machine->setPace(1);
    t.machine->stopAll();
    for (int n : {1, 2}) EXPECT_EQ(t.cpu(n).runState.load(), RunState::Stopped) << n;
}

// Reset while the processors wait for a key, also after a Continue given
// while they ran: the reset is taken at once, with no key pressed, and the
// next key reaches the program that the reset started.
TEST(Machine, ResetWhileWaitingForAKeyHappensAtOnceAndLosesNoKey) {
    struct Case {
        int processors;
        bool continueWhileRunning;
    };
    for (Case c : {Case{1, false}, Case{1, true}, Case{4, false}, Case{4, true}}) {
        SCOPED_TRACE(testing::Message() << c.processors << " processors"
                                        << (c.continueWhileRunning ? ", Continue while running" : ""));
        TestMachine t(processors(c.processors), Threading::HostThreads);
        t.loadImage("reset_echo", 0x8000);
        t.machine->startAddress = 0x8000;
        t.machine->resetMachine();
        t.machine->continueAll();
        const std::string started(c.processors, 'R');  // one per processor and start
        ASSERT_TRUE(eventually([&] { return t.host.transcript() == started; })) << t.host.transcript();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // into the key wait
        if (c.continueWhileRunning) t.machine->continueAll();
        t.machine->resetMachine();
        t.machine->continueAll();
        EXPECT_TRUE(eventually([&] { return t.host.transcript() == started + started; })) << t.host.transcript();
        ASSERT_TRUE(queueKeyCode(t.machine->shared().keys, 'k'));
        EXPECT_TRUE(eventually([&] { return t.host.transcript() == started + started + "k"; })) << t.host.transcript();
        t.machine->stopAll();
    }
}

// A processor waiting for the vertical sync, with the host's clock standing
// still so that no sync comes: a pause, a step, a reset and a quit are each
// answered at once, and the sync comes when the clock reaches it.
TEST(Machine, VsyncWaitAnswersEveryRequestAtOnce) {
    constexpr uint32_t WaitAddress = 0x8018, Starts = 0x8100, Syncs = 0x8104, Time = 0x8108;
    TestMachine t(processors(1), Threading::HostThreads);
    t.host.freezeClock();
    t.loadImage("clock_waits", 0x8000);
    t.machine->startAddress = 0x8000;
    t.machine->resetMachine();
    t.machine->continueAll();
    ASSERT_TRUE(eventually([&] { return t.word(Starts) == 1; }));
    // Paused in the wait (the thread may not have reached it at once).
    ASSERT_TRUE(eventually([&] {
        t.machine->pauseAll();
        if (t.nextAddress() == WaitAddress) return true;
        t.machine->continueAll();
        return false;
    })) << "the wait goes on after Continue";
    EXPECT_EQ(t.word(Syncs), 0u);
    t.machine->stepProcessor(1);
    EXPECT_EQ(t.nextAddress(), WaitAddress + 4) << "a step ends the wait";

    t.machine->continueAll();
    ASSERT_TRUE(eventually([&] { return t.word(Syncs) == 1; }));  // the stepped wait
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(t.word(Syncs), 1u) << "no sync while the clock stands still";
    t.host.advanceClock(20'000);
    ASSERT_TRUE(eventually([&] { return t.word(Syncs) == 2; }));
    uint64_t now = t.host.monotonicMicroseconds() - t.machine->shared().clock.builtAt;
    EXPECT_EQ(t.word(Time), uint32_t(now / 10'000)) << "centiseconds since the machine was built";

    t.machine->resetMachine();
    t.machine->continueAll();
    EXPECT_TRUE(eventually([&] { return t.word(Starts) == 2; }));
    t.machine->stopAll();
    EXPECT_EQ(t.cpu().runState.load(), RunState::Stopped);
}

struct SetupRow {
    MachineConfig in;
    const char* message;  // nullptr: accepted
    MachineConfig corrected;
};

TEST(SetupRules, FirstFailingRuleAndItsCorrection) {
    auto cfg = [](int main, int screen, int processors) {
        MachineConfig c;
        c.mainMemoryKB = main;
        c.screenMemoryKB = screen;
        c.processorCount = processors;
        return c;
    };
    const SetupRow rows[] = {
        {cfg(3104, 100, 0), "Nimbrel only allows 1 to 64 processors", cfg(3104, 100, 1)},
        {cfg(3104, 100, 1), "Nimbrel requires 480k screen ram to emulate an acorn sensibly", cfg(3104, 480, 1)},
        {cfg(255, 480, 1), "The Acorn must have at least 256k ram", cfg(256, 480, 1)},
        {cfg(262145, 480, 1), "The acorn can not have more than 256Megs of ram", cfg(262144, 480, 1)},
        {cfg(3104, 480, 65), "Nimbrel only allows 1 to 64 processors", cfg(3104, 480, 64)},
        {cfg(262144, 480, 64), nullptr, cfg(262144, 480, 64)},
        {cfg(256, 480, 1), nullptr, cfg(256, 480, 1)},
    };
    for (const SetupRow& r : rows) {
        MachineConfig c = r.in;
        const SetupRule* rule = firstFailingSetupRule(c);
        if (!r.message) {
            EXPECT_EQ(rule, nullptr);
            continue;
        }
        ASSERT_NE(rule, nullptr) << r.message;
        EXPECT_STREQ(rule->message, r.message);
        rule->apply(c);
        EXPECT_EQ(c.mainMemoryKB, r.corrected.mainMemoryKB) << r.message;
        EXPECT_EQ(c.screenMemoryKB, r.corrected.screenMemoryKB) << r.message;
        EXPECT_EQ(c.processorCount, r.corrected.processorCount) << r.message;
    }
}

}  // namespace
}  // namespace nimbrel::test
