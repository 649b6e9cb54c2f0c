// The SWI dispatcher: number decoding, the character output calls, the
// environment handlers and the information calls.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "os/Keyboard.h"
#include "os/SwiDispatcher.h"
#include "tests/os/os_calls_fixture.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

constexpr uint32_t XBit = SwiXBit;
// The debug lines checked below print these two addresses in decimal: 0x9000 is 36864 and 0xA000
// is 40960.
constexpr uint32_t Data = 0x9000;
constexpr uint32_t Buffer = 0xA000;

// The image runs as a whole program and has to halt by itself within the 1000 allowed to run. A
// call that resumed at the wrong address would show in R7 or in the transcript.
TEST(SwiDecoding, OutputCallsTranscript) {
    OsCallMachine t;
    t.loadImage("oscall_text", 0x8000);
    t.startAt(0x8000);
    t.run(1000);
    EXPECT_EQ(t.cpu().runState.load(), RunState::Halted);
    EXPECT_EQ(t.cpu().userBank[7], 3u) << "every OS_WriteS resumed after its string";
    EXPECT_EQ(t.host.transcript(), "abcdefg\nhellohelZ!*");
    // Six bytes are compared, so the terminator counts too. R2 must point at the first letter, not
    // at the place where printing stopped.
    EXPECT_EQ(t.string(t.cpu().userBank[2], 6), std::string("hello", 6)) << "OS_Write0 leaves R0 at the string";
}

// OS_WriteS: execution resumes at the first word after the terminator.
TEST(SwiDecoding, WriteSResumesAfterTheString) {
    // The text begins 4 bytes after the SWI, so the resume offset is 4 plus the length plus 1 for
    // the terminator, rounded up to a multiple of 4. "abc" gives 8 exactly, while "abcd" gives 9
    // and so 12; "abcdefgh" gives 13 and so 16.
    struct Case {
        const char* text;
        uint32_t resume;  // offset from the SWI
    } cases[] = {{"", 8}, {"abc", 8}, {"abcd", 12}, {"abcdefg", 12}, {"abcdefgh", 16}};
    for (const Case& c : cases) {
        OsCallMachine t;
        t.putString(CodeAddress + 4, c.text);
        t.execute(swi(0x01), {}, FlagC | FlagN);
        EXPECT_EQ(t.nextAddress(), CodeAddress + c.resume) << '"' << c.text << '"';
        // The mask takes in the mode bits, so this also fails if the call leaves the processor in
        // any mode but user mode.
        EXPECT_EQ(t.cpu().r15 & (ConditionFlagsMask | ModeMask), FlagC | FlagN) << "status kept";
        EXPECT_EQ(t.host.transcript(), c.text);
    }
}

// The cases stand on both sides of the range 0x100 to 0x1FF, in which the low byte of the number
// is itself the character. The X bit changes neither which numbers are known nor where an unknown
// one goes: with or without it, 0x200 enters the vector.
TEST(SwiDecoding, WriteIRangeAndXBit) {
    struct Case {
        uint32_t number;
        std::string printed;  // every code drawn
        bool handled;
    } cases[] = {
        {0x100 + 'A', "A", true},  {XBit | (0x100 + 'B'), "B", true},
        {0x100 + ' ', " ", true},  {0x1FF, "", true},  // 255: nothing drawn
        {0xFF, "", false},         {0x200, "", false},
        {XBit | 0x200, "", false}, {XBit | 0x00, "C", true},  // OS_WriteC, R0 = 'C'
    };
    for (const Case& c : cases) {
        OsCallMachine t;
        // R0 holds 'C' in every case, so an immediate character wrongly taken from R0 would print
        // C in place of A or B. Only OS_WriteC should print it.
        t.execute(swi(c.number), {'C'});
        if (c.handled) {
            EXPECT_EQ(t.nextAddress(), CodeAddress + 4) << std::hex << c.number;
        } else {
            // An unhandled number goes on at the SWI vector, address 8, and not at the word after
            // the call.
            EXPECT_EQ(t.nextAddress(), 0x08u) << std::hex << c.number;
        }
        EXPECT_EQ(t.host.transcript(), c.printed) << std::hex << c.number;
        EXPECT_EQ(t.cpu().r15 & FlagV, 0u) << "no call reports an error through V";
    }
}

TEST(SwiDecoding, UnknownNumberEntersTheSwiVector) {
    OsCallMachine t;
    uint32_t flags = FlagZ | FlagC;
    t.execute(swi(0x12345), {}, flags);
    EXPECT_EQ(t.nextAddress(), 0x08u);
    EXPECT_EQ(t.cpu().mode(), uint32_t(SVC));
    EXPECT_NE(t.cpu().r15 & FlagI, 0u);
    // The return word holds the caller's flags, the address after the SWI (0x1004) and user mode
    // together, so a handler that returns through it restores all three.
    EXPECT_EQ(t.cpu().svcBank[1], flags | (CodeAddress + 4) | USR);
    EXPECT_EQ(t.host.debug(), "\nUNDEFINED SWI &00012345 AT ADDRESS &00001000 (4096)\n");
    // The exception has already been entered by the end of the step. One left pending here would
    // be taken a second time.
    EXPECT_EQ(t.cpu().pendingException, ExceptionKind::None);
}

// Key 29 words go to the dispatcher whole; whatever it answers, no
// exception follows (0xE7000010 masks to 0x10, OS_GetEnv).
TEST(SwiDecoding, ExtendedInstructionNeverRaises) {
    {
        OsCallMachine t;
        t.execute(0xE7000010);
        EXPECT_EQ(t.nextAddress(), CodeAddress + 4);
        EXPECT_EQ(t.cpu().mode(), uint32_t(USR));
        EXPECT_EQ(t.r(0), 0x800u);
    }
    {
        // The low 24 bits, 0x123410, match no call. The debug line is the one an SWI would give,
        // but execution goes on at the next word and the mode stays as it was, in contrast to the
        // unknown SWI above.
        OsCallMachine t;
        t.execute(0xE7123410);
        EXPECT_EQ(t.nextAddress(), CodeAddress + 4);
        EXPECT_EQ(t.cpu().mode(), uint32_t(USR));
        EXPECT_NE(t.host.debug().find("UNDEFINED SWI &00123410"), std::string::npos);
    }
}

// Nothing is stored at Data first: the test relies on a new machine's memory holding a terminator
// there.
TEST(OutputCalls, Write0AtATerminatorPrintsNothing) {
    OsCallMachine t;
    t.execute(swi(0x02), {Data});
    EXPECT_EQ(t.recorder.printed, "");
    EXPECT_EQ(t.r(0), Data);
}

TEST(OutputCalls, NewLineSendsLineFeedThenReturn) {
    OsCallMachine t;
    // The cursor starts away from column 0 so that both codes leave a mark: the line feed takes
    // row 2 to 3 and the return takes column 5 to 0. The transcript alone could not tell them
    // apart, since it shows the pair as a single newline.
    t.os().cursorColumn = 5;
    t.os().cursorRow = 2;
    t.execute(swi(0x03));
    EXPECT_EQ(t.os().cursorRow, 3);
    EXPECT_EQ(t.os().cursorColumn, 0);
    EXPECT_EQ(t.host.transcript(), "\n");
}

// The count alone decides how much is printed: 1 stops inside the string, and 0 prints nothing
// although there is text at the address.
TEST(OutputCalls, WriteNCounts) {
    struct Case {
        uint32_t count;
        std::string printed;
    } cases[] = {{0, ""}, {1, "h"}, {5, "hello"}};
    for (const Case& c : cases) {
        OsCallMachine t;
        t.putString(Data, "hello");
        t.execute(swi(0x46), {Data, c.count});
        EXPECT_EQ(t.host.transcript(), c.printed) << c.count;
    }
}

// A count that runs past readable memory stops there with one debug line
// rather than sending billions of zero bytes.
TEST(OutputCalls, WriteNStopsAtTheEndOfMemory) {
    OsCallMachine t;
    uint32_t end = t.readLimit();
    t.bytes()[end - 2] = 'o';
    t.bytes()[end - 1] = 'k';
    // With this count, the start plus the count wraps round to end - 3, which lies below the
    // start. The two letters come out only if the limit is not worked out as a plain 32-bit sum.
    t.execute(swi(0x46), {end - 2, 0xFFFFFFFF});
    EXPECT_EQ(t.nextAddress(), CodeAddress + 4);
    EXPECT_EQ(t.host.transcript(), "ok");
    EXPECT_EQ(t.host.debug(), "OS Nasty address exception\n");
}

// The command ends at the carriage return, so "rest" is left out of the report. Execution then
// goes on after the call.
TEST(OutputCalls, CliReportsTheCommandOnly) {
    OsCallMachine t;
    t.putString(Data, "cat\rrest");
    t.execute(swi(0x05), {Data});
    EXPECT_EQ(t.host.debug(), "System call : cat\n");
    EXPECT_EQ(t.nextAddress(), CodeAddress + 4);
}

// Host line buffers are cut so that they always end with their NUL.
TEST(CopyLine, CutsToTheBuffer) {
    OsCallMachine t;
    t.putString(Data, "ABCDEFGHIJ");
    // The size includes the NUL: 1 leaves room for no character, 8 for seven, and 11 is the
    // smallest that holds all ten letters.
    struct Case {
        size_t size;
        std::string expected;
    } cases[] = {{1, ""}, {2, "A"}, {8, "ABCDEFG"}, {11, "ABCDEFGHIJ"}, {64, "ABCDEFGHIJ"}};
    for (const Case& c : cases) {
        char buffer[64];
        // The filling makes a missing NUL visible, as '#' characters after the copied text.
        std::memset(buffer, '#', sizeof buffer);
        copyLine(t.os(), buffer, c.size, Data);
        EXPECT_EQ(std::string(buffer), c.expected) << c.size;
    }
    t.putString(Data, "");
    // An empty line must still write its NUL, or the old "xyz" would remain in the buffer.
    char buffer[4] = "xyz";
    copyLine(t.os(), buffer, sizeof buffer, Data);
    EXPECT_EQ(std::string(buffer), "");
}

// The reported command has 511 characters, which is what a 512-byte buffer holds beside its NUL.
TEST(CopyLine, LongCommandIsCutTo511Characters) {
    OsCallMachine t;
    t.putString(Data, std::string(600, 'x'));
    t.execute(swi(0x05), {Data});
    EXPECT_EQ(t.host.debug(), "System call : " + std::string(511, 'x') + "\n");
}

TEST(CopyLine, StopsAtTheEndOfReadableMemory) {
    OsCallMachine t;
    uint32_t end = t.readLimit();
    // The three letters fill memory up to its last readable byte with no terminator after them.
    // The buffer has room for 16, so it is the end of memory that stops the copy, and the result
    // must still end with a NUL.
    std::memcpy(t.bytes() + end - 3, "XYZ", 3);
    char buffer[16];
    copyLine(t.os(), buffer, sizeof buffer, end - 3);
    EXPECT_EQ(std::string(buffer), "XYZ");
    EXPECT_EQ(t.host.debug(), "OS Nasty address exception\n");
}

// One OS_Byte call: the registers and escape flag before it, the same after it, and whether the
// unknown reason line is expected in the debug output.
struct ByteCase {
    uint32_t r0, r1, r2;
    int escapeBefore;
    uint32_t outR0, outR1, outR2;
    int escapeAfter;
    bool unknown;
};

TEST(OsByte, Reasons) {
    // Reason 124 clears the escape flag and 125 sets it. 126 clears it and tells in R1 whether it
    // was set, 0xFF or 0. For 129, R2 picks the action: 0 reads a key, giving 27 in R2 if escape
    // is set, or 0xFFFFFFFF and 0xFF if there is no key; 128 and above scans, except that 0xFF
    // with R1 zero reads the version. R1 and R2 start as 7 and 8 in many rows so that a register
    // changed by mistake shows.
    const ByteCase cases[] = {
        {112, 7, 8, 1, 112, 7, 8, 1, false},
        {113, 7, 8, 0, 113, 7, 8, 0, false},
        {124, 7, 8, 1, 124, 7, 8, 0, false},
        {125, 7, 8, 0, 125, 7, 8, 1, false},
        {126, 7, 8, 1, 126, 0xFF, 8, 0, false},
        {126, 7, 8, 0, 126, 0, 8, 0, false},
        {128, 7, 8, 0, 0, 0, 0, 0, false},
        {129, 0, 0xFF, 1, 129, 0, 0, 1, false},  // version read, escape or not
        {129, 5, 128, 0, 129, 0, 0, 0, false},
        {129, 5, 0, 1, 129, 0, 27, 1, false},
        {129, 5, 0, 0, 129, 0xFFFFFFFF, 0xFF, 0, false},
        {129, 5, 0xFFFFFFFF, 0, 129, 0, 0, 0, false},  // unsigned: a scan
        {218, 7, 8, 0, 218, 0, 8, 0, false},
        {0, 7, 8, 0, 0, 7, 8, 0, true},
        {0xFFFFFF7E, 7, 8, 1, 0xFFFFFF7E, 7, 8, 1, true},  // only the whole word counts
    };
    for (const ByteCase& c : cases) {
        OsCallMachine t;
        t.os().escapeFlag = c.escapeBefore;
        t.execute(swi(0x06), {c.r0, c.r1, c.r2});
        SCOPED_TRACE(testing::Message() << "reason " << c.r0 << " x " << c.r1 << " y " << c.r2);
        EXPECT_EQ(t.r(0), c.outR0);
        EXPECT_EQ(t.r(1), c.outR1);
        EXPECT_EQ(t.r(2), c.outR2);
        EXPECT_EQ(t.os().escapeFlag, c.escapeAfter);
        EXPECT_EQ(t.nextAddress(), CodeAddress + 4);
        EXPECT_EQ(t.host.debug().find("UNKNOWN OS_BYTE") != std::string::npos, c.unknown);
    }
}

TEST(OsByte, UnknownReasonLine) {
    OsCallMachine t;
    t.execute(swi(0x06), {0, 0xFFFFFFFF, 3});
    // The address is that of the SWI itself, not of the word after it, and the values are printed
    // as signed numbers, so 0xFFFFFFFF appears as -1.
    EXPECT_EQ(t.host.debug(), "UNKNOWN OS_BYTE: pc:00001000 a:0 x:-1 y:3\n");
}

TEST(OsByte, EscapeSetAndAcknowledgedTwice) {
    OsCallMachine t;
    t.loadWords(CodeAddress, {0xE3A0007D, swi(0x06),    // mov r0,#125; OS_Byte
                              0xE3A0007E, swi(0x06),    // mov r0,#126; OS_Byte
                              0xE1A02001,               // mov r2,r1
                              0xE3A0007E, swi(0x06)});  // mov r0,#126; OS_Byte
    t.startAt(CodeAddress);
    // Seven steps run the seven instructions. The first answer is copied to R2 because the second
    // acknowledge overwrites R1: 0xFF for the escape just set, then 0 because the first
    // acknowledge cleared it.
    for (int i = 0; i < 7; ++i) t.step();
    EXPECT_EQ(t.r(2), 0xFFu);
    EXPECT_EQ(t.r(1), 0u);
}

TEST(Environment, ChangeEnvironmentSwapsHandlers) {
    OsCallMachine t;
    t.setHandler(6, 0x111, 0x222, 0x333);
    // R1, R2 and R3 carry the new address, workspace and buffer in, and bring the old three out in
    // the same order.
    t.execute(swi(0x40), {6, 0x8000, 0x55, 0x9000});
    EXPECT_EQ(t.r(1), 0x111u);
    EXPECT_EQ(t.r(2), 0x222u);
    EXPECT_EQ(t.r(3), 0x333u);
    EXPECT_EQ(t.os().handlers[6].address, 0x8000u);
    EXPECT_EQ(t.os().handlers[6].workspace, 0x55u);
    EXPECT_EQ(t.os().handlers[6].buffer, 0x9000u);

    // Zeros are stored as they stand: there is no read-only form.
    t.execute(swi(0x40), {6, 0, 0, 0});
    EXPECT_EQ(t.r(1), 0x8000u);
    EXPECT_EQ(t.os().handlers[6].address, 0u);
    EXPECT_EQ(t.os().handlers[6].buffer, 0u);
}

TEST(Environment, ChangeEnvironmentOutOfRangeChangesNothing) {
    // 17 is the first index out of range, and 0xFFFFFFFF would be -1 if the index were compared as
    // a signed number, which would let it past a check of the upper limit alone.
    for (uint32_t index : {17u, 18u, 0xFFFFFFFFu}) {
        OsCallMachine t;
        // The last valid handler is filled because it lies next to index 17. All the others stay
        // zero, so a store that lands on any handler is found by the loop below.
        t.setHandler(16, 1, 2, 3);
        t.execute(swi(0x40), {index, 0xA, 0xB, 0xC});
        EXPECT_EQ(t.r(1), 0xAu) << index;
        EXPECT_EQ(t.r(2), 0xBu) << index;
        EXPECT_EQ(t.r(3), 0xCu) << index;
        for (int i = 0; i < EnvironmentHandlerCount; ++i) {
            const EnvironmentHandler& h = t.os().handlers[i];
            uint32_t a = i == 16 ? 1 : 0, w = i == 16 ? 2 : 0, b = i == 16 ? 3 : 0;
            EXPECT_TRUE(h.address == a && h.workspace == w && h.buffer == b) << index << " " << i;
        }
    }
}

TEST(Environment, GenerateErrorEntersTheErrorHandler) {
    OsCallMachine t;
    t.loadImage("oscall_error", 0x8000);
    t.startAt(0x8000);
    t.run(100);
    EXPECT_EQ(t.cpu().runState.load(), RunState::Halted);
    EXPECT_EQ(t.cpu().userBank[9], 0u) << "the program went on after the error";
    EXPECT_EQ(t.cpu().userBank[8], 0x55u) << "R0 holds the handler's workspace";
    EXPECT_EQ(t.word(0x8100), 0x8040u) << "R15 after the jump";
    EXPECT_EQ(t.word(0x8104), 0x1234u);
    // The block at 0x8100 holds R15, then the error number, then the text from offset 8. The ten
    // bytes compared are the nine letters and their NUL.
    EXPECT_EQ(t.string(0x8108, 10), std::string("Bad thing", 10));
}

TEST(Environment, ErrorHandlerWordSetsStatusAndMode) {
    OsCallMachine t;
    // The handler word is a whole R15 value: address 0x3000 with the carry flag and supervisor
    // mode in the bits around it. The jump must take all of them, not just the address.
    uint32_t handler = FlagC | 0x3000 | SVC;
    t.setHandler(ErrorHandler, handler, 0x99, Buffer);
    // This byte lies just after the four letters of "Oops" in the error buffer, so the check of
    // five bytes passes only if the call writes the NUL itself.
    t.bytes()[Buffer + 8 + 4] = '#';
    t.loadWords(Data, {7});
    t.putString(Data + 4, "Oops\rmore");
    t.execute(swi(0x2B), {Data});
    // R15 reads 8 ahead of the instruction to be executed, while the word stored in the error
    // buffer is the handler word without those 8.
    EXPECT_EQ(t.cpu().r15, pcPlus(handler, 8));
    EXPECT_EQ(t.nextAddress(), 0x3000u);
    EXPECT_EQ(t.word(Buffer), handler);
    EXPECT_EQ(t.word(Buffer + 4), 7u);
    EXPECT_EQ(t.string(Buffer + 8, 5), std::string("Oops", 5));
    EXPECT_EQ(t.r(0), 0x99u);
    // With a handler set, the error goes to it alone and no report is written. The next test shows
    // the opposite case, where the report is all that happens.
    EXPECT_EQ(t.host.debug(), "");
}

TEST(Environment, GenerateErrorWithoutHandlerOnlyReports) {
    OsCallMachine t;
    t.loadWords(Data, {0x1F});
    t.putString(Data + 4, "Broken");
    t.execute(swi(0x2B), {Data});
    EXPECT_EQ(t.host.debug(), "\nERROR: 0000001F Broken\n");
    EXPECT_EQ(t.nextAddress(), CodeAddress + 4);
    EXPECT_EQ(t.r(0), Data);
}

TEST(Environment, ExitHandlerThenHalt) {
    OsCallMachine t;
    t.loadImage("oscall_exit_handler", 0x8000);
    t.startAt(0x8000);
    t.run(100);
    EXPECT_EQ(t.cpu().runState.load(), RunState::Halted);
    EXPECT_EQ(t.cpu().userBank[7], 0x77u) << "R12 held the exit handler's workspace";
    EXPECT_EQ(t.cpu().userBank[9], 0u);
    // This line shows that no handler was set any more when the last OS_Exit was made, so the
    // processor halted instead of entering the handler again.
    EXPECT_EQ(t.host.standard(), "\nOS_EXIT with no handler - Halt!\n");
}

TEST(Environment, ExitHaltsOnlyTheCallingProcessor) {
    MachineConfig config;
    config.processorCount = 2;
    OsCallMachine t(config);
    t.loadImage("exit_sum", 0x8000);
    t.loadImage("oscall_spin", 0x9000);
    // Processors are numbered from 1, and the last argument picks the one to start. Each gets its
    // own program at its own address in the shared memory.
    t.startAt(0x8000, USR, 0, 1);
    t.startAt(0x9000, USR, 0, 2);
    t.run(200);
    EXPECT_EQ(t.cpu(1).runState.load(), RunState::Halted);
    EXPECT_EQ(t.cpu(2).runState.load(), RunState::Running);
    // The state alone would also read Running for a processor that got no more turns, so its R0
    // has to show progress as well.
    EXPECT_GT(t.cpu(2).userBank[0], 50u);
}

// A full result takes 9 bytes, eight digits and a NUL, and R2 returns the room left: 20 gives 11,
// and 9 gives 0. With room for 4 only the first four digits of 0000001F are written, without a
// NUL, and with room for 0 nothing is written.
TEST(Information, ConvertHex8) {
    struct Case {
        uint32_t value, room;
        std::string written;  // bytes at the buffer, up to the first untouched '#'
        uint32_t left;
    } cases[] = {
        {0x1F, 20, std::string("0000001F\0#", 10), 11},
        {0x1F, 4, "0000#", 0},
        {0xDEADBEEF, 9, std::string("DEADBEEF\0#", 10), 0},
        {0xABC, 0, "#", 0},
    };
    for (const Case& c : cases) {
        OsCallMachine t;
        std::memset(t.bytes() + Buffer, '#', 16);
        t.execute(swi(0xD4), {c.value, Buffer, c.room});
        EXPECT_EQ(t.string(Buffer, c.written.size()), c.written) << std::hex << c.value;
        EXPECT_EQ(t.r(0), Buffer);
        EXPECT_EQ(t.r(1), Buffer) << "R1 is not advanced";
        EXPECT_EQ(t.r(2), c.left);
    }
}

TEST(Information, GetEnv) {
    OsCallMachine t;
    // The registers start with values that differ from every expected result, so one the call
    // forgot to set would fail.
    t.execute(swi(0x10), {1, 2, 3});
    EXPECT_EQ(t.r(0), 0x800u);
    EXPECT_EQ(t.string(0x800, 6), std::string("BASIC", 6));
    EXPECT_EQ(t.r(1), t.machine->writableSize() - t.machine->screenMemorySize());
    // The six bytes of "BASIC" and its NUL end at 0x805, so the block at 0x808 does not overlap
    // them.
    EXPECT_EQ(t.r(2), 0x808u);
}

TEST(Information, EnterOsKeepsFlags) {
    OsCallMachine t;
    t.execute(swi(0x16), {}, FlagN | FlagV);
    EXPECT_EQ(t.cpu().mode(), uint32_t(SVC));
    EXPECT_EQ(t.cpu().r15 & ConditionFlagsMask, FlagN | FlagV);
    EXPECT_EQ(t.nextAddress(), CodeAddress + 4);
}

// Positions are scaled to 1280 by 1024 units whatever the screen size, and fractions are dropped:
// 799 * 1280 / 800 is 1278.4 and gives 1278. The buttons add up as left 4, middle 2 and right 1.
TEST(Information, MouseScaledToOsUnits) {
    struct Case {
        int width, height, x, y, left, middle, right;
        uint32_t r0, r1, r2;
    } cases[] = {
        {640, 512, 0, 0, 0, 0, 0, 0, 0, 0},
        {640, 512, 639, 511, 1, 0, 0, 1278, 1022, 4},
        {320, 256, 160, 128, 0, 1, 0, 640, 512, 2},
        {800, 600, 799, 599, 1, 1, 1, 1278, 1022, 7},
    };
    for (const Case& c : cases) {
        OsCallMachine t;
        SharedOsState& s = t.machine->shared();
        s.screen.width = c.width;
        s.screen.height = c.height;
        s.mouse.x = c.x;
        s.mouse.y = c.y;
        s.mouse.left = c.left;
        s.mouse.middle = c.middle;
        s.mouse.right = c.right;
        t.execute(swi(0x1C));
        EXPECT_EQ(t.r(0), c.r0) << c.width << "x" << c.height;
        EXPECT_EQ(t.r(1), c.r1) << c.width << "x" << c.height;
        EXPECT_EQ(t.r(2), c.r2) << c.width << "x" << c.height;
    }
}

// A click released before the program reads the mouse is seen by the next
// OS_Mouse, once; a button held is seen by every read.
TEST(Information, MouseKeepsAQuickClickForOneRead) {
    OsCallMachine t;
    MouseState& m = t.machine->shared().mouse;
    mouseButton(m, MouseButton::Left, true);
    // The button is up again before any read, so its current state alone would report nothing. The
    // press has to be remembered until OS_Mouse takes it.
    mouseButton(m, MouseButton::Left, false);
    mouseButton(m, MouseButton::Right, true);
    t.execute(swi(0x1C));
    EXPECT_EQ(t.r(2), 5u) << "the released left click and the held right button";
    t.execute(swi(0x1C));
    EXPECT_EQ(t.r(2), 1u) << "the click is read once; the held button stays";
    mouseButton(m, MouseButton::Right, false);
    t.execute(swi(0x1C));
    // Earlier reads already reported the right button while it was held, so its release leaves no
    // click over: the answer is 0, not 1.
    EXPECT_EQ(t.r(2), 0u);
}

TEST(Information, ReadVduVariables) {
    OsCallMachine t;
    // The list of variable numbers ends with 0xFFFFFFFF. That end mark produces no output word,
    // which is why the third word of the buffer must keep its 0xCCCC.
    t.loadWords(Data, {148, 149, 0xFFFFFFFF});
    t.loadWords(Buffer, {0xAAAA, 0xBBBB, 0xCCCC});
    t.execute(swi(0x31), {Data, Buffer, 7});
    EXPECT_EQ(t.word(Buffer), t.machine->writableSize() - t.machine->screenMemorySize());
    EXPECT_EQ(t.word(Buffer + 4), 640u * 512u);
    EXPECT_EQ(t.word(Buffer + 8), 0xCCCCu) << "only two words are written";
    EXPECT_EQ(t.host.debug(), "Registers 36864, 40960, 7\nReading vdu variables\n");
}

TEST(Information, SwiNumberFromString) {
    // Names match only as a whole and in the same case, and a carriage return ends them just as a
    // NUL does. Any name not found gives 700 together with a debug line.
    struct Case {
        std::string name;
        uint32_t number;
    } cases[] = {
        {"OS_Byte", 6},
        {"OS_ReadVduVariables", 0x31},
        {"OS_ReadMonotonicTime", 0x42},
        {"OS_Byte\rjunk", 6},
        {"os_byte", 700},
        {"OS_Bytes", 700},
        {"", 700},
    };
    for (const Case& c : cases) {
        OsCallMachine t;
        t.putString(Data, c.name);
        t.execute(swi(0x39), {0, Data, 2});
        EXPECT_EQ(t.r(0), c.number) << c.name;
        bool reported = t.host.debug().find("OS Call unknown so cant find number") != std::string::npos;
        EXPECT_EQ(reported, c.number == 700) << c.name;
    }
    OsCallMachine t;
    // A name too long for the host buffer is cut to 255 characters in the report, one less than
    // 256 to leave room for the NUL.
    t.putString(Data, std::string(300, 'A'));
    t.execute(swi(0x39), {0, Data, 2});
    EXPECT_EQ(t.host.debug(), "0, 36864, 2\nOS Call unknown so cant find number : " + std::string(255, 'A') + "\n");
}

TEST(Information, OsWordIsHandledAndDoesNothing) {
    OsCallMachine t;
    t.execute(swi(0x07), {1, 2});
    EXPECT_EQ(t.nextAddress(), CodeAddress + 4);
    EXPECT_EQ(t.r(0), 1u);
    EXPECT_EQ(t.host.debug(), "");
}

TEST(Information, PlotPassesCodeAndPoint) {
    OsCallMachine t;
    t.execute(swi(0x45), {69, 16, 32});
    EXPECT_EQ(t.machine->shared().plotHistory.lastX.load(), 16);
    EXPECT_EQ(t.machine->shared().plotHistory.lastY.load(), 32);
    // (16, 32) in units is pixel (8, 16) from the bottom of the 640 x 512 frame.
    EXPECT_EQ(t.machine->screenMemory()[(511 - 16) * 640 + 8], 0xFF);
}

// An address worked out past the top of the 32-bit address space once
// wrapped round to the bottom of memory (OS_ReadLine with its buffer near
// 2^32 wrote the line at address 0). Every call now treats such an address
// as out of range, as it does an address beyond memory.
TEST(Addresses, NoCallWrapsPastTheTopOfTheAddressSpace) {
    // Each address is chosen so that the call starts just below 2^32 and would pass it. The third
    // key of OS_ReadLine would land at address 0, as would the fifth hex digit and the error text
    // at offset 8 of its buffer. The text of the error block, 4 bytes on from 0xFFFFFFFE, would be
    // read from address 2.
    struct Case {
        const char* name;
        uint32_t number;
        std::initializer_list<uint32_t> registers;
        uint32_t handlerBuffer;  // 0: no error handler
    } cases[] = {
        {"OS_ReadLine", 0x0E, {0xFFFFFFFE, 10, 0, 255}, 0},
        {"OS_ConvertHex8", 0xD4, {0x12345678, 0xFFFFFFFC, 20}, 0},
        {"OS_ReadVduVariables", 0x31, {0, 0xFFFFFFFC}, 0},
        {"OS_GenerateError into a buffer at the top", 0x2B, {Data}, 0xFFFFFFF8},
        {"OS_GenerateError from a block at the top", 0x2B, {0xFFFFFFFE}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OsCallMachine t;
        // The pattern catches wraps of both kinds: a stray write changes one of these bytes, and a
        // stray read carries 0xAA into the debug output.
        std::memset(t.bytes(), 0xAA, 64);
        t.putString(Data + 4, "failed");
        // The line is queued in full before the call, so OS_ReadLine finds its keys and its Return
        // without waiting. The other calls leave the keys alone.
        for (char key : std::string("abc\r")) queueKeyCode(t.machine->shared().keys, uint8_t(key));
        if (c.handlerBuffer) t.setHandler(ErrorHandler, 0x2000, 0, c.handlerBuffer);
        t.execute(swi(c.number), c.registers);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(t.bytes()[i], 0xAA) << "byte " << i;
        EXPECT_EQ(t.host.debug().find("\xAA"), std::string::npos) << "read from the bottom of memory";
    }
}

}  // namespace
