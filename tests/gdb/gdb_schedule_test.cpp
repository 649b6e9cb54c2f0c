// The GDB server on a machine that runs on the recording schedule: going
// back (bs, bc) packet by packet, the stop replies at the history's start
// and at a replay's end, forward runs through the schedule, and writes
// that it records.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "gdb/GdbPacket.h"
#include "gdb/GdbServer.h"
#include "machine/Recording.h"
#include "machine/RecordingSchedule.h"
#include "tests/gdb/GdbClient.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

using namespace gdb;

constexpr uint32_t Code = 0x8000;

// A manual machine on the schedule, served: recorded from every processor
// running `program` at Code, or replaying `recording` from `start`.
struct ScheduledMachine {
    explicit ScheduledMachine(const char* program, int count = 1) : t(processors(count)) {
        t.loadImage(program, Code);
        for (int n = 1; n <= count; ++n) t.startAt(Code, USR, 0, n);
        std::string error;
        schedule = RecordingSchedule::record(*t.machine, ExtendedSettings{}, ScheduleSettings{}, error);
        serve(error);
    }
    ScheduledMachine(const Recording& recording, const MachineImage& start) : t(processors(1)) {
        std::string error;
        schedule = RecordingSchedule::replay(*t.machine, recording, start, ScheduleSettings{}, error);
        serve(error);
    }
    void serve(std::string& error) {
        ASSERT_TRUE(schedule) << error;
        t.machine->debugTarget().setSchedule(schedule.get());
        server = GdbServer::start(*t.machine, t.traceLog, "", 0, error);
        EXPECT_TRUE(server) << error;
    }
    ~ScheduledMachine() {
        server.reset();
        t.machine->debugTarget().setSchedule(nullptr);
    }
    uint16_t port() const { return server ? server->port() : 0; }

    TestMachine t;
    std::unique_ptr<RecordingSchedule> schedule;
    std::unique_ptr<GdbServer> server;
};

// pc and r0 of the general thread as GDB reads them.
std::string pcAndR0(Client& c) { return c.ask("pf") + " " + c.ask("p0"); }

// count_loop: MOV R0,#0 at 0x8000, ADD R0,R0,#1 at 0x8004, B back at 0x8008.
TEST(GdbSchedule, StepsBackOneInstructionOfTheContinueThreadDownToTheHistorysStart) {
    ScheduledMachine s("count_loop", 2);
    Client c(s.port());
    ASSERT_TRUE(c.connected);
    EXPECT_NE(c.ask("qSupported:swbreak+").find(";ReverseStep+;ReverseContinue+"), std::string::npos);
    EXPECT_EQ(c.ask("bs"), "T05thread:1;replaylog:begin;") << "nothing to go back to yet";
    for (int i = 0; i < 5; ++i) ASSERT_EQ(c.ask("vCont;s:1;c"), "T05thread:1;") << i;
    EXPECT_EQ(s.schedule->executed(1), 5u);
    EXPECT_EQ(pcAndR0(c), "04800000 02000000");
    struct Row {
        const char* reply;
        const char* state;  // pc and r0 after it
    };
    const Row rows[] = {
        {"T05thread:1;", "08800000 02000000"}, {"T05thread:1;", "04800000 01000000"},
        {"T05thread:1;", "08800000 01000000"}, {"T05thread:1;", "04800000 00000000"},
        {"T05thread:1;", "00800000 00000000"}, {"T05thread:1;replaylog:begin;", "00800000 00000000"},
    };
    EXPECT_EQ(c.ask("Hc1"), "OK");
    for (const Row& r : rows) {
        EXPECT_EQ(c.ask("bs"), r.reply);
        EXPECT_EQ(pcAndR0(c), r.state) << r.reply;
    }
    EXPECT_EQ(s.schedule->executed(1), 0u);
    EXPECT_EQ(c.ask("vCont;s:1"), "T05thread:1;") << "forward again";
    EXPECT_EQ(pcAndR0(c), "04800000 00000000");
}

// GDB steps back "any thread" (Hc0) for the thread it works on: the one it
// last named with Hg, even after it stepped another over a breakpoint
// first, or else the one that stopped.
TEST(GdbSchedule, AStepBackOfAnyThreadIsOfTheThreadGdbWorksOn) {
    ScheduledMachine s("count_loop", 2);
    Client c(s.port());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(c.ask("vCont;s:2;c"), "T05thread:2;");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(c.ask("vCont;s:1;c"), "T05thread:1;");
    EXPECT_EQ(c.ask("Hg2"), "OK");
    EXPECT_EQ(c.ask("Hc1"), "OK");
    EXPECT_EQ(c.ask("bs"), "T05thread:1;") << "a named thread";
    uint64_t one = s.schedule->executed(1), two = s.schedule->executed(2);
    EXPECT_EQ(c.ask("Hc0"), "OK");
    EXPECT_EQ(c.ask("bs"), "T05thread:2;") << "the one GDB named last, not the one that stopped";
    EXPECT_EQ(s.schedule->executed(2), two - 1);
    EXPECT_EQ(c.ask("bs"), "T05thread:2;") << "and again: the one that stopped";
    EXPECT_EQ(s.schedule->executed(2), two - 2);
    EXPECT_LE(s.schedule->executed(1), one);
}

// watch_loop: counter at 0x8020, written by the STR at 0x800C with R0 = 1..5.
TEST(GdbSchedule, ContinueBackStopsAtEachEarlierWatchpointStopThenAtTheStart) {
    ScheduledMachine s("watch_loop");
    Client c(s.port());
    EXPECT_EQ(c.ask("Z2,8020,4"), "OK");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(c.ask("c"), "T05thread:1;watch:8020;") << i;
        ASSERT_EQ(c.ask("s"), "T05thread:1;") << "the step over the access, done already";
    }
    EXPECT_EQ(pcAndR0(c), "10800000 03000000");
    for (const char* count : {"02000000", "01000000"}) {
        EXPECT_EQ(c.ask("bc"), "T05thread:1;watch:8020;");
        EXPECT_EQ(pcAndR0(c), std::string("10800000 ") + count) << "right after the store";
        EXPECT_EQ(c.ask("m8020,4"), count);
    }
    EXPECT_EQ(c.ask("bc"), "T05thread:1;replaylog:begin;");
    EXPECT_EQ(pcAndR0(c), "00800000 00000000");
    EXPECT_EQ(c.ask("c"), "T05thread:1;watch:8020;") << "the same run forward";
    EXPECT_EQ(pcAndR0(c), "10800000 01000000");
}

TEST(GdbSchedule, WritesAndResetAreRecordedAndDropTheReplayedFuture) {
    ScheduledMachine s("count_loop");
    Client c(s.port());
    struct Row {
        const char* write;
        const char* check;
        const char* value;
    };
    const Row rows[] = {{"M9000,4:01020304", "m9000,4", "01020304"},
                        {"P5=78563412", "p5", "78563412"},
                        {"Pf=04800000", "pf", "04800000"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.write);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(c.ask("s"), "T05thread:1;");
        EXPECT_EQ(c.ask("bs"), "T05thread:1;");
        EXPECT_TRUE(s.schedule->replaysFuture()) << "back in the history, its future is the recorded one";
        EXPECT_EQ(c.ask(r.write), "OK");
        EXPECT_FALSE(s.schedule->replaysFuture()) << "the write went in through the schedule";
        EXPECT_EQ(c.ask(r.check), r.value);
    }
    ASSERT_EQ(c.ask("s"), "T05thread:1;");
    EXPECT_EQ(c.ask("bs"), "T05thread:1;");
    EXPECT_TRUE(s.schedule->replaysFuture());
    EXPECT_EQ(c.ask("qRcmd," + encodeHexBytes("reset")), "OK");
    EXPECT_EQ(c.console, "Machine reset: paused until continued\n");
    EXPECT_FALSE(s.schedule->replaysFuture()) << "the reset went in through the schedule";
}

// count_loop on one processor, recorded for 1000 instructions with a check
// of the machine's state every 256 or so, as read back from its file.
void recordCountLoop(Recording& recording, MachineImage& start) {
    TestMachine first(processors(1));
    first.loadImage("count_loop", Code);
    first.startAt(Code);
    ScheduleSettings settings;
    settings.slice = 100;  // checks come at the start of a round
    settings.checkInterval = 256;
    std::string error;
    std::unique_ptr<RecordingSchedule> s = RecordingSchedule::record(*first.machine, {}, settings, error);
    ASSERT_TRUE(s) << error;
    ASSERT_EQ(s->run({RunGoal::Total, 1000}).why, ScheduleStop::Reached);
    std::string path = tempPath("gdb-replay.rec").string();
    ASSERT_TRUE(s->save(path, error)) << error;
    ASSERT_TRUE(readRecordingFile(first.host, path, recording, start, error)) << error;
    std::filesystem::remove(path);
}

TEST(GdbSchedule, AReplayStopsAtTheRecordingsEndAndGoesOnRecordingFromThere) {
    Recording recording;
    MachineImage start;
    ASSERT_NO_FATAL_FAILURE(recordCountLoop(recording, start));
    ScheduledMachine s(recording, start);
    Client c(s.port());
    EXPECT_NE(c.ask("qSupported").find(";ReverseStep+;ReverseContinue+"), std::string::npos);
    EXPECT_EQ(c.ask("c"), "T05thread:1;replaylog:end;");
    EXPECT_EQ(s.schedule->now().instructions, 1000u);
    EXPECT_EQ(c.ask("s"), "T05thread:1;") << "on from the end, the replay records";
    EXPECT_EQ(s.schedule->now().instructions, 1001u);
    for (uint64_t at : {1000u, 999u}) {
        EXPECT_EQ(c.ask("bs"), "T05thread:1;");
        EXPECT_EQ(s.schedule->now().instructions, at);
    }
}

TEST(GdbSchedule, AReplayThatDivergesSaysWhereOnTheConsoleAndStops) {
    Recording recording;
    MachineImage start;
    ASSERT_NO_FATAL_FAILURE(recordCountLoop(recording, start));
    ASSERT_FALSE(recording.checks.empty());
    recording.checks.front().hash ^= 1;
    ScheduledMachine s(recording, start);
    Client c(s.port());
    EXPECT_EQ(c.ask("c"), "T05thread:1;");
    EXPECT_LE(s.schedule->now().instructions, recording.checks.front().at.instructions);
    ASSERT_FALSE(c.console.empty()) << "the check's message";
    EXPECT_EQ(c.console.back(), '\n') << c.console;
}

TEST(GdbSchedule, InterruptAndEveryProcessorHaltedEndTheRunAsOnThreads) {
    {
        ScheduledMachine s("count_loop");
        Client c(s.port());
        c.sendRaw(frame("c"));
        EXPECT_EQ(c.next().kind, InputKind::Ack);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        c.sendRaw("\x03");
        EXPECT_EQ(c.reply().substr(0, 3), "T02");
        EXPECT_FALSE(s.schedule->running());
        uint64_t ran = s.schedule->now().instructions;
        EXPECT_GT(ran, 0u);
        // A run back over all that history, with nothing to stop at, is
        // interrupted too, where it stands; the next one goes on to the
        // history's start.
        c.sendRaw(frame("bc"));
        EXPECT_EQ(c.next().kind, InputKind::Ack);
        c.sendRaw("\x03");
        EXPECT_EQ(c.reply().substr(0, 3), "T02");
        EXPECT_FALSE(s.schedule->running());
        EXPECT_LT(s.schedule->now().instructions, ran);
        EXPECT_EQ(c.ask("bc"), "T05thread:1;replaylog:begin;");
        EXPECT_EQ(s.schedule->now().instructions, 0u);
    }
    ScheduledMachine s("watch_loop", 3);
    Client c(s.port());
    EXPECT_EQ(c.ask("c"), "W00");
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(s.t.cpu(n).userBank[0], 5u) << "processor " << n << " counted to 5";
}

}  // namespace
}  // namespace nimbrel::test
