// Record, recordings and going back in the main window: the machine moved
// onto the recording schedule and back with its state, the window's input
// recorded, recordings saved, refused and replayed, stepping back, the
// history slider and the history bound.

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "desktop/AcornSetup.h"
#include "desktop/CodeWindow.h"
#include "desktop/Debug.h"
#include "desktop/DesktopOptions.h"
#include "desktop/MemoryWindow.h"
#include "desktop/MenuTable.h"
#include "desktop/ScreenView.h"
#include "frontend/MachineStatus.h"
#include "machine/MachineImage.h"
#include "machine/Recording.h"
#include "tests/desktop/GuiTest.h"

namespace nimbrel::test {
namespace {

// The counting loop (add r0, r0, #1; b loop at 32772) running on host
// threads.
void startCounting(GuiMachine& gui) {
    Machine& m = gui.machine();
    m.romRows = {{{armImagePath("gui_count"), 32768, true}, {}, {}}};
    m.startAddress = 32768;
    gui.window->resetAndContinue();
    ASSERT_TRUE(waitFor([&] { return m.processor(1).instructionsRun.load() > 0; }));
}

// Waits until the schedule's run has ended and gives how.
std::optional<ScheduleResult> runEnd(GuiMachine& gui) {
    MachineInput& input = gui.input();
    waitFor([&] {
        input.poll();
        return !input.runGoing();
    });
    return input.lastEnd();
}

// The counting loop recorded until the schedule has run more than `past`
// instructions, then paused: the schedule, or null when it is not so.
RecordingSchedule* recordedCounting(GuiMachine& gui, uint64_t past) {
    startCounting(gui);
    gui.window->runCommand(command::Record);
    RecordingSchedule* schedule = gui.window->recordingSchedule();
    if (!schedule || !waitFor([&] { return schedule->now().instructions > past; })) return nullptr;
    gui.window->runCommand(command::Pause);
    return runEnd(gui) ? schedule : nullptr;
}

// What the machine holds that a move between schedules must keep: memory,
// and every processor's registers, run state and OS context.
void expectSameState(const MachineImage& was, const MachineImage& now) {
    EXPECT_TRUE(was.memory == now.memory) << "memory differs";
    ASSERT_EQ(was.processors.size(), now.processors.size());
    for (size_t i = 0; i < was.processors.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const ProcessorImage &a = was.processors[i], &b = now.processors[i];
        EXPECT_EQ(a.r15, b.r15);
        EXPECT_EQ(a.userBank, b.userBank);
        EXPECT_EQ(a.fiqBank, b.fiqBank);
        EXPECT_EQ(a.irqBank, b.irqBank);
        EXPECT_EQ(a.svcBank, b.svcBank);
        EXPECT_EQ(a.runState, b.runState);
        EXPECT_EQ(a.cursorColumn, b.cursorColumn);
        EXPECT_EQ(a.handlers, b.handlers);
    }
    EXPECT_EQ(was.romRows, now.romRows);
    EXPECT_EQ(was.startAddress, now.startAddress);
    EXPECT_EQ(was.shared.keyCodes, now.shared.keyCodes);
}

MachineImage imageOf(GuiMachine& gui) {
    return captureImage(gui.machine(), {gui.window->extendedOn(), gui.window->extendedTrace()});
}

std::vector<EventData> eventsOf(const Recording& r) {
    std::vector<EventData> data;
    for (const RecordedEvent& e : r.events) data.push_back(e.data);
    return data;
}

// Checking Record puts the machine's state, as it stands, on a manual
// machine on the schedule; unchecking it puts it back on host threads. The
// status line and the slider say so only meanwhile.
TEST(DesktopRecording, RecordMovesTheMachineOntoTheScheduleAndBackWithItsState) {
    GuiMachine gui(MachineConfig{3104, 480, 512, 2});
    Machine& first = gui.machine();
    first.words()[1000] = 0xCAFEF00D;
    first.processor(1).userBank[5] = 1234;
    *first.processor(2).registerMap[SVC][13] = 0x7000;
    first.processor(2).r15 = 0x8008 | 3;
    MachineImage was = imageOf(gui);
    QAction* record = gui.window->actionFor(command::Record);
    ASSERT_FALSE(record->isChecked());
    EXPECT_TRUE(gui.window->historySlider()->isHidden());

    gui.window->runCommand(command::Record);
    RecordingSchedule* schedule = gui.window->recordingSchedule();
    ASSERT_NE(schedule, nullptr);
    EXPECT_TRUE(record->isChecked());
    EXPECT_EQ(gui.machine().threadingMode(), Threading::Manual);
    EXPECT_EQ(gui.machine().debugTarget().schedule(), schedule);
    EXPECT_TRUE(gui.input().recording());
    EXPECT_FALSE(gui.window->historySlider()->isHidden());
    std::optional<ScheduleResult> end = runEnd(gui);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->why, ScheduleStop::Still);  // every processor paused
    expectSameState(was, imageOf(gui));
    gui.window->updateStatus();
    EXPECT_TRUE(gui.window->statusText().contains(QStringLiteral("| recording: 0 instructions, ")))
        << gui.window->statusText().toStdString();
    EXPECT_FALSE(gui.window->actionFor(command::GdbServer)->isEnabled());

    gui.window->runCommand(command::Record);
    EXPECT_EQ(gui.window->recordingSchedule(), nullptr);
    EXPECT_FALSE(record->isChecked());
    EXPECT_EQ(gui.machine().threadingMode(), Threading::HostThreads);
    EXPECT_FALSE(gui.input().recording());
    EXPECT_TRUE(gui.window->historySlider()->isHidden());
    expectSameState(was, imageOf(gui));
    EXPECT_FALSE(gui.window->statusText().contains(QStringLiteral("recording")));
    EXPECT_TRUE(gui.window->actionFor(command::GdbServer)->isEnabled());
}

// The symbols of the ELF program the machine's Reset loaded go with it onto
// the schedule and back, for the debugger's windows.
TEST(DesktopRecording, TheProgramsSymbolsGoWithTheMachine) {
    GuiMachine gui;
    std::string bin = armImagePath("watch_loop");
    gui.machine().romRows = {{{bin.substr(0, bin.size() - 4) + ".elf", 0, true}, {}, {}}};
    gui.machine().startAddress = 0;
    gui.machine().resetMachine();
    SymbolTable loaded = gui.machine().symbols();
    ASSERT_FALSE(loaded.empty());
    gui.window->runCommand(command::Record);
    ASSERT_NE(gui.window->recordingSchedule(), nullptr);
    EXPECT_EQ(gui.machine().symbols(), loaded) << "on the schedule";
    gui.window->runCommand(command::Record);
    ASSERT_EQ(gui.window->recordingSchedule(), nullptr);
    EXPECT_EQ(gui.machine().symbols(), loaded) << "back on threads";
}

// A processor running on host threads goes on running on the schedule, and
// back on host threads after.
TEST(DesktopRecording, RunningProcessorsGoOnRunningOnEitherSide) {
    GuiMachine gui;
    startCounting(gui);
    gui.window->runCommand(command::Record);
    RecordingSchedule* schedule = gui.window->recordingSchedule();
    ASSERT_NE(schedule, nullptr);
    EXPECT_TRUE(waitFor([&] { return schedule->now().instructions > 100000; }));
    EXPECT_EQ(gui.machine().debugTarget().state(1), RunState::Running);

    gui.window->runCommand(command::Pause);
    std::optional<ScheduleResult> end = runEnd(gui);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->why, ScheduleStop::Still);
    EXPECT_EQ(gui.machine().debugTarget().state(1), RunState::Paused);
    uint32_t counted = gui.machine().debugTarget().currentRegister(1, 0);
    EXPECT_GT(counted, 0u);

    gui.window->runCommand(command::Continue);  // recorded: a Continue run goes again
    EXPECT_TRUE(waitFor([&] { return schedule->now().instructions > end->at.instructions + 100000; }));
    gui.window->runCommand(command::Record);
    Machine& threaded = gui.machine();
    ASSERT_EQ(threaded.threadingMode(), Threading::HostThreads);
    uint64_t ran = threaded.processor(1).instructionsRun.load();
    EXPECT_TRUE(waitFor([&] { return threaded.processor(1).instructionsRun.load() > ran + 100000; }));
}

// Keys and releases in the screen, typed text, the mouse and the Memory
// window's edits go through the schedule: the saved recording holds them,
// in order.
TEST(DesktopRecording, WhatIsTypedInTheWindowIsInTheSavedRecording) {
    GuiMachine gui;
    gui.window->show();
    MachineImage was = imageOf(gui);
    gui.window->runCommand(command::Record);
    ASSERT_NE(gui.window->recordingSchedule(), nullptr);
    ScreenView* screen = gui.window->screenView();
    QTest::keyClick(screen, Qt::Key_A);
    gui.window->pasteText(QStringLiteral("hi"));
    QTest::mousePress(screen, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseRelease(screen, Qt::LeftButton, {}, QPoint(1, 1));
    gui.window->runCommand(command::MemoryWindow);
    MemoryWindow* memory = gui.window->memoryWindow();
    ASSERT_NE(memory, nullptr);
    memory->setAddress(0x100);
    memory->table()->item(0, 0)->setText(QStringLiteral("12345678"));
    EXPECT_EQ(gui.machine().words()[0x100 / 4], 0x12345678u);

    QTemporaryDir dir;
    QString path = dir.filePath("typed.rec");
    ASSERT_TRUE(gui.window->saveRecordingTo(path));
    Recording read;
    MachineImage start;
    std::string error;
    ASSERT_TRUE(readRecordingFile(gui.host, path.toStdString(), read, start, error)) << error;
    std::vector<EventData> events = eventsOf(read);
    std::vector<EventData> keys, buttons;
    for (const EventData& e : events) {
        if (std::holds_alternative<MouseInput>(e))
            buttons.push_back(MouseInput{0, 0, std::get<MouseInput>(e).buttons});
        else
            keys.push_back(e);
    }
    EXPECT_EQ(keys, (std::vector<EventData>{KeyPress{'A'}, KeyRelease{'A'}, KeyQueued{'h'}, KeyQueued{'i'},
                                            MemoryWrite{0x100, {0x78, 0x56, 0x34, 0x12}}}));
    ASSERT_FALSE(buttons.empty());
    EXPECT_EQ(buttons.back(), (EventData{MouseInput{0, 0, 0}}));
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), EventData{MouseInput{0, 0, 1}}), buttons.end());
    // The start is the machine as Record found it.
    EXPECT_EQ(start.processorCount, 1);
    EXPECT_TRUE(start.memory == was.memory);
}

// A program waiting for keys on the schedule reads what is typed and
// pasted, and the recording replays it to the same output.
TEST(DesktopRecording, AProgramReadsWhatIsTypedAndItsReplayWritesTheSame) {
    GuiMachine gui;
    gui.window->show();
    Machine& threaded = gui.machine();
    threaded.romRows = {{{armImagePath("echo_keys"), 32768, true}, {}, {}}};
    threaded.startAddress = 32768;
    gui.window->resetMachine();
    gui.window->runCommand(command::Record);
    ASSERT_NE(gui.window->recordingSchedule(), nullptr);
    gui.window->runCommand(command::Continue);
    QTest::keyClicks(gui.window->screenView(), QStringLiteral("ok"));
    EXPECT_TRUE(waitFor([&] { return gui.host.transcript() == "ok"; })) << gui.host.transcript();
    gui.window->pasteText(QStringLiteral("go\n"));
    EXPECT_TRUE(waitFor([&] { return gui.machine().debugTarget().state(1) == RunState::Halted; }));
    EXPECT_EQ(gui.host.transcript(), "okgo");

    QTemporaryDir dir;
    QString path = dir.filePath("echo.rec");
    ASSERT_TRUE(gui.window->saveRecordingTo(path));
    gui.host.clear();
    ASSERT_TRUE(gui.window->openRecording(path));
    std::optional<ScheduleResult> end = runEnd(gui);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->why, ScheduleStop::RecordingEnd) << end->message;
    EXPECT_EQ(gui.host.transcript(), "okgo");
    EXPECT_EQ(gui.machine().debugTarget().state(1), RunState::Halted);
}

struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
    const char* reason;  // the start of what the reader says
};

// A recording the reader refuses is said, with the reader's reason, and
// nothing changes: the same machine, on host threads or on its schedule.
TEST(DesktopRecording, OpeningADamagedRecordingSaysWhyAndChangesNothing) {
    GuiMachine gui;
    QTemporaryDir dir;
    QString good = dir.filePath("good.rec");
    gui.window->runCommand(command::Record);
    gui.input().keyDown('Q');
    ASSERT_TRUE(gui.window->saveRecordingTo(good));
    std::vector<uint8_t> bytes(size_t(*gui.host.fileSize(good.toStdString())));
    ASSERT_EQ(gui.host.readFile(good.toStdString(), bytes.data(), bytes.size()), int64_t(bytes.size()));
    const Damage damages[] = {
        {"magic", [](std::vector<uint8_t>& b) { b[0] ^= 0xFF; }, "not a recording"},
        {"version", [](std::vector<uint8_t>& b) { b[8] = 9; }, "unsupported version 9"},
        {"cut", [](std::vector<uint8_t>& b) { b.resize(b.size() - 3); }, "truncated at its end"},
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, "not a recording"},
    };
    for (bool recording : {true, false}) {
        if (!recording) gui.window->runCommand(command::Record);
        ASSERT_EQ(gui.window->recordingSchedule() != nullptr, recording);
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(d.name) + (recording ? " while recording" : ""));
            std::vector<uint8_t> damaged = bytes;
            d.apply(damaged);
            QString path = dir.filePath(QString::fromUtf8(d.name) + ".rec");
            ASSERT_TRUE(gui.host.writeFile(path.toStdString(), damaged.data(), damaged.size()));
            Machine* before = &gui.machine();
            RecordingSchedule* schedule = gui.window->recordingSchedule();
            gui.host.clear();
            EXPECT_FALSE(gui.window->openRecording(path));
            ASSERT_EQ(gui.host.messages().size(), 1u);
            std::string said = "Can't open the recording '" + path.toStdString() + "': " + d.reason;
            EXPECT_EQ(gui.host.messages()[0].substr(0, said.size()), said) << gui.host.messages()[0];
            EXPECT_EQ(&gui.machine(), before);
            EXPECT_EQ(gui.window->recordingSchedule(), schedule);
            EXPECT_EQ(gui.input().recording(), recording);
        }
    }
}

// A recording opened replays on a manual machine of its sizes to where it
// was saved, and stops there: the counter stands where it stood, and the
// status line says where the replay ended. Gone back into it, it stops at
// a breakpoint, keeps its future through a Pause there, and Continue
// replays the rest.
TEST(DesktopRecording, OpeningARecordingReplaysItToItsEnd) {
    GuiMachine gui;
    RecordingSchedule* schedule = recordedCounting(gui, 200000);
    ASSERT_NE(schedule, nullptr);
    uint32_t counted = gui.machine().debugTarget().currentRegister(1, 0);
    uint64_t total = schedule->now().instructions;
    QTemporaryDir dir;
    QString path = dir.filePath("count.rec");
    ASSERT_TRUE(gui.window->saveRecordingTo(path));
    gui.window->runCommand(command::Record);  // back to host threads
    gui.window->runCommand(command::Reset);   // the counter starts again

    ASSERT_TRUE(gui.window->openRecording(path));
    ASSERT_NE(gui.window->recordingSchedule(), nullptr);
    EXPECT_EQ(gui.machine().threadingMode(), Threading::Manual);
    EXPECT_TRUE(gui.window->actionFor(command::Record)->isChecked());
    std::optional<ScheduleResult> end = runEnd(gui);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->why, ScheduleStop::RecordingEnd) << end->message;
    EXPECT_EQ(gui.window->recordingSchedule()->now().instructions, total);
    EXPECT_EQ(gui.machine().debugTarget().currentRegister(1, 0), counted);
    gui.window->updateStatus();
    EXPECT_TRUE(gui.window->statusText().contains(QString::fromStdString(replayEndedText(total))))
        << gui.window->statusText().toStdString();

    RecordingSchedule* replay = gui.window->recordingSchedule();
    DebugTarget& target = gui.machine().debugTarget();
    gui.input().goTo(total / 2);
    ASSERT_TRUE(replay->replaysFuture());
    target.setBreakpoint(1, 32772);
    gui.window->runCommand(command::Continue);
    end = runEnd(gui);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->why, ScheduleStop::Breakpoint);
    gui.window->runCommand(command::Pause);
    EXPECT_TRUE(replay->replaysFuture()) << "a pause kept the future";
    gui.window->updateStatus();
    EXPECT_TRUE(gui.window->statusText().startsWith(QStringLiteral("1 processor: at a breakpoint | replaying: ")))
        << gui.window->statusText().toStdString();
    target.setBreakpoint(1, NoBreakpoint);
    gui.window->runCommand(command::Continue);
    end = runEnd(gui);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->why, ScheduleStop::RecordingEnd) << end->message;
    EXPECT_EQ(replay->now().instructions, total);
    EXPECT_EQ(target.currentRegister(1, 0), counted);
}

// Step Back, from the menu and from the Debug window, takes the selected
// processor back by one instruction; Run Back with no stop before goes to
// the oldest point kept. Without Record both are disabled. Single steps of
// the Debug and Code windows go forward on the schedule; left there,
// Record unchecked keeps the machine where it stands.
TEST(DesktopRecording, StepBackTakesTheSelectedProcessorBackOneInstruction) {
    GuiMachine gui(MachineConfig{3104, 480, 512, 2});
    EXPECT_FALSE(gui.window->actionFor(command::StepBack)->isEnabled());
    EXPECT_FALSE(gui.window->actionFor(command::RunBack)->isEnabled());
    {
        DebugWindow w(gui.input(), 1);
        EXPECT_FALSE(w.stepBackButton()->isEnabled());
        EXPECT_FALSE(w.runBackButton()->isEnabled());
    }
    RecordingSchedule* schedule = recordedCounting(gui, 100000);
    ASSERT_NE(schedule, nullptr);
    EXPECT_TRUE(gui.window->actionFor(command::StepBack)->isEnabled());

    uint64_t executed = schedule->executed(1);
    ASSERT_GT(executed, 2u);
    gui.window->runCommand(command::StepBack);
    EXPECT_EQ(schedule->executed(1), executed - 1);
    // Back where it ran, it stands still until continued, and forward of
    // there is the recorded future.
    EXPECT_EQ(gui.machine().debugTarget().state(1), RunState::Running);
    gui.window->updateStatus();
    EXPECT_TRUE(gui.window->statusText().startsWith(QStringLiteral("2 processors: standing still | replaying: ")))
        << gui.window->statusText().toStdString();
    {
        DebugWindow w(gui.input(), 1);
        ASSERT_TRUE(w.stepBackButton()->isEnabled());
        w.stepBackButton()->click();
        EXPECT_EQ(schedule->executed(1), executed - 2);
        // The window shows the processor where it now stands.
        uint32_t pc = (gui.machine().debugTarget().r15(1) & PcMask) - 8;
        EXPECT_EQ(w.r15Edit()->text(), QString::number(pc));
        w.runBackButton()->click();
    }
    EXPECT_EQ(schedule->executed(1), 0u);
    EXPECT_EQ(schedule->now().instructions, schedule->history().first);
    {
        DebugWindow w(gui.input(), 1);
        w.stepButton()->click();
        EXPECT_EQ(schedule->executed(1), 1u);
    }
    gui.window->runCommand(command::CodeWindow);
    ASSERT_NE(gui.window->codeWindow(), nullptr);
    gui.window->codeWindow()->onStep();
    EXPECT_EQ(schedule->executed(1), 2u);

    // Left standing still, back on host threads it stays where it stood.
    uint32_t r15 = gui.machine().debugTarget().r15(1), r0 = gui.machine().debugTarget().currentRegister(1, 0);
    gui.window->runCommand(command::Record);
    ASSERT_EQ(gui.machine().threadingMode(), Threading::HostThreads);
    EXPECT_EQ(gui.machine().debugTarget().state(1), RunState::Paused);
    EXPECT_EQ(gui.machine().debugTarget().r15(1), r15);
    EXPECT_EQ(gui.machine().debugTarget().currentRegister(1, 0), r0);
}

// While recording the slider spans the history: moved, the machine goes to
// the count it stands for and stands still there.
TEST(DesktopRecording, TheHistorySliderGoesToTheCountItStandsFor) {
    GuiMachine gui;
    RecordingSchedule* schedule = recordedCounting(gui, 400000);
    ASSERT_NE(schedule, nullptr);
    QSlider* slider = gui.window->historySlider();
    gui.window->updateStatus();
    EXPECT_EQ(slider->value(), HistorySliderSteps);  // at the furthest point
    HistorySpan span = schedule->history();
    ASSERT_GT(span.last, span.first);
    EXPECT_EQ(gui.window->historyCountAt(0), span.first);
    EXPECT_EQ(gui.window->historyCountAt(HistorySliderSteps), span.last);

    slider->setValue(HistorySliderSteps / 2);
    uint64_t wanted = gui.window->historyCountAt(HistorySliderSteps / 2);
    EXPECT_TRUE(waitFor([&] { return schedule->now().instructions == wanted; }))
        << schedule->now().instructions << " for " << wanted;
    EXPECT_FALSE(gui.input().runGoing());
    gui.window->runCommand(command::Continue);  // on from there: the recorded future, up to the Pause
    EXPECT_TRUE(waitFor([&] { return schedule->now().instructions > wanted + 100000; }));
    ASSERT_TRUE(runEnd(gui));
    EXPECT_EQ(schedule->now().instructions, span.last);

    // The thumb taken while the machine runs: it stands still where the
    // thumb is, and goes on from there once it is let go.
    gui.window->runCommand(command::Continue);
    ASSERT_TRUE(gui.input().runGoing());
    slider->setSliderDown(true);
    slider->setSliderPosition(HistorySliderSteps / 4);
    ASSERT_TRUE(runEnd(gui));  // the move is made once the events are in
    uint64_t quarter = gui.window->historyCountAt(HistorySliderSteps / 4);
    EXPECT_EQ(schedule->now().instructions, quarter);
    slider->setSliderDown(false);
    EXPECT_TRUE(gui.input().runGoing());
    EXPECT_TRUE(waitFor([&] { return schedule->now().instructions > quarter + 100000; }));
}

// The history bound: --history-mb and the setup dialog take 1 to 65536 MB;
// the window applies it to the schedule there is and to the next.
TEST(DesktopRecording, TheHistoryBoundIsTakenInMegabytesWithinItsRange) {
    struct Case {
        const char* text;
        bool taken;
        uint32_t megabytes;
    };
    for (const Case& c : {Case{"1", true, 1}, Case{"65536", true, 65536}, Case{"300", true, 300}, Case{"0", false, 0},
                          Case{"65537", false, 0}, Case{"ten", false, 0}}) {
        SCOPED_TRACE(c.text);
        std::string error;
        std::optional<DesktopOptions> o = parseDesktopOptions({"--history-mb", c.text}, error);
        ASSERT_EQ(o.has_value(), c.taken) << error;
        if (c.taken)
            EXPECT_EQ(o->historyMB, c.megabytes);
        else
            EXPECT_EQ(error, std::string("--history-mb takes 1 to 65536 (MB), not '") + c.text + "'");
    }
    std::string error;
    EXPECT_EQ(parseDesktopOptions({}, error)->historyMB, 256u);

    CapturingHost host;
    AcornSetupDialog dialog(MachineConfig{}, host);
    dialog.setHistoryMegabytes(512);
    EXPECT_EQ(dialog.historyEdit()->text(), "512");
    dialog.historyEdit()->setText(QStringLiteral("70000"));
    dialog.goButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0], "The history kept by Record must be 1 to 65536 MB");
    EXPECT_EQ(dialog.historyEdit()->text(), "65536");
    dialog.goButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.historyMegabytes(), 65536u);

    GuiMachine gui;
    gui.window->setHistoryMegabytes(3);
    gui.window->runCommand(command::Record);
    ASSERT_NE(gui.window->recordingSchedule(), nullptr);
    EXPECT_EQ(gui.window->recordingSchedule()->settings().historyBytes, uint64_t(3) << 20);
    gui.window->setHistoryMegabytes(5);
    EXPECT_EQ(gui.window->recordingSchedule()->settings().historyBytes, uint64_t(5) << 20);
}

TEST(DesktopRecording, StatusTextsSayHowMuchIsRecorded) {
    struct Case {
        uint64_t count;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "0"}, Case{999, "999"}, Case{1000, "1.0 K"}, Case{12500, "12.5 K"}, Case{350000, "350 K"},
          Case{999999, "1.0 M"}, Case{1200000000, "1.2 G"}, Case{uint64_t(5) << 50, "5629 T"}}) {
        EXPECT_EQ(shortCount(c.count), c.text) << c.count;
    }
    EXPECT_EQ(recordingStatusText(false, 1200000000, uint64_t(96) << 20),
              "recording: 1.2 G instructions, 96 MB of history");
    EXPECT_EQ(recordingStatusText(true, 42, 3 << 19), "replaying: 42 instructions, 1.5 MB of history");
    EXPECT_EQ(replayEndedText(123456), "replay ended at 123456 instructions");
}

}  // namespace
}  // namespace nimbrel::test
