// The debugger window over live processors: what it shows, pause, continue,
// single step, the breakpoint box and "+".

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "desktop/Debug.h"
#include "diagnostics/Disassembler.h"
#include "tests/desktop/GuiTest.h"

namespace nimbrel::test {
namespace {

// Opens the debugger window on small test machines and compares its boxes with the processor
// record behind them. Some tests leave the processor paused and write its registers directly
// before building the window; others start a short counting loop and drive it through the window's
// buttons, waiting on the atomic run state because the processor has its own thread. The helpers
// start that loop, predict its next address and tell whether the register boxes are blank, which
// is how the window shows a running processor. The last tests go through the main window's
// command, where the selected processor and its breakpoint must outlive the dialog.
constexpr uint32_t ProgramAt = 32768;

bool running(Machine& m, int n) {
    return waitFor([&] { return m.processor(n).runState.load() == RunState::Running; });
}

// The counting program as ROM row 1 at 32768, reset and running.
void startCounting(Machine& m) {
    // The row must be enabled and the start address set before the reset, which loads the row and
    // puts the branch to the start in word 0.
    m.romRows = {{{armImagePath("gui_count"), int32_t(ProgramAt), true}, {}, {}}};
    m.startAddress = int32_t(ProgramAt);
    m.resetMachine();
    m.continueAll();
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(running(m, 1));
}

// Where the counting program goes from each of its instructions (word 0
// holds the branch to its start).
uint32_t followingAddress(uint32_t address) {
    // A run from reset goes 0, 32768, 32772, 32776, 32772 and so on: the MOV at 32768 runs once,
    // then the ADD and the branch back alternate.
    switch (address) {
    case 0: return ProgramAt;
    case ProgramAt: return ProgramAt + 4;
    case ProgramAt + 4: return ProgramAt + 8;
    default: return ProgramAt + 4;
    }
}

// Collects the boxes that are blank while a processor runs. The disassembly is left out on
// purpose: it keeps its last text after Continue. Only banked registers are read per mode: 8 to 14
// for FIQ, 13 and 14 for IRQ and SVC.
std::vector<QString> displayTexts(const DebugWindow& w) {
    std::vector<QString> t = {w.modeEdit()->text(), w.conditionsEdit()->text(), w.r15Edit()->text()};
    for (int r = 0; r < 15; ++r) t.push_back(w.userEdit(r)->text());
    for (int r = 8; r < 15; ++r) t.push_back(w.fiqEdit(r)->text());
    for (int r = 13; r < 15; ++r) {
        t.push_back(w.irqEdit(r)->text());
        t.push_back(w.svcEdit(r)->text());
    }
    return t;
}

bool allEmpty(const DebugWindow& w) {
    for (const QString& s : displayTexts(w))
        if (!s.isEmpty()) return false;
    return true;
}

TEST(DebugWindow, NamesSymbolsOfAnElfProgram) {
    GuiMachine gui;
    Machine& m = gui.machine();
    Processor& p = m.processor(1);  // Paused: its thread leaves the record alone
    {
        DebugWindow w(gui.input(), 1);
        EXPECT_EQ(w.symbolEdit()->text(), "") << "no program with symbols loaded";
    }
    // watch_loop as linked at 0: start, loop +0x08, stored +0x0C, counter +0x20.
    std::string bin = armImagePath("watch_loop");
    // Swaps the four-character extension for ".elf", the file that carries the symbols; the path
    // must therefore end in a dot and three letters.
    m.romRows = {{{bin.substr(0, bin.size() - 4) + ".elf", 0, true}, {}, {}}};
    m.startAddress = 0;
    m.resetMachine();
    struct Row {
        uint32_t address;
        const char* disassemblySuffix;
        const char* symbol;
    };
    // The suffix names the address an instruction refers to, the symbol the place it stands at. At
    // 0x04, R15 reads as 0x0C, and 0x0C + 20 = 0x20, counter. At 0x18 the nearest symbol below is
    // stored, and 0x18 - 0x0C = 0xC.
    const Row rows[] = {
        {0x00, "", "start"},
        {0x04, " <counter>", "start+0x4"},  // ADD R1, R15, #20
        {0x18, " <loop>", "stored+0xC"},    // BNE back
    };
    for (const Row& r : rows) {
        // R15 runs two words ahead of the instruction to be executed next, so the window takes 8
        // off again.
        p.r15 = r.address + 8;
        DebugWindow w(gui.input(), 1);
        EXPECT_EQ(w.disassemblyEdit()->text().toStdString(),
                  disassemble(m.words()[r.address / 4]) + r.disassemblySuffix)
            << r.address;
        EXPECT_EQ(w.symbolEdit()->text().toStdString(), r.symbol) << r.address;
    }
}

TEST(DebugWindow, ShowsModeFlagsRegistersAndTheNextInstruction) {
    GuiMachine gui;
    Machine& m = gui.machine();
    Processor& p = m.processor(1);     // Paused: its thread leaves the record alone
    const uint32_t word = 0xE0821003;  // ADD R1, R2, R3
    m.words()[32764 / 4] = word;
    p.r15 = 0x6C008007;
    *p.registerMap[USR][0] = 0xFFFFFFFF;
    *p.registerMap[USR][1] = 0x80000000;
    *p.registerMap[FIQ][8] = 12345;
    *p.registerMap[IRQ][14] = 7;
    *p.registerMap[SVC][13] = uint32_t(-20);
    DebugWindow w(gui.input(), 1);
    EXPECT_EQ(w.windowTitle(), "Debugger");
    EXPECT_EQ(w.processorEdit()->text(), "1");
    EXPECT_EQ(w.modeEdit()->text(), "SVC");
    EXPECT_EQ(w.conditionsEdit()->text(), "nZCvIF");
    EXPECT_EQ(w.r15Edit()->text(), "32764");
    EXPECT_EQ(w.disassemblyEdit()->text().toStdString(), disassemble(word));
    // Registers are shown as signed decimals, so 0xFFFFFFFF reads -1.
    EXPECT_EQ(w.userEdit(0)->text(), "-1");
    EXPECT_EQ(w.userEdit(1)->text(), "-2147483648");
    EXPECT_EQ(w.fiqEdit(8)->text(), "12345");
    EXPECT_EQ(w.irqEdit(14)->text(), "7");
    EXPECT_EQ(w.svcEdit(13)->text(), "-20");
    // Without a breakpoint the box is unticked and the field reads 0, not the stored marker
    // 0xFFFFFFFF.
    EXPECT_EQ(w.breakpointEdit()->text(), "0");
    EXPECT_FALSE(w.breakpointBox()->isChecked());
}

TEST(DebugWindow, NeverReadsOutsideTheMemoryBlock) {
    struct Case {
        uint32_t r15;
        const char* shown;
    };
    // Flags and mode bits are masked off before 8 is subtracted, and the result is signed: 4 | 3
    // gives 4 - 8 = -4. Such an address must get the fixed text instead of a memory read.
    const Case cases[] = {
        {0xF0000000, "-8"},  // PC field 0: all flags, USR
        {0x00000004 | 3, "-4"},
        {0x00400008, "4194304"},  // just beyond the 4 MB block
        {0x03FFFFFC, "67108852"},
    };
    GuiMachine gui;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        gui.machine().processor(1).r15 = c.r15;
        DebugWindow w(gui.input(), 1);
        EXPECT_EQ(w.r15Edit()->text(), c.shown);
        EXPECT_EQ(w.disassemblyEdit()->text(), AddressOutsideMemory);
    }
    // 0x00400004 less 8 is 0x003FFFFC, the last word of the 4 MB block, which still holds 0 here.
    gui.machine().processor(1).r15 = 0x00400000 - 4 + 8;  // the last word inside
    DebugWindow last(gui.input(), 1);
    EXPECT_EQ(last.disassemblyEdit()->text().toStdString(), disassemble(0));
}

TEST(DebugWindow, PausesStepsAndContinuesARunningProcessor) {
    GuiMachine gui;
    Machine& m = gui.machine();
    startCounting(m);
    DebugWindow w(gui.input(), 1);
    EXPECT_TRUE(allEmpty(w));  // opened on a running processor

    w.pauseButton()->click();
    EXPECT_EQ(m.processor(1).runState.load(), RunState::Paused);
    EXPECT_EQ(w.modeEdit()->text(), "USR");
    uint32_t next = w.r15Edit()->text().toUInt();
    int32_t count = w.userEdit(0)->text().toInt();
    // The pause can land anywhere in the program, even before the branch in word 0 has run, so the
    // steps below start from whatever address is shown.
    ASSERT_TRUE(next == 0 || (next >= ProgramAt && next <= ProgramAt + 8)) << next;

    // Each step executes one instruction; the ADD counts one, the MOV clears.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(next);
        w.stepButton()->click();
        EXPECT_EQ(w.r15Edit()->text().toUInt(), followingAddress(next));
        // Paused at 32772 with a count of 41, the three steps give 42 at 32776, 42 at 32772 and 43
        // at 32776.
        int32_t expected = next == ProgramAt ? 0 : next == ProgramAt + 4 ? count + 1 : count;
        EXPECT_EQ(w.userEdit(0)->text().toInt(), expected);
        count = expected;
        next = followingAddress(next);
    }
    QString shownInstruction = w.disassemblyEdit()->text();
    EXPECT_FALSE(shownInstruction.isEmpty());

    w.continueButton()->click();
    EXPECT_TRUE(allEmpty(w));
    EXPECT_EQ(w.disassemblyEdit()->text(), shownInstruction);
    EXPECT_TRUE(waitFor([&] { return m.processor(1).runState.load() == RunState::Running; }));
    std::vector<std::string> texts = gui.window->traceLog().texts();
    EXPECT_EQ(texts.back(), "Processor continuing");
}

TEST(DebugWindow, BreakpointFollowsTheBoxAndEveryKeystroke) {
    GuiMachine gui;
    Machine& m = gui.machine();
    startCounting(m);
    Processor& p = m.processor(1);
    DebugWindow w(gui.input(), 1);
    w.show();

    // Removes the initial 0, so that the typed digits form the whole number.
    w.breakpointEdit()->clear();
    QTest::keyClicks(w.breakpointEdit(), "327");
    EXPECT_EQ(p.breakpoint.load(), 0xFFFFFFFFu) << "not checked: nothing written";
    w.breakpointBox()->click();
    EXPECT_EQ(p.breakpoint.load(), 327u);
    // With the box ticked, each keystroke stores the number so far. The loop never reaches 327 or
    // 3277, so it runs on until 32776 is complete.
    QTest::keyClicks(w.breakpointEdit(), "7");
    EXPECT_EQ(p.breakpoint.load(), 3277u);
    QTest::keyClick(w.breakpointEdit(), Qt::Key_Backspace);
    QTest::keyClicks(w.breakpointEdit(), "76");
    EXPECT_EQ(p.breakpoint.load(), 32776u);
    QTest::keyClicks(w.breakpointEdit(), "x");  // not a digit: not even typed
    EXPECT_EQ(w.breakpointEdit()->text(), "32776");

    ASSERT_TRUE(waitFor([&] { return p.runState.load() == RunState::AtBreakpoint; }));
    w.stepButton()->click();  // ends at once: the breakpoint holds it
    EXPECT_EQ(p.runState.load(), RunState::AtBreakpoint);
    EXPECT_EQ(w.r15Edit()->text(), "32776");
    w.continueButton()->click();  // released, and stopped again at once
    EXPECT_TRUE(allEmpty(w));
    EXPECT_TRUE(waitFor([&] { return p.runState.load() == RunState::AtBreakpoint; }));

    // Pause turns the breakpoint stop into an ordinary one and fills the boxes again; the branch
    // at 32776 has still not run.
    w.pauseButton()->click();
    EXPECT_EQ(w.r15Edit()->text(), "32776");
    // The breakpoint has to go before the step, which would otherwise be held as above. Then the
    // branch runs and leads to 32772.
    w.breakpointBox()->click();
    EXPECT_EQ(p.breakpoint.load(), 0xFFFFFFFFu);
    w.stepButton()->click();
    EXPECT_EQ(w.r15Edit()->text(), "32772");
}

TEST(DebugWindow, PlusGoesRoundTheProcessors) {
    struct Case {
        int processors, from, to;
    };
    // The number after the last processor is 1, so a machine with one processor stays where it is.
    for (const Case c : {Case{1, 1, 1}, Case{4, 3, 4}, Case{4, 4, 1}}) {
        SCOPED_TRACE(testing::Message() << c.processors << " processors, from " << c.from);
        GuiMachine gui(MachineConfig{3104, 480, 512, c.processors});
        DebugWindow w(gui.input(), c.from);
        w.nextButton()->click();
        EXPECT_EQ(w.selectedProcessor(), c.to);
        EXPECT_EQ(w.processorEdit()->text(), QString::number(c.to));
        EXPECT_EQ(w.modeEdit()->text(), "USR");  // paused: values shown
    }
}

TEST(DebugWindow, PlusOntoARunningProcessorShowsNothingAndWritesNoBreakpoint) {
    GuiMachine gui(MachineConfig{3104, 480, 512, 2});
    Machine& m = gui.machine();
    m.continueProcessor(2);
    ASSERT_TRUE(running(m, 2));
    DebugWindow w(gui.input(), 1);
    w.breakpointBox()->click();  // processor 1 gets breakpoint 0
    EXPECT_EQ(m.processor(1).breakpoint.load(), 0u);
    w.nextButton()->click();
    EXPECT_TRUE(allEmpty(w));
    // The tick and the 0 are left over from processor 1, since a running processor's values are
    // not shown. Moving on must not copy them into processor 2.
    EXPECT_TRUE(w.breakpointBox()->isChecked());
    EXPECT_EQ(m.processor(2).breakpoint.load(), 0xFFFFFFFFu);
    // The first click unticks the box and the second ticks it, which stores the field's 0 for
    // processor 2.
    w.breakpointBox()->click();  // touching it writes processor 2's
    w.breakpointBox()->click();
    EXPECT_EQ(m.processor(2).breakpoint.load(), 0u);
}

TEST(DebugWindow, ReopeningShowsTheProcessorLastSelected) {
    GuiMachine gui(MachineConfig{3104, 480, 512, 4});
    EXPECT_EQ(gui.window->debugProcessor(), 1);
    // The handler has to be in place before the command runs, because the command returns only
    // once the dialog is closed. Two presses go from 1 to 3, and reject() lets the command return.
    onNextModal([](QWidget* modal) {
        auto* w = qobject_cast<DebugWindow*>(modal);
        ASSERT_NE(w, nullptr);
        w->nextButton()->click();
        w->nextButton()->click();
        w->reject();
    });
    gui.window->runCommand(40049);
    EXPECT_EQ(gui.window->debugProcessor(), 3);
    onNextModal([](QWidget* modal) {
        auto* w = qobject_cast<DebugWindow*>(modal);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->processorEdit()->text(), "3");
        w->reject();
    });
    gui.window->runCommand(40049);
}

// A breakpoint set in one opening is shown in the next, so the processor
// stopped at it can be seen and released.
TEST(DebugWindow, ReopeningShowsTheBreakpointTheProcessorHas) {
    GuiMachine gui;
    Machine& m = gui.machine();
    startCounting(m);
    onNextModal([](QWidget* modal) {
        auto* w = qobject_cast<DebugWindow*>(modal);
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->breakpointBox()->isChecked());
        // Set while the box is unticked, the text writes nothing; the click then stores the
        // complete address.
        w->breakpointEdit()->setText(QStringLiteral("32776"));
        w->breakpointBox()->click();
        w->reject();
    });
    gui.window->runCommand(40049);
    // The window is already closed here, so the breakpoint belongs to the processor and not to the
    // dialog.
    ASSERT_TRUE(waitFor([&] { return m.processor(1).runState.load() == RunState::AtBreakpoint; }));
    onNextModal([](QWidget* modal) {
        auto* w = qobject_cast<DebugWindow*>(modal);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->breakpointBox()->isChecked());
        EXPECT_EQ(w->breakpointEdit()->text(), "32776");
        // Unticking comes before Continue, or the processor would stop at 32776 again at once.
        w->breakpointBox()->click();  // cleared, and the processor can go on
        w->continueButton()->click();
        w->reject();
    });
    gui.window->runCommand(40049);
    EXPECT_EQ(m.processor(1).breakpoint.load(), NoBreakpoint);
    EXPECT_TRUE(running(m, 1));
}

}  // namespace
}  // namespace nimbrel::test
