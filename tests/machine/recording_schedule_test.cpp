// The recording schedule: a recorded run replays to the same machine at the
// same counts, with the outside events it had and none of the host's files;
// a replay whose events were changed stops at its next check; going back
// (a step of one processor, a run back to the last watchpoint hit, a count)
// gives the machine the run had there, and going on from there is the same
// future until something from outside changes it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "machine/RecordingSchedule.h"
#include "machine/RomTable.h"
#include "machine/ScreenImage.h"
#include "machine/StateHash.h"
#include "tests/support/ProcessorDifference.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

ScheduleSettings testSettings() {
    ScheduleSettings s;
    s.checkInterval = 1 << 14;
    s.snapshotInterval = 1 << 15;
    return s;
}

// stray_store.s, loaded at 0x8000.
constexpr uint32_t Base = 0x8000;
constexpr uint32_t Failure = Base + 0x44, StrayWrite = Base + 0x60, Counts = Base + 0x68;

// The four processors at the program's start, each with its number in R0.
void startStrayStore(TestMachine& t) {
    t.loadImage("stray_store", Base);
    for (int n = 1; n <= 4; ++n) {
        t.startAt(Base, USR, 0, n);
        t.cpu(n).userBank[0] = uint32_t(n);
    }
}

std::unique_ptr<RecordingSchedule> recordOf(TestMachine& t, ScheduleSettings settings = testSettings()) {
    std::string error;
    std::unique_ptr<RecordingSchedule> s = RecordingSchedule::record(*t.machine, {}, settings, error);
    EXPECT_TRUE(s) << error;
    return s;
}

// A replay of `recording` on `t`.
std::unique_ptr<RecordingSchedule> replayOn(TestMachine& t, const Recording& recording, const MachineImage& start,
                                            ScheduleSettings settings = testSettings()) {
    std::string error;
    std::unique_ptr<RecordingSchedule> s = RecordingSchedule::replay(*t.machine, recording, start, settings, error);
    EXPECT_TRUE(s) << error;
    return s;
}

// The recording `s` made, read back from its file.
Recording savedRecording(RecordingSchedule& s, MachineImage& start) {
    std::filesystem::path path = tempPath("schedule.rec");
    std::string error;
    EXPECT_TRUE(s.save(path.string(), error)) << error;
    Recording r;
    CapturingHost host;
    EXPECT_TRUE(readRecordingFile(host, path.string(), r, start, error)) << error;
    std::filesystem::remove(path);
    return r;
}

// A host folder of that name among the test's temporary files, empty.
std::filesystem::path emptyFolder(const std::string& name) {
    std::filesystem::path folder = tempPath(name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The screen's pixels as they are now.
std::vector<uint8_t> screenOf(Machine& m) {
    IndexedFrame f = screenFrame(m);
    return {f.pixels, f.pixels + size_t(f.width) * size_t(f.height)};
}

void everywhere(Machine& m, const std::function<void(DebugTarget&, int)>& edit) {
    for (int n = 1; n <= m.processorCount(); ++n) edit(m.debugTarget(), n);
}

TEST(RecordingSchedule, RunsBackToTheStrayStoreAndStepsBackThroughItsProcessor) {
    TestMachine t(smallConfig(4));
    startStrayStore(t);
    std::unique_ptr<RecordingSchedule> s = recordOf(t);
    Machine& m = *t.machine;
    everywhere(m, [](DebugTarget& d, int n) { d.addBreakpoint(n, Failure); });
    ScheduleResult r = s->run({RunGoal::Continue});
    ASSERT_EQ(r.why, ScheduleStop::Breakpoint) << scheduleStopName(r.why);
    EXPECT_EQ(r.processor, 2);
    EXPECT_EQ(t.nextAddress(2), Failure);
    const uint64_t failureAt = r.at.instructions;
    EXPECT_EQ(t.word(Counts + 4), 0xFFFFFFFFu);

    everywhere(m, [](DebugTarget& d, int n) {
        d.removeBreakpoint(n, Failure);
        d.addWatchpoint(n, Counts + 4, 4, WatchWrite);
    });
    r = s->continueBack();
    ASSERT_EQ(r.why, ScheduleStop::Watchpoint) << scheduleStopName(r.why) << " " << r.message;
    EXPECT_EQ(r.processor, 3);
    EXPECT_EQ(t.cpu(3).debug.stop.instructionAddress, StrayWrite);
    EXPECT_EQ(t.nextAddress(3), StrayWrite + 4);
    EXPECT_LT(r.at.instructions, failureAt);
    // Further back: the stores before it, all processor 3's.
    for (uint32_t pc : {StrayWrite, StrayWrite - 4, StrayWrite - 8}) {
        r = s->stepBack(3);
        ASSERT_EQ(r.why, ScheduleStop::Reached) << scheduleStopName(r.why);
        EXPECT_EQ(t.nextAddress(3), pc);
    }
    everywhere(m, [](DebugTarget& d, int n) {
        d.removeWatchpoint(n, Counts + 4, 4, WatchWrite);
        d.addBreakpoint(n, Failure);
    });
    r = s->run({RunGoal::Continue});
    ASSERT_EQ(r.why, ScheduleStop::Breakpoint);
    EXPECT_EQ(r.processor, 2);
    EXPECT_EQ(r.at.instructions, failureAt) << "the same future";
}

TEST(RecordingSchedule, AStepBackGivesTheMachineAReplayHasThere) {
    TestMachine t(smallConfig(4));
    startStrayStore(t);
    std::unique_ptr<RecordingSchedule> s = recordOf(t);
    ASSERT_EQ(s->run({RunGoal::Total, 150000}).why, ScheduleStop::Reached);
    MachineImage start;
    Recording recording = savedRecording(*s, start);
    for (int n : {1, 3, 4, 2}) {
        SCOPED_TRACE(n);
        uint64_t k = s->executed(n);
        ASSERT_EQ(s->stepBack(n).why, ScheduleStop::Reached);
        EXPECT_EQ(s->executed(n), k - 1);
        uint64_t back = stateHash(*t.machine);

        TestMachine again(smallConfig(4));
        std::unique_ptr<RecordingSchedule> replay = replayOn(again, recording, start);
        ASSERT_TRUE(replay);
        ASSERT_EQ(replay->run({RunGoal::Processor, k - 1, n}).why, ScheduleStop::Reached);
        EXPECT_EQ(stateHash(*again.machine), back);
        EXPECT_EQ(replay->now().instructions, s->now().instructions);
    }
    std::vector<std::string> texts = t.traceLog.texts();
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Processors paused"), texts.end())
        << "going back pauses nothing the user sees";
}

TEST(RecordingSchedule, ARecordedRunReplaysWithItsEventsAndNoHostFiles) {
    std::filesystem::path recorded = emptyFolder("recorded"), replayed = emptyFolder("replayed");
    MachineConfig config = smallConfig(2);
    config.hostFilesFolder = recorded.string();
    TestMachine t(config);
    t.machine->shared().pauseWhenKeysRunOut = true;
    t.loadImage("image_session", Base);
    for (int n = 1; n <= 2; ++n) t.startAt(Base, USR, 0, n);
    ScheduleSettings settings = testSettings();
    settings.checkInterval = 1 << 10;
    std::unique_ptr<RecordingSchedule> s = recordOf(t, settings);
    // Each key arrives once the processors have paused for want of one, and
    // they are continued, as a user would; the mouse moves meanwhile.
    std::vector<uint64_t> counts;
    std::vector<uint64_t> hashes;
    std::vector<std::vector<uint8_t>> screens;
    for (char c : std::string("recorded keys\r")) {
        s->queueKey(uint8_t(c));
        s->mouse(int32_t(c), 7, c & 5);
        for (int n = 1; n <= 2; ++n)
            if (t.cpu(n).runState.load() == RunState::Paused) s->continueProcessor(n);
        ScheduleResult r = s->run({RunGoal::Continue});
        ASSERT_EQ(r.why, ScheduleStop::Still) << scheduleStopName(r.why) << " " << r.message;
        counts.push_back(s->now().instructions);
        hashes.push_back(stateHash(*t.machine));
        screens.push_back(screenOf(*t.machine));
    }
    MachineImage start;
    Recording recording = savedRecording(*s, start);
    EXPECT_FALSE(recording.checks.empty());
    std::ifstream savedKeys(recorded / "keys", std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(savedKeys)), {});
    EXPECT_FALSE(saved.empty());

    // The replay's host folder has no files: every load comes from the
    // recording, and the saves write the same file.
    config.hostFilesFolder = replayed.string();
    TestMachine again(config);
    std::unique_ptr<RecordingSchedule> replay = replayOn(again, recording, start);
    ASSERT_TRUE(replay);
    for (size_t i = 0; i < counts.size(); ++i) {
        SCOPED_TRACE(i);
        ScheduleResult r = replay->run({RunGoal::Total, counts[i]});
        ASSERT_EQ(r.why, ScheduleStop::Reached) << scheduleStopName(r.why) << " " << r.message;
        EXPECT_EQ(stateHash(*again.machine), hashes[i]);
        EXPECT_EQ(screenOf(*again.machine), screens[i]);
    }
    std::ifstream replayedKeys(replayed / "keys", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(replayedKeys)), {}), saved);
    for (int n = 1; n <= 2; ++n) EXPECT_EQ(again.cpu(n).runState.load(), t.cpu(n).runState.load());
    std::filesystem::remove_all(recorded);
    std::filesystem::remove_all(replayed);
}

// One processor runs passes longer than the schedule's slice: a run that
// reads the clock, with outside events on the way, reaches the machine that
// passes of one instruction reach, and replays with the same states at the
// same counts, on either core.
TEST(RecordingSchedule, OneProcessorsRunIsThatOfOneInstructionPasses) {
    constexpr uint64_t Instructions = 250'003;  // a dozen syncs
    TestMachine one(processors(1), CoreKind::Interpreter);
    one.loadImage("clock_race", Base);
    one.startAt(Base);
    for (uint64_t i = 0; i < Instructions; ++i) one.machine->runPassOn(1, 1);
    for (CoreKind core : {CoreKind::Interpreter, CoreKind::Translator}) {
        SCOPED_TRACE(coreName(core));
        TestMachine t(processors(1), core);
        t.loadImage("clock_race", Base);
        t.startAt(Base);
        std::unique_ptr<RecordingSchedule> s = recordOf(t);
        std::vector<uint64_t> counts, hashes;
        for (uint64_t at : std::initializer_list<uint64_t>{4'095, 70'001, 131'073, Instructions}) {
            s->mouse(int32_t(at), 3, 0);
            ScheduleResult r = s->run({RunGoal::Total, at});
            ASSERT_EQ(r.why, ScheduleStop::Reached) << scheduleStopName(r.why) << " " << r.message;
            counts.push_back(at);
            hashes.push_back(stateHash(*t.machine));
        }
        EXPECT_EQ(processorDifferences(one.cpu(), t.cpu()), "");
        EXPECT_EQ(memoryDifference(one.machine->bytes(), t.machine->bytes(), 0, t.machine->memorySize()), "");
        EXPECT_EQ(t.os().countedMicroseconds, one.os().countedMicroseconds);

        MachineImage start;
        Recording recording = savedRecording(*s, start);
        TestMachine again(processors(1), core);
        std::unique_ptr<RecordingSchedule> replay = replayOn(again, recording, start);
        ASSERT_TRUE(replay);
        for (size_t i = 0; i < counts.size(); ++i) {
            ScheduleResult r = replay->run({RunGoal::Total, counts[i]});
            ASSERT_EQ(r.why, ScheduleStop::Reached) << scheduleStopName(r.why) << " " << r.message;
            EXPECT_EQ(stateHash(*again.machine), hashes[i]) << counts[i];
            // The move made before the next run, at this count, is applied on reaching it.
            EXPECT_EQ(again.machine->shared().mouse.x.load(), int32_t(counts[std::min(i + 1, counts.size() - 1)]));
        }
    }
}

// What a session on the demo saw at one moment.
struct Sight {
    uint64_t instructions;
    uint64_t hash;
    std::vector<uint8_t> screen;
};

TEST(RecordingSchedule, ADemoSessionOnSixteenProcessorsReplaysScreenForScreen) {
    std::filesystem::path recorded = emptyFolder("demo-recorded"), replayed = emptyFolder("demo-replayed");
    MachineConfig config = smallConfig(16);
    config.mainMemoryKB = 4096;
    config.hostFilesFolder = recorded.string();
    TestMachine t(config);
    Machine& m = *t.machine;
    m.romRows = defaultRomRows();
    m.startAddress = DefaultStartAddress;
    std::unique_ptr<RecordingSchedule> s = recordOf(t, ScheduleSettings{});
    ASSERT_TRUE(s->reset().empty());
    for (int n = 1; n <= 16; ++n) s->continueProcessor(n);
    std::vector<Sight> sights;
    auto look = [&] { sights.push_back({s->now().instructions, stateHash(m), screenOf(m)}); };
    // The menu's processor waits for keys as in the desktop program: its
    // call runs again until one is there.
    auto runFor = [&](uint64_t instructions) {
        ScheduleResult r = s->run({RunGoal::Total, s->now().instructions + instructions});
        ASSERT_EQ(r.why, ScheduleStop::Reached) << scheduleStopName(r.why) << " " << r.message;
    };
    auto key = [&](uint32_t vk) {
        s->keyDown(vk);
        s->keyUp(vk);
    };
    auto type = [&](const std::string& text) {
        for (char c : text) s->queueKey(uint8_t(c));
    };
    runFor(10000000);
    look();
    // The mouse: moves, a click and its release end the entry.
    type("4");
    runFor(2000000);
    for (MouseInput mouse :
         {MouseInput{100, 200, 0}, MouseInput{320, 256, 0}, MouseInput{320, 256, 1}, MouseInput{320, 256, 0}}) {
        s->mouse(mouse.x, mouse.y, mouse.buttons);
        runFor(1500000);
        look();
    }
    runFor(5000000);
    // Every processor draws; a key ends it.
    key('6');
    runFor(30000000);
    look();
    EXPECT_GT(std::count_if(sights.back().screen.begin(), sights.back().screen.end(), [](uint8_t b) { return b != 0; }),
              100000)
        << "the processors drew";
    type(" ");
    runFor(10000000);
    look();
    // A host file written and read back, a line typed a key at a time.
    type("5");
    for (char c : std::string("recorded line\r ")) {
        runFor(300000);
        type(std::string(1, c));
    }
    runFor(10000000);
    look();
    MachineImage start;
    Recording recording = savedRecording(*s, start);
    std::ifstream savedFile(recorded / "nimbrel-demo.txt", std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(savedFile)), {});
    EXPECT_NE(saved.find("recorded line"), std::string::npos) << saved;

    config.hostFilesFolder = replayed.string();
    TestMachine again(config);
    std::unique_ptr<RecordingSchedule> replay = replayOn(again, recording, start, ScheduleSettings{});
    ASSERT_TRUE(replay);
    for (const Sight& sight : sights) {
        SCOPED_TRACE(sight.instructions);
        ScheduleResult r = replay->run({RunGoal::Total, sight.instructions});
        ASSERT_EQ(r.why, ScheduleStop::Reached) << scheduleStopName(r.why) << " " << r.message;
        EXPECT_EQ(stateHash(*again.machine), sight.hash);
        EXPECT_EQ(screenOf(*again.machine), sight.screen);
    }
    EXPECT_EQ(replay->run({RunGoal::Continue}).why, ScheduleStop::RecordingEnd);
    for (int n = 1; n <= 16; ++n) EXPECT_EQ(again.cpu(n).runState.load(), t.cpu(n).runState.load()) << n;
    std::ifstream replayedFile(replayed / "nimbrel-demo.txt", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(replayedFile)), {}), saved);
    std::filesystem::remove_all(recorded);
    std::filesystem::remove_all(replayed);
}

TEST(RecordingSchedule, AReplayOfChangedEventsStopsAtItsNextCheck) {
    TestMachine t(smallConfig(4));
    startStrayStore(t);
    std::unique_ptr<RecordingSchedule> s = recordOf(t);
    ASSERT_EQ(s->run({RunGoal::Total, 60000}).why, ScheduleStop::Reached);
    ASSERT_TRUE(s->writeMemory(0x9000, {1, 2, 3, 4}));  // memory the program leaves alone
    ASSERT_EQ(s->run({RunGoal::Total, 200000}).why, ScheduleStop::Reached);
    MachineImage start;
    Recording recording = savedRecording(*s, start);
    ASSERT_EQ(recording.events.size(), 1u);
    std::get<MemoryWrite>(recording.events[0].data).bytes[0] = 9;

    TestMachine again(smallConfig(4));
    std::unique_ptr<RecordingSchedule> replay = replayOn(again, recording, start);
    ASSERT_TRUE(replay);
    ScheduleResult r = replay->run({RunGoal::Continue});
    ASSERT_EQ(r.why, ScheduleStop::CheckFailed) << scheduleStopName(r.why);
    // The first check after the event is the one that fails.
    const StateCheck* first = nullptr;
    for (const StateCheck& c : recording.checks)
        if (c.eventsBefore == 1) {
            first = &c;
            break;
        }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(r.at.instructions, first->at.instructions);
    EXPECT_NE(r.message.find("instruction " + std::to_string(first->at.instructions)), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("registers or memory differ"), std::string::npos) << r.message;
}

TEST(RecordingSchedule, AChangeAfterGoingBackDropsTheFutureAndRecordsTheNewOne) {
    TestMachine t(smallConfig(4));
    startStrayStore(t);
    std::unique_ptr<RecordingSchedule> s = recordOf(t);
    ASSERT_EQ(s->run({RunGoal::Total, 120000}).why, ScheduleStop::Reached);
    uint64_t first = stateHash(*t.machine);
    // Back and forward again without a change: the same machine.
    ASSERT_EQ(s->goTo(40000).why, ScheduleStop::Reached);
    EXPECT_TRUE(s->replaysFuture());
    ASSERT_EQ(s->run({RunGoal::Total, 120000}).why, ScheduleStop::Reached);
    EXPECT_EQ(stateHash(*t.machine), first);

    ASSERT_EQ(s->goTo(40000).why, ScheduleStop::Reached);
    ASSERT_TRUE(s->writeRegister(4, 3, 77));
    EXPECT_FALSE(s->replaysFuture());
    EXPECT_EQ(s->history().last, 40000u);
    bool traced = false;
    for (const std::string& line : t.traceLog.lines())
        traced |= line.find("history after instruction 40000 was dropped") != std::string::npos;
    EXPECT_TRUE(traced);
    ASSERT_EQ(s->run({RunGoal::Total, 120000}).why, ScheduleStop::Reached);
    uint64_t changed = stateHash(*t.machine);
    EXPECT_NE(changed, first);

    MachineImage start;
    Recording recording = savedRecording(*s, start);
    TestMachine again(smallConfig(4));
    std::unique_ptr<RecordingSchedule> replay = replayOn(again, recording, start);
    ASSERT_TRUE(replay);
    ScheduleResult r = replay->run({RunGoal::Continue});
    EXPECT_EQ(r.why, ScheduleStop::RecordingEnd) << scheduleStopName(r.why) << " " << r.message;
    EXPECT_EQ(r.at.instructions, 120000u);
    EXPECT_EQ(stateHash(*again.machine), changed);
    // Back from the end, a run stops there again; from the end it goes on.
    ASSERT_EQ(replay->goTo(70000).why, ScheduleStop::Reached);
    EXPECT_EQ(replay->run({RunGoal::Continue}).why, ScheduleStop::RecordingEnd);
    EXPECT_EQ(replay->now().instructions, 120000u);
    EXPECT_EQ(replay->run({RunGoal::Total, 130000}).why, ScheduleStop::Reached);
}

// Runs on the schedule's own thread: a run ends at its stop, input from
// another thread meanwhile is taken at a pass boundary and recorded, and an
// interrupt ends a run that would not end.
TEST(RecordingScheduleThreads, RunsOnItsThreadTakeInputAndInterrupts) {
    TestMachine t(smallConfig(4));
    startStrayStore(t);
    std::unique_ptr<RecordingSchedule> s = recordOf(t);
    everywhere(*t.machine, [](DebugTarget& d, int n) { d.addBreakpoint(n, Failure); });
    s->start({RunGoal::Continue});
    ScheduleResult r;
    while (!s->waitForResult(10, r)) {}
    EXPECT_EQ(r.why, ScheduleStop::Breakpoint);
    EXPECT_EQ(r.processor, 2);
    EXPECT_FALSE(s->running());

    everywhere(*t.machine, [](DebugTarget& d, int n) { d.removeBreakpoint(n, Failure); });
    s->start({RunGoal::Continue});
    EXPECT_FALSE(s->writeMemory(0x9000, {1})) << "refused while it runs";
    for (uint32_t key = 'A'; key <= 'D'; ++key) s->keyDown(key);
    while (s->now().instructions < r.at.instructions + 1000000) std::this_thread::yield();
    s->interrupt();
    ASSERT_TRUE(s->waitForResult(0, r));
    EXPECT_EQ(r.why, ScheduleStop::Interrupted);
    MachineImage start;
    Recording recording = savedRecording(*s, start);
    ASSERT_EQ(recording.events.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(std::get<KeyPress>(recording.events[i].data).key, 'A' + i);
    EXPECT_LE(recording.events[3].at.instructions, r.at.instructions);
}

}  // namespace
}  // namespace nimbrel::test
