// Keyboard input through OS_ReadC and OS_ReadLine: queued keys, escape, the
// line editor, and waits that give up when the processor is asked to stop.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "os/Keyboard.h"
#include "tests/os/os_calls_fixture.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

// Runs one OS_ReadC or OS_ReadLine call, or a short program of them, with keys placed in the
// buffer beforehand, then looks at the registers, carry, escape flag, stored bytes and drawn
// codes. Keys go in before the call because an empty buffer makes it wait until the run state asks
// it to stop. A call that gives up this way answers 10; an escape answers 27 with carry set.
constexpr uint32_t Buffer = 0xA000;

// ASSERT_TRUE leaves only this helper when the buffer refuses a key: the failure is recorded, but
// the calling test carries on.
void queueKeys(OsCallMachine& t, std::string_view codes) {
    for (char c : codes) ASSERT_TRUE(queueKeyCode(t.machine->shared().keys, uint8_t(c)));
}

int queuedKeys(OsCallMachine& t) {
    KeyBuffer& keys = t.machine->shared().keys;
    std::lock_guard lock(keys.keyBuffer);
    return keys.count;
}

TEST(ReadC, QueuedKeyClearsCarry) {
    OsCallMachine t;
    queueKeys(t, "xy");
    // Carry is set on entry, so the zero checked below has to come from the call.
    t.execute(swi(0x04), {0}, FlagC);
    EXPECT_EQ(t.r(0), uint32_t('x'));
    EXPECT_EQ(t.os().carry(), 0u);
    EXPECT_EQ(queuedKeys(t), 1);
    EXPECT_EQ(t.os().escapeFlag, 0);
}

TEST(ReadC, KeyCodeThreeIsEscape) {
    OsCallMachine t;
    queueKeys(t, "\x03");
    t.execute(swi(0x04));
    EXPECT_EQ(t.r(0), 27u);
    EXPECT_EQ(t.os().carry(), 1u);
    EXPECT_EQ(t.os().escapeFlag, 1);
}

TEST(ReadC, PendingEscapeAnswersWithoutTakingAKey) {
    OsCallMachine t;
    t.os().escapeFlag = 1;
    queueKeys(t, "y");
    t.execute(swi(0x04));
    EXPECT_EQ(t.r(0), 27u);
    EXPECT_EQ(t.os().carry(), 1u);
    EXPECT_EQ(queuedKeys(t), 1);
}

TEST(ReadC, ProgramReadsUntilEscapeAndAcknowledgesIt) {
    OsCallMachine t;
    t.loadImage("oscall_readc_escape", 0x8000);
    // The hex escape ends at z, which is not a hex digit, so four keys are queued: a, b, 3 and z.
    // The program takes three of them.
    queueKeys(t, "ab\x03z");
    t.startAt(0x8000);
    t.run(1000);
    EXPECT_EQ(t.cpu().runState.load(), RunState::Halted);
    EXPECT_EQ(t.cpu().userBank[4], 2u);
    EXPECT_EQ(t.string(0x8080, 3), std::string("ab\0", 3));
    EXPECT_EQ(t.cpu().userBank[6], 27u);
    EXPECT_EQ(t.cpu().userBank[1], 0xFFu) << "OS_Byte 126 saw the escape";
    EXPECT_EQ(t.os().escapeFlag, 0);
    EXPECT_EQ(queuedKeys(t), 1) << "the key after the escape is still queued";
}

// A deterministic run pauses the processor when the keys run out; the
// waiting call then returns 10 at once.
TEST(ReadKey, GivesUpWhenKeysRunOutInADeterministicRun) {
    OsCallMachine t;
    t.machine->shared().pauseWhenKeysRunOut = true;
    t.execute(swi(0x04));
    EXPECT_EQ(t.r(0), 10u);
    EXPECT_EQ(t.nextAddress(), CodeAddress + 4);
    EXPECT_EQ(t.cpu().runState.load(), RunState::PauseRequest);
    t.step();
    EXPECT_EQ(t.cpu().runState.load(), RunState::Paused);
}

// The GUI's request ends a wait for a key that never comes.
TEST(ReadKey, GivesUpWhenAskedToPause) {
    OsCallMachine t;
    // The lambda holds t by reference, so the thread is joined before t goes away. The wait itself
    // runs on the test's own thread.
    std::thread gui([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        t.cpu().runState.store(RunState::PauseRequest);
    });
    t.execute(swi(0x04));
    gui.join();
    EXPECT_EQ(t.r(0), 10u);
    EXPECT_EQ(t.cpu().runState.load(), RunState::PauseRequest);
}

// Single-stepping over OS_ReadC delivers a queued key instead of dropping it;
// with the buffer empty the step gives up at once.
TEST(ReadKey, SingleStepTakesAQueuedKeyAndLosesNone) {
    OsCallMachine t;
    // Two calls are loaded because each stepProcessor(1) runs one: the first takes k, the second
    // finds the buffer empty.
    t.loadWords(CodeAddress, {swi(0x04), swi(0x04)});
    t.startAt(CodeAddress);
    queueKeys(t, "k");
    t.cpu().runState.store(RunState::Paused);
    t.machine->stepProcessor(1);
    EXPECT_EQ(t.r(0), uint32_t('k'));
    EXPECT_EQ(queuedKeys(t), 0);
    t.machine->stepProcessor(1);
    EXPECT_EQ(t.r(0), 10u);
    EXPECT_EQ(t.cpu().runState.load(), RunState::Paused);
}

struct LineCase {
    const char* name;
    std::string keys;
    uint32_t maximum, lowest, highest;
    std::string stored;  // bytes in the buffer (erased ones stay); the next one stays '#'
    uint32_t length;     // R1 afterwards
    bool escape;
    std::string printed;  // every code drawn
};

TEST(ReadLine, Editing) {
    const std::string rubOut = "\b \b";
    // Each erased character draws three codes: back, a space over it, back again. In the code 21
    // case abc is rubbed out, d goes in at offset 0 and the return at offset 1, so the old c
    // survives at offset 2. Its literal is split because d would otherwise count as a further hex
    // digit of the escape.
    const LineCase cases[] = {
        {"stops at the maximum", "pqrs\r", 3, 32, 126, "pqr\r", 3, false, "pqr\a\r\n"},
        {"line feed ends too", "ok\n", 10, 32, 126, "ok\r", 2, false, "ok\r\n"},
        {"code 21 erases the line",
         "abc\x15"
         "d\r",
         10, 32, 126, "d\rc", 1, false, "abc" + rubOut + rubOut + rubOut + "d\r\n"},
        {"backspace and delete", "ab\bc\x7f\x7fz\r", 10, 32, 126, "z\r", 1, false,
         "ab" + rubOut + "c" + rubOut + rubOut + "z\r\n"},
        {"backspace at the start", "\b\x15\r", 10, 32, 126, "\r", 0, false, "\r\n"},
        {"outside the range is echoed only", "0B~C\r", 10, 'A', 'Z', "BC\r", 2, false, "0B~C\r\n"},
        {"no room at all", "ab\r", 0, 32, 126, "\r", 0, false, "\a\a\r\n"},
        {"escape", "ab\x03z", 10, 32, 126, "ab", 2, true, "ab"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        OsCallMachine t;
        std::memset(t.bytes() + Buffer, '#', 32);
        queueKeys(t, c.keys);
        // Carry starts as the opposite of the expected answer, so an unchanged flag fails. A
        // maximum of 3 still needs four bytes of buffer, since the return is stored after pqr.
        t.execute(swi(0x0E), {Buffer, c.maximum, c.lowest, c.highest}, c.escape ? 0 : FlagC);
        EXPECT_EQ(t.string(Buffer, c.stored.size() + 1), c.stored + "#");
        EXPECT_EQ(t.r(1), c.length);
        EXPECT_EQ(t.os().carry(), c.escape ? 1u : 0u);
        EXPECT_EQ(t.os().escapeFlag, c.escape ? 1 : 0);
        EXPECT_EQ(t.recorder.printed, c.printed);
        EXPECT_EQ(t.nextAddress(), CodeAddress + 4);
    }
}

TEST(ReadLine, PendingEscapeReturnsAtOnce) {
    OsCallMachine t;
    t.os().escapeFlag = 1;
    queueKeys(t, "a\r");
    t.execute(swi(0x0E), {Buffer, 10, 32, 126});
    EXPECT_EQ(t.r(0), 27u);
    EXPECT_EQ(t.os().carry(), 1u);
    EXPECT_EQ(queuedKeys(t), 2);
    EXPECT_EQ(t.recorder.printed, "");
}

TEST(ReadLine, KeysRunningOutEndTheLine) {
    OsCallMachine t;
    t.machine->shared().pauseWhenKeysRunOut = true;
    queueKeys(t, "ab");
    // The empty buffer supplies 10, the line feed code, which ends the line just as a typed one
    // does and stores a return after ab.
    t.execute(swi(0x0E), {Buffer, 10, 32, 126});
    EXPECT_EQ(t.string(Buffer, 3), "ab\r");
    EXPECT_EQ(t.r(1), 2u);
    EXPECT_EQ(t.cpu().runState.load(), RunState::PauseRequest);
}

}  // namespace
