// The Code window over live processors: stepping from a breakpoint, over a
// BL and to the cursor, its gutter as the set of breakpoints GDB sees, and
// its refresh on a stop caused elsewhere.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstring>
#include <fstream>
#include <iterator>

#include "desktop/CodeWindow.h"
#include "desktop/MenuTable.h"
#include "gdb/GdbPacket.h"
#include "gdb/GdbServer.h"
#include "tests/desktop/GuiTest.h"
#include "tests/support/Loopback.h"

namespace nimbrel::test {
namespace {

constexpr uint32_t Code = 0x8000;
constexpr uint32_t Call = Code + 4, AfterCall = Code + 8, Back = Code + 12, Subroutine = Code + 16;

// call_loop at Code, every processor paused in front of its first
// instruction (Paused: their threads leave the records alone).
void loadCallLoop(Machine& m) {
    std::ifstream file(armImagePath("call_loop"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    std::memcpy(m.bytes() + Code, bytes.data(), bytes.size());
    for (int n = 1; n <= m.processorCount(); ++n) {
        m.processor(n).r15 = Code + 8;
        m.processor(n).pcWritten = 0;
    }
}

// The window's code row showing `address`, or -1.
int rowOf(const CodeWindow& w, uint32_t address) {
    uint32_t a;
    for (int row = 0; w.lineAddress(row, a); ++row)
        if (a == address) return row;
    return -1;
}

QString gutter(const CodeWindow& w, uint32_t address) {
    int row = rowOf(w, address);
    return row < 0 ? QStringLiteral("<not shown>") : w.codeTable()->item(row, GutterColumn)->text();
}

bool marksBreakpoint(const CodeWindow& w, uint32_t address) { return gutter(w, address).contains(u'\u25CF'); }
bool marksNext(const CodeWindow& w, uint32_t address) { return gutter(w, address).contains(u'\u25B6'); }

QString shownRegister(const CodeWindow& w, int r) { return w.registerTable()->item(r, 0)->text(); }
QString shownState(const CodeWindow& w, int n) { return w.processorTable()->item(n - 1, 1)->text(); }

::testing::AssertionResult stoppedAt(Machine& m, int n, RunState state, uint32_t address) {
    DebugTarget& t = m.debugTarget();
    if (waitFor([&] { return t.state(n) == state && ((t.r15(n) & PcMask) - 8) == address; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "processor " << n << " " << runStateName(t.state(n)) << " at "
                                         << ((t.r15(n) & PcMask) - 8) << " R0 " << t.currentRegister(n, 0) << " R2 "
                                         << t.currentRegister(n, 2);
}

// A GDB client over the loopback address that acknowledges every packet,
// processing the window's events while it waits.
class GdbClient {
public:
    explicit GdbClient(uint16_t port) : connection(connectLoopback(port)) {}
    bool connected() const { return connection != nullptr; }
    void send(const std::string& payload) { connection->send(gdb::framePacket(payload)); }
    // The next packet's payload, or "<timeout>".
    std::string packet() {
        for (int i = 0; i < 500 && pending.empty(); ++i) {
            QApplication::processEvents();
            uint8_t buffer[4096];
            long n = connection->receive(buffer, sizeof buffer, 10);
            if (n < 0) return "<closed>";
            std::vector<gdb::Input> inputs;
            reader.feed(std::string_view(reinterpret_cast<char*>(buffer), size_t(n)), inputs);
            for (gdb::Input& in : inputs)
                if (in.kind == gdb::InputKind::Packet)
                    pending.push_back(gdb::runLengthDecode(in.payload).value_or("<bad run>"));
        }
        if (pending.empty()) return "<timeout>";
        connection->send("+");
        std::string payload = pending.front();
        pending.erase(pending.begin());
        return payload;
    }
    std::string ask(const std::string& payload) {
        send(payload);
        return packet();
    }

private:
    std::unique_ptr<TcpConnection> connection;
    gdb::PacketReader reader;
    std::vector<std::string> pending;
};

TEST(CodeWindow, ShowsTheCodeAroundThePcWithFullOperandsRegistersAndProcessors) {
    GuiMachine gui(processors(2));
    Machine& m = gui.machine();
    loadCallLoop(m);
    m.processor(1).r15 = (Call + 8) | FlagZ | FlagC | 3;  // SVC
    *m.processor(1).registerMap[SVC][13] = 0xFFFFFFEC;
    CodeWindow w(gui.input());
    ASSERT_GE(rowOf(w, Code), 0);
    int row = rowOf(w, Call);
    ASSERT_GE(row, 0);
    EXPECT_EQ(w.codeTable()->item(row, InstructionColumn)->text(), "BL 0x00008010");
    EXPECT_TRUE(marksNext(w, Call));
    EXPECT_FALSE(marksNext(w, Code));
    EXPECT_EQ(w.flagsLabel()->text(), "nZCvif");
    QTableWidgetItem* sp = w.registerTable()->item(13, 3);
    EXPECT_EQ(sp->text(), "FFFFFFEC");
    EXPECT_TRUE(sp->toolTip().contains("-20")) << sp->toolTip().toStdString();
    EXPECT_EQ(w.processorTable()->rowCount(), 2);
    EXPECT_EQ(w.processorTable()->item(0, 2)->text(), "00008004");
    EXPECT_EQ(w.processorTable()->item(1, 2)->text(), "00008000");
    w.selectProcessor(2);
    EXPECT_TRUE(marksNext(w, Code));
    EXPECT_EQ(w.flagsLabel()->text(), "nzcvif");
}

TEST(CodeWindow, StepsPastABreakpointAndOverABl) {
    GuiMachine gui;
    Machine& m = gui.machine();
    loadCallLoop(m);
    CodeWindow w(gui.input());
    w.toggleBreakpoint(rowOf(w, Call));
    EXPECT_TRUE(marksBreakpoint(w, Call));
    w.continueButton()->click();
    ASSERT_TRUE(stoppedAt(m, 1, RunState::AtBreakpoint, Call));
    ASSERT_TRUE(waitFor([&] { return marksNext(w, Call); })) << "refreshed on the stop";

    w.stepButton()->click();
    EXPECT_TRUE(marksNext(w, Subroutine)) << "the BL was executed, not hit again";
    EXPECT_EQ(shownRegister(w, 0), "00000000");
    EXPECT_TRUE(marksBreakpoint(w, Call));

    // Once round to the breakpoint, then over the BL: the subroutine runs.
    w.continueButton()->click();
    ASSERT_TRUE(stoppedAt(m, 1, RunState::AtBreakpoint, Call));
    ASSERT_TRUE(waitFor([&] { return w.stepOverButton()->isEnabled(); })) << "once the window has seen the stop";
    w.stepOverButton()->click();
    ASSERT_TRUE(stoppedAt(m, 1, RunState::Paused, AfterCall));
    ASSERT_TRUE(waitFor([&] { return marksNext(w, AfterCall); }));
    EXPECT_EQ(shownRegister(w, 0), "00000002");
    EXPECT_EQ(m.debugTarget().breakpoints(1), std::vector<uint32_t>{Call}) << "no temporary breakpoint left";
}

TEST(CodeWindow, RunsToTheCursorAndHasItsKeys) {
    GuiMachine gui;
    Machine& m = gui.machine();
    loadCallLoop(m);
    CodeWindow w(gui.input());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.codeTable()->setCurrentCell(rowOf(w, Back), InstructionColumn);
    w.refresh();  // as the refresh timer does: the chosen line stays chosen
    w.runToCursorButton()->click();
    ASSERT_TRUE(stoppedAt(m, 1, RunState::Paused, Back));
    ASSERT_TRUE(waitFor([&] { return marksNext(w, Back); }));
    EXPECT_EQ(shownRegister(w, 2), "00000001");
    EXPECT_TRUE(m.debugTarget().breakpoints(1).empty());

    QTest::keyClick(&w, Qt::Key_F7);  // Step: the B back
    EXPECT_TRUE(marksNext(w, Call));
    QTest::keyClick(&w, Qt::Key_F10);  // Step Over the BL
    ASSERT_TRUE(stoppedAt(m, 1, RunState::Paused, AfterCall));
    QTest::keyClick(&w, Qt::Key_F5);  // Continue
    EXPECT_TRUE(waitFor([&] { return m.debugTarget().state(1) == RunState::Running; }));
    QTest::keyClick(&w, Qt::Key_F5, Qt::ShiftModifier);  // Pause
    EXPECT_EQ(m.debugTarget().state(1), RunState::Paused);
}

// A breakpoint set in the gutter is one GDB stops at, and one GDB sets is
// marked in the gutter, on every processor.
TEST(CodeWindow, TheGutterIsTheSetGdbSees) {
    GuiMachine gui(processors(2));
    Machine& m = gui.machine();
    loadCallLoop(m);
    std::string error;
    ASSERT_TRUE(gui.window->serveGdb("", 0, error)) << error;
    CodeWindow w(gui.input());
    w.toggleBreakpoint(rowOf(w, Back));
    for (int n = 1; n <= 2; ++n) EXPECT_EQ(m.debugTarget().breakpoints(n), std::vector<uint32_t>{Back});

    GdbClient gdb(gui.window->gdbServer()->port());
    ASSERT_TRUE(gdb.connected());
    EXPECT_EQ(gdb.ask("Z0," + gdb::hexNumber(Subroutine) + ",4"), "OK");
    w.refresh();
    EXPECT_TRUE(marksBreakpoint(w, Subroutine));
    w.selectProcessor(2);
    EXPECT_TRUE(marksBreakpoint(w, Subroutine));
    EXPECT_TRUE(marksBreakpoint(w, Back));

    std::string stop = gdb.ask("c");  // either processor may be first there
    EXPECT_TRUE(stop == "T05thread:1;swbreak:;" || stop == "T05thread:2;swbreak:;") << stop;
    EXPECT_EQ(gdb.ask("p" + gdb::hexNumber(uint32_t(gdb::PcRegister))), gdb::hexWord(Subroutine));
    w.toggleBreakpoint(rowOf(w, Subroutine));  // cleared in the window: GDB runs on to the gutter's
    EXPECT_TRUE(m.debugTarget().breakpoints(1) == std::vector<uint32_t>{Back});
    gdb.send("z0," + gdb::hexNumber(Subroutine) + ",4");
    EXPECT_EQ(gdb.packet(), "OK");
}

TEST(CodeWindow, RefreshesOnAStopCausedElsewhere) {
    GuiMachine gui;
    Machine& m = gui.machine();
    gui.window->setRefreshInterval(0);  // only the stop shows it
    loadCallLoop(m);
    CodeWindow w(gui.input());
    m.continueAll();
    ASSERT_TRUE(waitFor([&] { return m.debugTarget().state(1) == RunState::Running; }));
    w.refresh();
    EXPECT_EQ(shownState(w, 1), "Running");
    EXPECT_EQ(shownRegister(w, 0), "") << "a running processor's registers are its own";
    EXPECT_FALSE(marksNext(w, Code)) << "nor is its next instruction known";
    m.debugTarget().addBreakpoint(1, Subroutine);
    ASSERT_TRUE(waitFor([&] { return marksNext(w, Subroutine); }));
    EXPECT_EQ(shownState(w, 1), "AtBreakpoint");
    EXPECT_TRUE(marksBreakpoint(w, Subroutine));
    m.debugTarget().removeBreakpoint(1, Subroutine);
    m.pauseAll();
}

// One owner at a time: a GDB client that attaches holds the machine, and
// while it does the windows leave Continue, the steps and Reset to it; a
// pause or a reset from the windows while GDB waits is GDB's stop reply.
TEST(GdbOwnership, GdbAndTheWindowsAgreeWhoDrivesTheMachine) {
    GuiMachine gui;
    MainWindow& window = *gui.window;
    Machine& m = gui.machine();
    loadCallLoop(m);
    std::string error;
    ASSERT_TRUE(window.serveGdb("", 0, error)) << error;
    window.runCommand(command::CodeWindow);
    CodeWindow& w = *window.codeWindow();
    m.continueAll();
    ASSERT_TRUE(waitFor([&] { return m.debugTarget().state(1) == RunState::Running; }));

    GdbClient gdb(window.gdbServer()->port());
    ASSERT_TRUE(gdb.connected());
    EXPECT_EQ(gdb.ask("?").substr(0, 3), "T05");
    EXPECT_EQ(m.debugTarget().state(1), RunState::Paused) << "attaching stops the machine";
    EXPECT_EQ(window.gdbServer()->hold(), GdbHold::Held);
    uint64_t ran = m.processor(1).instructionsRun.load();
    window.updateStatus();
    EXPECT_TRUE(window.statusText().contains("paused, held by GDB")) << window.statusText().toStdString();
    w.refresh();
    for (QPushButton* b : {w.continueButton(), w.stepButton(), w.stepOverButton(), w.runToCursorButton()})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_TRUE(w.statusLabel()->text().contains("Held by GDB"));
    w.onContinue();
    w.onStep();
    window.runCommand(command::Continue);
    EXPECT_FALSE(window.actionFor(command::Continue)->isEnabled());
    EXPECT_FALSE(window.actionFor(command::Reset)->isEnabled());
    EXPECT_EQ(m.debugTarget().state(1), RunState::Paused) << "nothing ran it behind GDB's back";
    EXPECT_EQ(m.processor(1).instructionsRun.load(), ran);

    // A GDB breakpoint hit, as the status bar says it.
    EXPECT_EQ(gdb.ask("Z0," + gdb::hexNumber(Subroutine) + ",4"), "OK");
    EXPECT_EQ(gdb.ask("c"), "T05thread:1;swbreak:;");
    window.updateStatus();
    EXPECT_TRUE(window.statusText().contains("at a breakpoint, held by GDB")) << window.statusText().toStdString();
    EXPECT_EQ(gdb.ask("z0," + gdb::hexNumber(Subroutine) + ",4"), "OK");
    // The Debug window still drives a processor: a stop of that run is not
    // GDB's next one.
    m.debugTarget().resume(1);
    ASSERT_TRUE(waitFor([&] { return m.debugTarget().state(1) == RunState::Running; }));
    m.debugTarget().pause(1);

    // The window's Pause while GDB waits in continue is GDB's stop.
    gdb.send("c");
    ASSERT_TRUE(waitFor([&] { return window.gdbServer()->hold() == GdbHold::Running; }));
    ASSERT_TRUE(waitFor([&] { return m.debugTarget().state(1) == RunState::Running; }));
    w.refresh();
    EXPECT_FALSE(w.continueButton()->isEnabled()) << "the processors GDB left paused stay so";
    EXPECT_TRUE(w.statusLabel()->text().contains("Run by GDB"));
    window.updateStatus();
    EXPECT_FALSE(window.actionFor(command::Continue)->isEnabled());
    EXPECT_TRUE(window.statusText().contains("running, run by GDB")) << window.statusText().toStdString();
    EXPECT_TRUE(w.pauseButton()->isEnabled());
    EXPECT_EQ(window.gdbServer()->hold(), GdbHold::Running);
    w.pauseButton()->click();
    EXPECT_EQ(gdb.packet(), "T02thread:1;");
    EXPECT_EQ(window.gdbServer()->hold(), GdbHold::Held);

    // So is Reset, which GDB does not hold up while it waits.
    gdb.send("c");
    ASSERT_TRUE(waitFor([&] { return window.gdbServer()->hold() == GdbHold::Running; }));
    window.updateStatus();
    ASSERT_TRUE(window.actionFor(command::Reset)->isEnabled());
    window.runCommand(command::Reset);
    EXPECT_EQ(gdb.packet(), "T02thread:1;");
    EXPECT_EQ(m.processor(1).resetRequest.load(), 1u);

    EXPECT_EQ(gdb.ask("D"), "OK");
    ASSERT_TRUE(waitFor([&] { return window.gdbServer()->hold() == GdbHold::None; }));
    window.updateStatus();
    EXPECT_FALSE(window.statusText().contains("GDB"));
    EXPECT_TRUE(window.actionFor(command::Continue)->isEnabled());
}

}  // namespace
}  // namespace nimbrel::test
