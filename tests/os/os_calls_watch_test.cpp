// Watchpoints on the OS calls' own accesses: a call that reads or writes a
// watched range stops its processor right after the SWI, reported like an
// instruction's hit and naming the call.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/DebugTarget.h"
#include "os/Keyboard.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

// Runs one small program on the second of two processors, afresh for each row of a table, with the
// row's watchpoint set on both processors. The program loads a file, saves a block, reads a line
// and converts a number, and the row says which of those calls must stop it, or that none does.
// Each stop is compared field by field, then the processor is continued and must halt with its
// results in memory. Host folder, machine and stop cursor are made anew per row, so no row sees
// another's memory or files.
constexpr uint32_t Code = 0x8000;
constexpr uint32_t Halts = 0xFFFFFFFF;
constexpr uint32_t Loaded = 0x9000;  // "in" loaded here: "ABCDEFGH"
constexpr uint32_t Saved = 0x9100;   // 8 bytes saved to "out"
constexpr uint32_t Line = 0x9200;    // OS_ReadLine's buffer: "hi" and CR
constexpr uint32_t Hex = 0x9300;     // OS_ConvertHex8's "89ABCDEF" and NUL
constexpr uint32_t InName = Code + 0x54;
constexpr int Caller = 2;  // the processor that runs the program

// Packs four characters as a little-endian word, the first in the low byte: "89AB" gives
// 0x42413938. The array size of 5 counts the NUL, so a literal of another length does not compile.
constexpr uint32_t bytes(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

struct Case {
    const char* what;
    uint32_t start, length;
    WatchKind kind;
    uint32_t swi;  // offset from Code of the SWI that stops, or Halts
    const char* call;
    uint32_t number;
    uint32_t access;  // WatchWrite or WatchRead
    // The first watched byte the call touched, which can lie after the range's start.
    uint32_t dataAddress;
    // The watched bytes as one little-endian value counted from the range's start, not from
    // dataAddress. A watch at 0x8FFE for 4 bytes sees "AB" land at 0x9000, so the new value is
    // 0x42410000. A read reports the same value twice.
    uint32_t oldValue, newValue;
};

// The first seven rows stop at a call; the last four lie just past a transfer or watch for the
// other kind of access, and must run to the halt.
const Case cases[] = {
    {"OS_File load into the range", Loaded + 4, 4, WatchWrite, 0x10, "OS_File", 0x08, WatchWrite, Loaded + 4, 0,
     bytes("EFGH")},
    {"OS_File load over the range's end", Loaded - 2, 4, WatchAccess, 0x10, "OS_File", 0x08, WatchWrite, Loaded, 0,
     0x42410000},
    {"the name OS_File reads", InName + 1, 1, WatchRead, 0x10, "OS_File", 0x08, WatchRead, InName + 1, 'n', 'n'},
    {"OS_File save from the range", Saved + 6, 4, WatchRead, 0x24, "OS_File", 0x08, WatchRead, Saved + 6, 0x2222,
     0x2222},
    {"OS_ReadLine into the range", Line + 1, 1, WatchWrite, 0x38, "OS_ReadLine", 0x0E, WatchWrite, Line + 1, 0, 'i'},
    {"OS_ReadLine's CR", Line + 2, 2, WatchAccess, 0x38, "OS_ReadLine", 0x0E, WatchWrite, Line + 2, 0, 13},
    {"OS_ConvertHex8 into the range", Hex, 4, WatchWrite, 0x48, "OS_ConvertHex8", 0xD4, WatchWrite, Hex, 0,
     bytes("89AB")},
    {"past the loaded file", Loaded + 8, 4, WatchAccess, Halts, "", 0, 0, 0, 0, 0},
    {"writes of a block only saved", Saved, 8, WatchWrite, Halts, "", 0, 0, 0, 0, 0},
    {"past the line read", Line + 3, 4, WatchAccess, Halts, "", 0, 0, 0, 0, 0},
    {"reads of a range only written", Hex, 9, WatchRead, Halts, "", 0, 0, 0, 0, 0},
};

struct HostFolder {
    HostFolder() : path(tempPath("os-watch")) {
        fs::create_directories(path);
        std::ofstream(path / "in", std::ios::binary) << "ABCDEFGH";
    }
    // Also runs when an ASSERT leaves the test early.
    ~HostFolder() { fs::remove_all(path); }
    fs::path path;
};

std::vector<StopEvent> runToStop(TestMachine& t, StopCursor& cursor) {
    t.run(10'000);
    return t.machine->debugTarget().takeStops(cursor);
}

TEST(OsCallWatchpoints, ACallTouchingAWatchedRangeStopsRightAfterIt) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostFolder folder;
        MachineConfig config;
        config.processorCount = 2;
        config.hostFilesFolder = folder.path.string();
        TestMachine t(config);
        t.loadImage("oscall_watch", Code);
        t.loadWords(Saved, {0x11111111, 0x22222222});
        // Queued before the program starts, so that OS_ReadLine finds its whole line, CR included.
        for (char key : std::string("hi\r")) ASSERT_TRUE(queueKeyCode(t.machine->shared().keys, uint8_t(key)));
        DebugTarget& target = t.machine->debugTarget();
        for (int n = 1; n <= 2; ++n) ASSERT_TRUE(target.addWatchpoint(n, c.start, c.length, c.kind));
        StopCursor cursor = target.listen();
        t.startAt(Code, USR, 0, Caller);
        std::vector<StopEvent> stops = runToStop(t, cursor);
        ASSERT_EQ(stops.size(), 1u);
        const StopEvent& e = stops[0];
        EXPECT_EQ(e.processor, Caller);
        if (c.swi == Halts) {
            EXPECT_EQ(e.why, StopWhy::Halted);
            EXPECT_EQ(e.osCall, NoOsCall);
            // The conversion is the last of the calls in the table, at offset 0x48, so its output
            // shows the earlier ones were passed.
            EXPECT_EQ(t.word(Hex), bytes("89AB")) << "the program ran to its end";
            continue;
        }
        ASSERT_EQ(e.why, StopWhy::Watchpoint);
        // For the SWI at offset 0x10 the stop is at 0x8014, with 0x8010 named as the instruction.
        EXPECT_EQ(e.pc, Code + c.swi + 4);
        EXPECT_EQ(e.instructionAddress, Code + c.swi);
        EXPECT_EQ(e.osCall, c.number);
        // What the call did, as opposed to what was watched for: a WatchAccess row still expects
        // WatchWrite here.
        EXPECT_EQ(e.accessKind, c.access);
        EXPECT_EQ(e.watchKind, uint32_t(c.kind));
        EXPECT_EQ(e.watchStart, c.start);
        EXPECT_EQ(e.dataAddress, c.dataAddress);
        EXPECT_EQ(e.oldValue, c.oldValue);
        EXPECT_EQ(e.newValue, c.newValue);
        EXPECT_EQ(t.cpu(1).runState.load(), RunState::Paused) << "the other processor ran nothing";
        std::vector<std::string> lines = t.traceLog.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(std::string(c.call) + " (SWI &") != std::string::npos;
        })) << "the trace log names the call";

        // Continued, the call is not made again and the program ends.
        t.cpu(Caller).runState.store(RunState::ContinueRequest);
        // The watchpoint is still set, so a repeated call would show up as a second watchpoint
        // stop instead of the halt.
        stops = runToStop(t, cursor);
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(stops[0].why, StopWhy::Halted);
        EXPECT_EQ(t.word(Hex), bytes("89AB"));
        EXPECT_EQ(t.word(Loaded), bytes("ABCD"));
    }
}

}  // namespace
}  // namespace nimbrel::test
