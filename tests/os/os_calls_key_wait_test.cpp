// Key waits that run their call again (SharedOsState::keyWaitsRunAgain), as
// on a machine stepped on one thread that is given keys only between
// passes: the processor goes on executing, an instruction a try, and never
// sleeps; OS_ReadLine goes on with its line where it was, across passes, a
// pause and a snapshot.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "machine/MachineImage.h"
#include "os/Keyboard.h"
#include "tests/os/os_calls_fixture.h"
#include "tests/support/ProcessorDifference.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

constexpr uint32_t Program = 0x8000;
constexpr uint32_t ReadKeysWait = Program + 4;                       // read_keys's OS_ReadC
constexpr uint32_t Keys = Program + 0x100, Times = Program + 0x110;  // what read_keys stores
constexpr uint32_t Buffer = 0xA000;
constexpr uint32_t LineEnd = CodeAddress + 4;  // past the OS_ReadLine of lineMachine's code
constexpr uint64_t PassLimit = 200'000;        // passes a test may run before it fails

// Fails the test on any host sleep: these waits count time only.
class SleeplessHost : public RecordingHost {
public:
    using RecordingHost::RecordingHost;
    void sleepFor(int milliseconds) override { ADD_FAILURE() << "slept " << milliseconds << " ms"; }
};

struct KeyWaitMachine : TestMachine {
    explicit KeyWaitMachine(bool runAgain = true) {
        machine->shared().host = &sleepless;
        machine->shared().keyWaitsRunAgain = runAgain;
    }

    uint64_t ran() { return cpu().instructionsRun.load(); }
    void queue(std::string_view codes) {
        for (char c : codes) ASSERT_TRUE(queueKeyCode(machine->shared().keys, uint8_t(c)));
    }
    std::string string(uint32_t address, size_t length) {
        return std::string(reinterpret_cast<const char*>(machine->bytes() + address), length);
    }

    SleeplessHost sleepless{host};
};

// Counts the OS calls a processor makes, each passed on to its hook; with
// pauseDuringCall a pause is asked as each call starts, as another thread
// might.
struct CallCounter {
    explicit CallCounter(Processor& p) : processor(p), next(p.osCall) {
        p.osCall = {[](void* context, uint32_t instruction) {
                        auto& counter = *static_cast<CallCounter*>(context);
                        ++counter.calls;
                        if (counter.pauseDuringCall) counter.processor.runState.store(RunState::PauseRequest);
                        return counter.next.call(counter.next.context, instruction);
                    },
                    this};
    }
    Processor& processor;
    OsCallHook next;
    int calls = 0;
    bool pauseDuringCall = false;
};

// ---- OS_ReadC ----------------------------------------------------------------

TEST(KeyWaitRunsAgain, PassesWithNoKeyExecuteAtTheCallAndAKeyLetsTheProgramOn) {
    KeyWaitMachine t;
    t.loadImage("read_keys", Program);
    t.startAt(Program);
    t.step();
    CallCounter counter(t.cpu());
    for (uint32_t length : {1u, 7u, 4096u, 1u, 100'000u}) {
        SCOPED_TRACE(length);
        uint64_t ran = t.ran(), clock = t.os().countedMicroseconds;
        int calls = counter.calls;
        EXPECT_EQ(t.machine->runPassOn(1, length), PassResult::Executed);
        EXPECT_EQ(t.ran() - ran, length) << "every try is an instruction";
        EXPECT_EQ(counter.calls - calls, 1) << "the tries after the first are counted at once";
        EXPECT_EQ(t.os().countedMicroseconds - clock, length);
        EXPECT_EQ(t.nextAddress(), ReadKeysWait);
        EXPECT_EQ(t.cpu().userBank[4], 0u);
        EXPECT_EQ(t.cpu().runState.load(), RunState::Running);
    }
    t.queue("k");
    uint64_t ran = t.ran();
    t.machine->runPassOn(1, 4096);
    EXPECT_EQ(t.ran() - ran, 4096u);
    EXPECT_EQ(t.cpu().userBank[4], 1u) << "one key taken";
    EXPECT_EQ(t.string(Keys, 1), "k");
    EXPECT_EQ(t.nextAddress(), ReadKeysWait) << "waiting for the next";

    // A pause asked during the call ends the pass in front of it, no try
    // counted ahead and no key made up: the call runs again once continued.
    counter.pauseDuringCall = true;
    ran = t.ran();
    t.machine->runPassOn(1, 4096);
    counter.pauseDuringCall = false;
    EXPECT_EQ(t.ran() - ran, 1u);
    EXPECT_EQ(t.nextAddress(), ReadKeysWait);
    EXPECT_EQ(t.cpu().userBank[4], 1u);
    EXPECT_EQ(t.step(), PassResult::Idle);
    EXPECT_EQ(t.cpu().runState.load(), RunState::Paused);
    // A step with the buffer empty reads 10, as a host wait does.
    t.machine->stepProcessor(1);
    EXPECT_EQ(t.cpu().userBank[0], 10u);
    EXPECT_EQ(t.nextAddress(), ReadKeysWait + 4);
}

TEST(KeyWaitRunsAgain, KeysRunningOutStillPauseADeterministicRun) {
    KeyWaitMachine t;
    t.machine->shared().pauseWhenKeysRunOut = true;
    t.loadWords(CodeAddress, {swi(0x04)});
    t.startAt(CodeAddress);
    t.machine->runPassOn(1, 4096);
    EXPECT_EQ(t.cpu().userBank[0], 10u);
    EXPECT_EQ(t.nextAddress(), CodeAddress + 4);
    EXPECT_EQ(t.cpu().runState.load(), RunState::PauseRequest);
}

// Keys queued once the processor has executed `at` instructions.
struct TimedKeys {
    uint64_t at;
    const char* codes;
};

constexpr uint64_t TypingInstructions = 90'000;

// read_keys for TypingInstructions in passes of up to `length`, each key
// queued between passes at its count.
void typeIntoReadKeys(KeyWaitMachine& t, uint32_t length) {
    constexpr TimedKeys typed[] = {{5, "h"},       {30'001, "i"}, {30'002, "!"},
                                   {50'000, "ab"}, {50'003, "c"}, {70'003, "\r"}};
    t.loadImage("read_keys", Program);
    t.startAt(Program);
    size_t next = 0;
    while (t.ran() < TypingInstructions) {
        for (; next < std::size(typed) && typed[next].at <= t.ran(); ++next) {
            ASSERT_EQ(typed[next].at, t.ran()) << "a pass ran past a key's count";
            t.queue(typed[next].codes);
        }
        uint64_t until = next < std::size(typed) ? typed[next].at : TypingInstructions;
        ASSERT_EQ(t.machine->runPassOn(1, uint32_t(std::min<uint64_t>(length, until - t.ran()))), PassResult::Executed);
    }
}

// Each key is taken by the first try after it was queued, whatever the
// length of the passes: the tries a pass counts at once are exactly those
// it would have run.
TEST(KeyWaitRunsAgain, TheSameKeysAtTheSameCountsGiveTheSameRunForAnyPassLength) {
    KeyWaitMachine one;
    typeIntoReadKeys(one, 1);
    EXPECT_EQ(one.ran(), TypingInstructions);
    EXPECT_EQ(one.nextAddress(), ReadKeysWait) << "waiting for the next key";
    EXPECT_EQ(one.cpu().userBank[4], 7u);
    EXPECT_EQ(one.string(Keys, 7), "hi!abc\r");
    const uint32_t centiseconds[] = {0, 3, 3, 5, 5, 5, 7};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(one.word(Times + 4 * i), centiseconds[i]) << "key " << i;
    for (uint32_t length : {7u, 4096u}) {
        SCOPED_TRACE(length);
        KeyWaitMachine t;
        typeIntoReadKeys(t, length);
        EXPECT_EQ(processorDifferences(one.cpu(), t.cpu()), "");
        EXPECT_EQ(memoryDifference(one.machine->bytes(), t.machine->bytes(), 0, t.machine->memorySize()), "");
        EXPECT_EQ(t.os().countedMicroseconds, one.os().countedMicroseconds);
    }
}

// ---- OS_ReadLine ---------------------------------------------------------------

// An OS_ReadLine into Buffer, with room for `maximum`, and a branch to
// itself after it; the buffer filled with '#' first.
void startLine(KeyWaitMachine& t, uint32_t maximum) {
    std::fill_n(t.machine->bytes() + Buffer, 32, uint8_t('#'));
    t.loadWords(CodeAddress, {swi(0x0E), 0xEAFFFFFE});
    uint32_t* r = t.cpu().userBank;
    r[0] = Buffer, r[1] = maximum, r[2] = 32, r[3] = 126;
    t.startAt(CodeAddress, USR, FlagC);
}

// `keys` one per pass boundary into the line being read, with passes of
// `length` between them that find the buffer empty.
void typeLine(KeyWaitMachine& t, std::string_view keys, uint32_t length) {
    for (char key : keys) {
        for (int pass = 0; pass < 3; ++pass) {
            t.machine->runPassOn(1, length);
            ASSERT_EQ(t.nextAddress(), CodeAddress) << "the call runs again";
        }
        t.queue(std::string_view(&key, 1));
    }
}

void finishLine(KeyWaitMachine& t) {
    for (uint64_t passes = 0; t.nextAddress() != LineEnd; ++passes) {
        ASSERT_LT(passes, PassLimit);
        t.machine->runPassOn(1, 1);
    }
}

// What a line leaves: the buffer, R1, carry, escape and every code drawn.
struct LineResult {
    std::string buffer;
    uint32_t r1, carry;
    int escape;
    std::string printed;
    bool operator==(const LineResult&) const = default;
};

void PrintTo(const LineResult& r, std::ostream* out) {
    *out << "buffer \"" << r.buffer << "\" R1 " << r.r1 << " C " << r.carry << " escape " << r.escape << " printed \""
         << r.printed << "\"";
}

LineResult lineResult(KeyWaitMachine& t, const std::string& printedBefore = "") {
    return {t.string(Buffer, 16), t.cpu().userBank[1], t.os().carry(), t.os().escapeFlag,
            printedBefore + t.sleepless.printed};
}

// The line read with every key queued before the call, on a machine whose
// key waits wait.
LineResult lineOfQueuedKeys(std::string_view keys, uint32_t maximum) {
    KeyWaitMachine t(false);
    startLine(t, maximum);
    t.queue(keys);
    t.step();
    EXPECT_EQ(t.nextAddress(), LineEnd);
    return lineResult(t);
}

struct LineCase {
    const char* name;
    std::string_view keys;
    uint32_t maximum;
};

constexpr LineCase lineCases[] = {
    {"delete, backspace and Ctrl-U among the keys",
     "hex\x7f"
     "llo w\x15"
     "wor\bld\r",
     10},
    {"past the maximum, then escape", "abcdef\x03", 4},
};

TEST(KeyWaitRunsAgain, ALineTypedAcrossPassesIsTheLineOfKeysQueuedBeforeTheCall) {
    for (const LineCase& c : lineCases)
        for (uint32_t length : {1u, 7u, 4096u}) {
            SCOPED_TRACE(std::string(c.name) + ", passes of " + std::to_string(length));
            KeyWaitMachine t;
            startLine(t, c.maximum);
            typeLine(t, c.keys.substr(0, 3), length);
            t.machine->pauseProcessor(1);  // a pause keeps the line
            t.machine->continueProcessor(1);
            typeLine(t, c.keys.substr(3), length);
            finishLine(t);
            EXPECT_EQ(lineResult(t), lineOfQueuedKeys(c.keys, c.maximum));
            EXPECT_EQ(t.os().lineInProgress, 0);
        }
}

// A snapshot taken with the line half typed, put into a second machine,
// goes on there with the rest of the keys to the same line, screen and all;
// an image file holds no line in progress.
TEST(KeyWaitRunsAgain, ALineHalfTypedGoesOnFromASnapshot) {
    const LineCase& c = lineCases[0];
    KeyWaitMachine first;
    startLine(first, c.maximum);
    typeLine(first, c.keys.substr(0, 7), 4096);
    first.machine->runPassOn(1, 4096);
    MachineImage image = captureImage(*first.machine, {});
    ASSERT_EQ(image.processors[0].lineInProgress, 1);
    ASSERT_EQ(image.processors[0].lineTaken, 5) << "\"hello\"";

    KeyWaitMachine second;
    ASSERT_TRUE(imageFits(*second.machine, image));
    applyImage(*second.machine, image);
    second.machine->continueAll();
    typeLine(second, c.keys.substr(7), 4096);
    finishLine(second);
    EXPECT_EQ(lineResult(second, first.sleepless.printed), lineOfQueuedKeys(c.keys, c.maximum));

    KeyWaitMachine queued(false);
    startLine(queued, c.maximum);
    queued.queue(c.keys);
    queued.step();
    EXPECT_EQ(memoryDifference(queued.machine->bytes(), second.machine->bytes(), 0, second.machine->memorySize()), "")
        << "the buffer and the echo on screen";

    // An image file keeps the line too: the machine loaded from it goes on
    // with it in the same way.
    std::vector<uint8_t> file = encodeImage(image);
    MachineImage read;
    std::string error;
    ASSERT_TRUE(decodeImage(file.data(), file.size(), read, error)) << error;
    EXPECT_TRUE(read == image);
    KeyWaitMachine third;
    applyImage(*third.machine, read);
    third.machine->continueAll();
    typeLine(third, c.keys.substr(7), 4096);
    finishLine(third);
    EXPECT_EQ(lineResult(third, first.sleepless.printed), lineOfQueuedKeys(c.keys, c.maximum));
    EXPECT_EQ(memoryDifference(second.machine->bytes(), third.machine->bytes(), 0, third.machine->memorySize()), "");
}

// A reset pending ends the line as on a machine whose waits wait (with 10,
// so Return), and the line read after the reset starts empty.
TEST(KeyWaitRunsAgain, ResetEndsTheLineAndTheNextStartsEmpty) {
    KeyWaitMachine t;
    startLine(t, 10);
    typeLine(t, "ab", 4096);
    t.machine->runPassOn(1, 4096);
    ASSERT_EQ(t.os().lineTaken, 2);
    t.machine->startAddress = CodeAddress;
    t.machine->resetMachine();
    t.machine->continueAll();
    t.machine->runPassOn(1, 1);
    EXPECT_EQ(t.string(Buffer, 4), "ab\r#");
    EXPECT_EQ(t.os().lineInProgress, 0);
    EXPECT_EQ(t.sleepless.printed, "ab\r\n");
    while (t.nextAddress() != CodeAddress) t.machine->runPassOn(1, 1);
    typeLine(t, "z\r", 4096);
    finishLine(t);
    EXPECT_EQ(t.string(Buffer, 4), "z\r\r#");
    EXPECT_EQ(t.cpu().userBank[1], 1u);
}

}  // namespace
