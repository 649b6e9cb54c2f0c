// The desktop program as people use it: its command line, the view's scale
// and the mouse on the drawn image, keyboard focus after menus and dialogs,
// the status bar, failed ROM rows and the trace window's scrolling.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "desktop/DesktopOptions.h"
#include "desktop/MemoryWindow.h"
#include "desktop/ScreenView.h"
#include "desktop/SystemInfo.h"
#include "desktop/TraceWindow.h"
#include "frontend/MachineStatus.h"
#include "frontend/MemoryDump.h"
#include "os/Keyboard.h"
#include "platform/TraceLog.h"
#include "tests/desktop/GuiTest.h"

namespace nimbrel::test {
namespace {

// A second window of the default machine, as the program builds one: it
// reads the settings the first one left.
std::unique_ptr<MainWindow> nextWindow(CapturingHost& host) {
    std::string error;
    MachineConfig config;
    config.charDataPath = charDataPath();
    std::unique_ptr<MainWindow> next = MainWindow::create(config, host, error);
    EXPECT_TRUE(next) << error;
    return next;
}

std::optional<DesktopOptions> parse(std::vector<std::string> args, std::string& error) {
    return parseDesktopOptions(args, error);
}

TEST(DesktopOptions, MachineOptionsAreTheRunnersAndGoIsItsOwn) {
    std::string error;
    auto o = parse({}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_FALSE(o->go);
    EXPECT_TRUE(o->roms.empty());
    EXPECT_FALSE(o->startAddress);
    EXPECT_EQ(o->config.mainMemoryKB, 3104);
    EXPECT_FALSE(o->core);

    o = parse({"--go", "--main-kb", "8192", "--screen-kb", "600", "--rom-kb", "256", "--processors", "4", "--rom",
               "prog.bin@0x8000", "--rom", "data.bin@100000", "--start", "0x8000", "--host-files", "/tmp", "--core",
               "translator"},
              error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->go);
    EXPECT_EQ(o->config.mainMemoryKB, 8192);
    EXPECT_EQ(o->config.screenMemoryKB, 600);
    EXPECT_EQ(o->config.highRomKB, 256);
    EXPECT_EQ(o->config.processorCount, 4);
    ASSERT_EQ(o->roms.size(), 2u);
    EXPECT_EQ(o->roms[0].path, "prog.bin");
    EXPECT_EQ(o->roms[0].address, 0x8000);
    EXPECT_EQ(o->roms[1].address, 100000);
    EXPECT_EQ(o->startAddress, 0x8000);
    EXPECT_EQ(o->hostFiles, "/tmp");
    EXPECT_EQ(o->core, CoreKind::Translator);

    struct Refusal {
        std::vector<std::string> args;
        const char* error;
    };
    const Refusal refusals[] = {
        {{"--main-kb"}, "--main-kb needs a value"},
        {{"--processors", "four"}, "--processors takes a whole number, not 'four'"},
        {{"--start", "0x"}, "--start takes an address, not '0x'"},
        {{"--rom", "@8000"}, "--rom takes PATH[@ADDR], not '@8000'"},
        {{"--rom", "a", "--rom", "b", "--rom", "c", "--rom", "d"}, "at most 3 --rom rows"},
        {{"--instructions", "5"}, "unknown option '--instructions' (see --help)"},
        {{"--go", "-x"}, "unknown option '-x' (see --help)"},
        {{"--gdb", "port"}, "--gdb takes PORT or HOST:PORT, not 'port'"},
        {{"--core"}, "--core needs a value"},
        {{"--core", "jit"}, "--core takes translator or interpreter, not 'jit'"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.args[0]);
        EXPECT_FALSE(parse(r.args, error));
        EXPECT_EQ(error, r.error);
    }
    o = parse({"--gdb", "localhost:2345"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->gdb);
    EXPECT_EQ(o->gdbHost, "localhost");
    EXPECT_EQ(o->gdbPort, 2345);
    EXPECT_TRUE(parse({"--help"}, error)->help);
    EXPECT_TRUE(parse({"--go", "--version"}, error)->version);
    EXPECT_NE(desktopUsage().find("\n  --version "), std::string::npos);
    EXPECT_NE(desktopUsage().find("--rom PATH[@ADDR]"), std::string::npos);
}

// A move event at `at` in the screen view, as Qt delivers it.
void movePointer(ScreenView* view, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), view->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
}

TEST(DesktopView, TheMouseReportsThePixelUnderThePointerAtAnyScale) {
    struct Case {
        const char* name;
        ViewScale scale;
        QSize client;
        QPoint at;
        int x, y;  // OS_Mouse: pixels, y from the bottom of the 640 x 512 frame
    };
    const Case cases[] = {
        {"1x", ViewScale::One, {1024, 768}, {320, 100}, 320, 411},
        {"1x, right of the image", ViewScale::One, {1024, 768}, {900, 100}, 639, 411},
        {"2x", ViewScale::Two, {1280, 1024}, {800, 200}, 400, 411},
        {"3x, past the window", ViewScale::Three, {800, 600}, {799, 599}, 266, 312},
        {"fit, centred", ViewScale::Fit, {1300, 1100}, {810, 238}, 400, 411},
        {"fit, above and left of the image", ViewScale::Fit, {1300, 1100}, {0, 0}, 0, 511},
        {"fit, below and right of the image", ViewScale::Fit, {1300, 1100}, {1299, 1099}, 639, 0},
        {"fit, smaller than the frame: 1x, scrolled", ViewScale::Fit, {320, 400}, {160, 200}, 160, 311},
    };
    GuiMachine gui;
    gui.window->show();
    ScreenView* view = gui.window->screenView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gui.window->setViewScale(c.scale, false);
        gui.window->resizeForScreen(c.client.width(), c.client.height());
        QWidget* client = gui.window->clientArea();
        ASSERT_TRUE(waitFor([&] { return client->size() == c.client; }))
            << client->width() << " x " << client->height();
        movePointer(view, c.at);
        EXPECT_EQ(gui.machine().shared().mouse.x.load(), c.x);
        EXPECT_EQ(gui.machine().shared().mouse.y.load(), c.y);
    }
}

TEST(DesktopView, ScaledFramesArePaintedWithSharpPixels) {
    GuiMachine gui;
    gui.window->show();
    uint8_t* frame = gui.machine().screenMemory();
    frame[0] = 0xFF;  // white top-left pixel beside black ones
    gui.window->setViewScale(ViewScale::Two, false);
    gui.window->resizeForScreen(1280, 1024);
    ASSERT_TRUE(waitFor([&] { return gui.window->screenView()->size() == QSize(1280, 1024); }));
    QImage shown = gui.window->screenView()->grab().toImage();
    for (QPoint p : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)})
        EXPECT_EQ(shown.pixel(p), qRgb(240, 240, 240)) << p.x() << "," << p.y();
    EXPECT_EQ(shown.pixel(2, 0), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(0, 2), qRgb(0, 0, 0));
}

TEST(DesktopView, TheScaleChosenIsRememberedForTheNextWindow) {
    ViewScale chosen;
    {
        GuiMachine gui;
        EXPECT_EQ(gui.window->screenView()->scale(), ViewScale::One) << "the default";
        gui.window->runCommand(40064);  // Fit to Window
        gui.window->runCommand(40065);  // Correct Aspect
        chosen = gui.window->screenView()->scale();
    }
    EXPECT_EQ(chosen, ViewScale::Fit);
    CapturingHost host;
    std::unique_ptr<MainWindow> next = nextWindow(host);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->screenView()->scale(), ViewScale::Fit);
    EXPECT_TRUE(next->screenView()->correctsAspect());
    EXPECT_TRUE(next->actionFor(40064)->isChecked());
    EXPECT_FALSE(next->actionFor(40060)->isChecked());
    next->close();
}

// The client area once the window has settled.
QSize settledClient(MainWindow& w, QSize wanted) {
    waitFor([&] { return w.clientArea()->size() == wanted; });
    return w.clientArea()->size();
}

// Choosing a scale, or entering a mode larger than the window, sizes the
// window to the picture, up to the screen's available area (800 x 800 on
// the off-screen platform, less the window's frame); what does not fit
// scrolls.
TEST(DesktopView, TheWindowFollowsThePictureUpToTheScreen) {
    GuiMachine gui;
    MainWindow& w = *gui.window;
    ScreenGeometry& mode = gui.machine().shared().screen;
    w.show();
    ASSERT_EQ(settledClient(w, {640, 512}), QSize(640, 512));
    QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(room.size(), QSize(800, 800)) << "the cases below are for this screen";
    QSize frame = w.frameGeometry().size() - w.geometry().size();
    int bars = w.height() - w.clientArea()->height();
    int scrollBar = w.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int widest = room.width() - frame.width();

    mode.width = 320;
    mode.height = 256;
    w.updateStatus();
    EXPECT_EQ(w.clientArea()->size(), QSize(640, 512)) << "a smaller mode keeps the window";
    w.runCommand(40061);  // 2x
    EXPECT_EQ(settledClient(w, {640, 512}), QSize(640, 512));
    w.runCommand(40060);  // 1x
    EXPECT_EQ(settledClient(w, {320, 256}), QSize(320, 256));

    mode.width = 640;
    mode.height = 512;
    w.updateStatus();
    EXPECT_EQ(settledClient(w, {640, 512}), QSize(640, 512)) << "a larger mode is seen whole";

    mode.width = 1056;  // mode 24: wider than the screen
    mode.height = 256;
    w.updateStatus();
    EXPECT_EQ(settledClient(w, {widest, 256 + scrollBar}), QSize(widest, 256 + scrollBar));
    EXPECT_EQ(w.clientArea()->horizontalScrollBar()->maximum(), 1056 - widest) << "its right side scrolls into view";
    EXPECT_TRUE(room.contains(w.frameGeometry())) << "the whole window on the screen";

    mode.width = 640;
    mode.height = 512;
    w.runCommand(40063);  // 4x: all of the screen, scrolled
    QSize all(widest, room.height() - frame.height() - bars);
    EXPECT_EQ(settledClient(w, all), all);
    EXPECT_EQ(w.clientArea()->verticalScrollBar()->maximum(), 2048 - w.clientArea()->viewport()->height());
    EXPECT_TRUE(room.contains(w.frameGeometry()));
}

// Fit to Window draws whole multiples of the frame, never less than 1x: a
// window smaller than the frame scrolls over it at 1x.
TEST(DesktopView, FitToWindowNeverDropsPixels) {
    GuiMachine gui;
    MainWindow& w = *gui.window;
    ScreenGeometry& mode = gui.machine().shared().screen;
    w.show();
    mode.width = 800;
    mode.height = 600;
    w.runCommand(40064);  // Fit to Window
    w.resizeForScreen(640, 512);
    ASSERT_EQ(settledClient(w, {640, 512}), QSize(640, 512));
    ScreenView* view = w.screenView();
    EXPECT_EQ(view->size(), QSize(800, 600));
    ViewRect drawn = view->drawnRect();
    EXPECT_EQ((std::array{drawn.x, drawn.y, drawn.width, drawn.height}), (std::array{0, 0, 800, 600}));
    EXPECT_GT(w.clientArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_GT(w.clientArea()->horizontalScrollBar()->maximum(), 0);
}

// The window opens where, and as large as, it was last closed.
TEST(DesktopView, TheWindowSizeAndPlaceAreRemembered) {
    QRect closedAt;
    {
        GuiMachine gui;
        gui.window->show();
        gui.window->resizeForScreen(512, 384);
        gui.window->move(40, 60);
        ASSERT_TRUE(waitFor([&] { return gui.window->clientArea()->size() == QSize(512, 384); }));
        closedAt = gui.window->geometry();
    }
    CapturingHost host;
    std::unique_ptr<MainWindow> next = nextWindow(host);
    ASSERT_TRUE(next);
    next->showAsRemembered();
    EXPECT_TRUE(waitFor([&] { return next->geometry() == closedAt; }))
        << next->geometry().x() << "," << next->geometry().y() << " " << next->width() << " x " << next->height();
    EXPECT_FALSE(next->isMaximized());
    next->close();
}

// Control, Translate ARM Code: the setting is kept for the next machine
// built, its check mark follows it, and the command line's --core wins for
// the run it names.
TEST(DesktopCore, TheTranslateSettingIsKeptForTheNextMachineAndTheCommandLineOverridesIt) {
    CoreKind chosen;
    {
        GuiMachine gui;
        MainWindow& w = *gui.window;
        QAction* item = w.actionFor(40067);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isCheckable());
        EXPECT_FALSE(item->statusTip().isEmpty());
        EXPECT_EQ(MainWindow::coreSetting(), defaultCore()) << "until chosen";
        EXPECT_EQ(item->isChecked(), defaultCore() == CoreKind::Translator);
        EXPECT_EQ(gui.machine().configuration().core, defaultCore());
        w.runCommand(40067);
        chosen = defaultCore() == CoreKind::Translator ? CoreKind::Interpreter : CoreKind::Translator;
        EXPECT_EQ(MainWindow::coreSetting(), chosen);
        EXPECT_EQ(item->isChecked(), chosen == CoreKind::Translator);
        EXPECT_EQ(gui.machine().configuration().core, defaultCore()) << "the running machine keeps its core";
    }
    CapturingHost host;
    std::unique_ptr<MainWindow> next = nextWindow(host);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->machine().configuration().core, chosen);
    EXPECT_EQ(next->actionFor(40067)->isChecked(), chosen == CoreKind::Translator);
    std::vector<std::string> lines = next->traceLog().texts();
    const std::string said = chosen == CoreKind::Interpreter || !translatorBuilt() ? "interpreter" : "translator";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.ends_with("running on the " + said) || line == "Running on the " + said;
    })) << "the trace log says which core runs";
    next->close();

    // --core, for this run only: the setting stays as chosen.
    CoreKind other = chosen == CoreKind::Translator ? CoreKind::Interpreter : CoreKind::Translator;
    std::string error;
    MachineConfig config;
    config.charDataPath = charDataPath();
    next = MainWindow::create(config, host, error, other);
    ASSERT_TRUE(next) << error;
    EXPECT_EQ(next->machine().configuration().core, other);
    EXPECT_EQ(next->coreForNextBuild(), other) << "a machine rebuilt for an image too";
    EXPECT_EQ(MainWindow::coreSetting(), chosen);
    EXPECT_EQ(next->actionFor(40067)->isChecked(), chosen == CoreKind::Translator);
    next->close();
}

// Control, Full Speed and Original Speed (4 MIPS): one of the two is
// checked, the machine running takes the choice at once, and the setting is
// kept for the next machine built.
TEST(DesktopCore, TheSpeedChoiceAppliesAtOnceAndIsKeptForTheNextMachine) {
    constexpr int Full = 40072, Original = 40073;
    {
        GuiMachine gui;
        MainWindow& w = *gui.window;
        QAction* full = w.actionFor(Full);
        QAction* original = w.actionFor(Original);
        ASSERT_TRUE(full && original);
        EXPECT_TRUE(full->isChecked() && !original->isChecked()) << "full speed until chosen";
        EXPECT_EQ(gui.machine().pace(), FullSpeed);
        gui.machine().resetMachine();
        gui.machine().continueAll();
        w.runCommand(Original);
        EXPECT_EQ(gui.machine().pace(), OriginalPace) << "the machine running";
        EXPECT_EQ(MainWindow::paceSetting(), OriginalPace);
        EXPECT_TRUE(original->isChecked() && !full->isChecked());
        w.runCommand(Original);
        EXPECT_TRUE(original->isChecked()) << "chosen again, it stays chosen";
        gui.machine().pauseAll();
        for (int n = 1; n <= gui.machine().processorCount(); ++n)
            EXPECT_EQ(gui.machine().processor(n).runState.load(), RunState::Paused) << "Pause is answered";
    }
    CapturingHost host;
    std::unique_ptr<MainWindow> next = nextWindow(host);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->machine().pace(), OriginalPace);
    EXPECT_TRUE(next->actionFor(Original)->isChecked() && !next->actionFor(Full)->isChecked());
    next->runCommand(Full);
    EXPECT_EQ(next->machine().pace(), FullSpeed);
    EXPECT_EQ(MainWindow::paceSetting(), FullSpeed);
    next->close();
}

TEST(DesktopView, CheckMarksFollowTheRateTheSizeAndTheScale) {
    GuiMachine gui;
    MainWindow& w = *gui.window;
    w.show();
    EXPECT_TRUE(w.actionFor(40012)->isChecked());  // 5 Refreshes/Sec, the default
    w.runCommand(40011);                           // 2 Refreshes/Sec
    EXPECT_TRUE(w.actionFor(40011)->isChecked());
    EXPECT_FALSE(w.actionFor(40012)->isChecked());
    w.runCommand(40004);  // 800 by 600
    ASSERT_TRUE(waitFor([&] { return w.actionFor(40004)->isChecked(); }));
    EXPECT_FALSE(w.actionFor(40003)->isChecked());
    w.runCommand(40062);  // 3x
    EXPECT_TRUE(w.actionFor(40062)->isChecked());
    EXPECT_FALSE(w.actionFor(40060)->isChecked());
}

// The window shown and active, so that shortcuts and key clicks reach it.
void showActive(MainWindow& w) {
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// The key codes waiting in the machine's buffer.
std::vector<int> queuedKeys(Machine& m) {
    KeyBuffer& keys = m.shared().keys;
    std::lock_guard lock(keys.keyBuffer);
    return std::vector<int>(keys.codes, keys.codes + keys.count);
}

TEST(DesktopView, F11GoesFullScreenAndEscapeLeavesIt) {
    GuiMachine gui;
    MainWindow& w = *gui.window;
    showActive(w);
    QTest::keyClick(w.screenView(), Qt::Key_F11);
    ASSERT_TRUE(waitFor([&] { return w.isFullScreen(); }));
    EXPECT_FALSE(w.menuBar()->isVisible());
    EXPECT_TRUE(w.actionFor(40066)->isChecked());
    QTest::keyClick(w.screenView(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !w.isFullScreen(); }));
    EXPECT_TRUE(w.menuBar()->isVisible());
    EXPECT_TRUE(queuedKeys(gui.machine()).empty()) << "F11 and the Escape that left full screen are the window's";
}

// Pause, Continue, Reset, Save Image and Load Image have shortcuts, shown in
// the menus, that work from the screen (full screen too) without reaching
// the machine's keyboard; the keys kept for the Code window are not taken.
TEST(DesktopView, ShortcutsDriveTheMachineFromTheKeyboard) {
    GuiMachine gui;
    MainWindow& w = *gui.window;
    Machine& m = gui.machine();
    showActive(w);
    for (int command : {40019, 40020, 1125, 40014, 1124})
        EXPECT_FALSE(w.actionFor(command)->shortcut().isEmpty()) << command;
    std::set<QKeySequence> taken;
    for (QAction* menu : w.menuBar()->actions())
        for (QAction* item : menu->menu()->actions())
            if (!item->shortcut().isEmpty()) {
                EXPECT_TRUE(taken.insert(item->shortcut()).second) << "used twice";
            }
    for (QKeySequence reserved : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::SHIFT | Qt::Key_F5),
                                  QKeySequence(Qt::Key_F7), QKeySequence(Qt::Key_F10)})
        EXPECT_FALSE(taken.count(reserved)) << reserved.toString().toStdString();
    EXPECT_TRUE(taken.count(QKeySequence(Qt::Key_F11)));

    m.romRows = {{{armImagePath("gui_count"), 32768, true}, {}, {}}};
    m.startAddress = 32768;
    auto press = [&](int command) {
        QKeySequence keys = w.actionFor(command)->shortcut();
        QTest::keySequence(w.screenView(), keys);
    };
    press(1125);  // Reset
    EXPECT_EQ(m.processor(1).resetRequest.load(), 1);
    press(40020);  // Continue
    EXPECT_TRUE(waitFor([&] { return m.processor(1).runState.load() == RunState::Running; }));
    w.setFullScreen(true);
    ASSERT_TRUE(waitFor([&] { return w.isFullScreen(); }));
    press(40019);  // Pause, with the menu bar hidden
    EXPECT_EQ(m.processor(1).runState.load(), RunState::Paused);
    w.setFullScreen(false);
    ASSERT_TRUE(waitFor([&] { return !w.isFullScreen(); }));
    // Only the Ctrl key itself reaches the machine, as any Ctrl press does.
    for (int code : queuedKeys(m)) EXPECT_EQ(code, 17) << "the shortcut's letters are the window's";
    showActive(w);

    for (int command : {40014, 1124}) {  // Save Image, Load Image: their file dialogs
        bool opened = false;
        showActive(w);
        onNextModal([&](QWidget* dialog) {
            opened = qobject_cast<QFileDialog*>(dialog) != nullptr;
            qobject_cast<QDialog*>(dialog)->reject();
        });
        press(command);
        EXPECT_TRUE(opened) << command;
    }
}

// The screen is the window's focus widget: what the keyboard reaches while
// the window is active. (The off-screen platform leaves a closed popup as
// the active window, where a window manager gives the activation back, so
// the window's own focus widget is what is checked.)
bool screenHasFocus(MainWindow& w) {
    return waitFor([&] { return w.focusWidget() == w.screenView(); });
}

TEST(DesktopFocus, KeysGoToTheScreenAfterAMenuOrADialogCloses) {
    GuiMachine gui;
    MainWindow& w = *gui.window;
    showActive(w);
    ASSERT_TRUE(screenHasFocus(w));

    // Alt+F opens the File menu; Escape closes it and leaves the menu bar
    // wanting the keyboard.
    QTest::keyClick(&w, Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    EXPECT_TRUE(screenHasFocus(w)) << (w.focusWidget() ? w.focusWidget()->metaObject()->className() : "none");
    QTest::keyClick(w.focusWidget(), Qt::Key_A);
    EXPECT_EQ(queuedKeys(gui.machine()), std::vector<int>{'a'});

    onNextModal([&](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
    w.runCommand(40035);  // About
    EXPECT_TRUE(screenHasFocus(w));
}

TEST(DesktopStatus, SaysWhatTheProcessorsDoHowFastAndTheMode) {
    GuiMachine gui(MachineConfig{3104, 480, 512, 4});
    MainWindow& w = *gui.window;
    Machine& m = gui.machine();
    w.updateStatus();
    EXPECT_EQ(w.statusText(), "4 processors: paused | 0.0 MIPS | Mode 21, 640 x 512");

    m.romRows = {{{armImagePath("gui_count"), 32768, true}, {}, {}}};
    m.startAddress = 32768;
    w.resetAndContinue();
    EXPECT_TRUE(waitFor([&] {
        w.updateStatus();
        return w.statusText().startsWith("4 processors: running | ") && !w.statusText().contains("| 0.0 MIPS");
    })) << w.statusText().toStdString();

    m.pauseProcessor(2);
    m.debugTarget().setBreakpoint(3, 32772);
    EXPECT_TRUE(waitFor([&] {
        w.updateStatus();
        return w.statusText().startsWith("4 processors: 2 running, 1 paused, 1 at a breakpoint | ");
    })) << w.statusText().toStdString();
    m.pauseAll();
    EXPECT_TRUE(waitFor([&] {
        w.updateStatus();
        return w.statusText().contains("| 0.0 MIPS |");
    })) << "nothing runs once paused: "
        << w.statusText().toStdString();
}

// The instructions run before a pause are not shown as speed once every
// processor is paused.
TEST(DesktopStatus, NothingPausedRunsAtAnySpeed) {
    GuiMachine gui;
    MainWindow& w = *gui.window;
    Machine& m = gui.machine();
    m.romRows = {{{armImagePath("gui_count"), 32768, true}, {}, {}}};
    m.startAddress = 32768;
    w.resetAndContinue();
    ASSERT_TRUE(waitFor([&] { return instructionsRun(m) > 1000; }));
    w.updateStatus();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m.pauseAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));  // a new speed is taken after 0.1 s
    w.updateStatus();
    EXPECT_TRUE(w.statusText().startsWith("1 processor: paused | 0.0 MIPS |")) << w.statusText().toStdString();
}

TEST(DesktopStatus, OneProcessorIsSingular) {
    GuiMachine gui;
    gui.window->updateStatus();
    EXPECT_TRUE(gui.window->statusText().startsWith("1 processor: paused")) << gui.window->statusText().toStdString();
}

TEST(DesktopRoms, AResetThatCannotLoadARowSaysWhichAndWhyInOneMessage) {
    GuiMachine gui;
    Machine& m = gui.machine();
    QTemporaryDir folder;
    m.romRows = {{{"/nonexistent/prog.bin", 32768, true},
                  {folder.path().toStdString(), 0, true},
                  {armImagePath("gui_count"), 100000000, true}}};
    m.startAddress = 32768;
    gui.window->runCommand(1125);  // Reset
    ASSERT_EQ(gui.host.messages().size(), 1u);
    EXPECT_EQ(gui.host.messages()[0],
              "ROM rows could not be loaded:\n"
              "row 1, '/nonexistent/prog.bin' at 32768: the file is missing.\n"
              "row 2, '" +
                  folder.path().toStdString() +
                  "' at 0: it is not a regular file.\n"
                  "row 3, '" +
                  armImagePath("gui_count") +
                  "' at 100000000: the address lies outside the machine's memory of 4194304 bytes (4096 KB).\n"
                  "\nNothing was loaded at the start address 32768: the machine has no program to run.\n");
    EXPECT_NE(gui.window->traceLog().texts().size(), 0u);
    for (const RomRow& row : m.romRows) EXPECT_FALSE(row.enabled);

    // Rows that load say nothing.
    gui.host.clear();
    m.romRows = {{{armImagePath("gui_count"), 32768, true}, {}, {}}};
    gui.window->runCommand(1125);
    EXPECT_TRUE(gui.host.messages().empty());
}

// The smallest machine has no room at the default start address: that is
// not an error of the command line. The machine starts, Reset names the row
// that does not fit, and the OS ROM says there is no program. Only a --start
// the user gave is refused.
TEST(DesktopRoms, TheSmallestMachineStartsWithoutItsDemo) {
    GuiMachine gui(MachineConfig{256, 480, 512, 1});
    Machine& m = gui.machine();
    std::string error;
    EXPECT_TRUE(applyRomOptions(DesktopOptions{}, m, error)) << error;
    EXPECT_EQ(m.startAddress, DefaultStartAddress);
    DesktopOptions typed;
    typed.startAddress = DefaultStartAddress;
    EXPECT_FALSE(applyRomOptions(typed, m, error));
    EXPECT_EQ(error, "--start 2000000: the start address must lie inside memory, below 64 MB");

    applySystemInfo(systemInfoOf(m), m, gui.host);  // System Info closed unchanged
    EXPECT_TRUE(gui.host.messages().empty()) << gui.host.messages()[0];

    gui.window->resetAndContinue();
    ASSERT_EQ(gui.host.messages().size(), 1u);
    EXPECT_EQ(gui.host.messages()[0],
              "A ROM row could not be loaded:\n"
              "row 2, '" +
                  m.romRows[1].path +
                  "' at 2000000: the address lies outside the machine's memory of 1277952 bytes (1248 KB).\n"
                  "\nNothing was loaded at the start address 2000000: the machine has no program to run.\n");
    EXPECT_TRUE(waitFor([&] {
        return gui.host.transcript().find("There is no program at &001E8480") != std::string::npos;
    })) << gui.host.transcript();

    // Its image, start address and all, loads back.
    QTemporaryDir dir;
    QString image = dir.filePath("small.acn");
    ASSERT_TRUE(gui.window->saveImageTo(image));
    gui.host.clear();
    EXPECT_TRUE(gui.window->loadImageFrom(image)) << (gui.host.messages().empty() ? "" : gui.host.messages()[0]);
    EXPECT_EQ(m.startAddress, DefaultStartAddress);
}

// Reset says nothing was loaded at the start address whenever no program is
// there, also when the row that failed was elsewhere.
TEST(DesktopRoms, AFailedRowElsewhereStillSaysWhenTheStartIsEmpty) {
    struct Case {
        const char* name;
        int32_t startAddress;
        bool saysNothingAtStart;
    } cases[] = {
        {"the start holds the program", 32768, false},
        {"the start stayed empty", 65536, true},
        {"the start lies past memory", 0x3FFFFFC, true},
        {"word 0 left alone", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiMachine gui;
        Machine& m = gui.machine();
        m.romRows = {{{armImagePath("gui_count"), 32768, true}, {"/nonexistent/data.bin", 200000, true}, {}}};
        m.startAddress = c.startAddress;
        gui.window->resetMachine();
        ASSERT_EQ(gui.host.messages().size(), 1u);
        EXPECT_EQ(gui.host.messages()[0].find("Nothing was loaded at the start address") != std::string::npos,
                  c.saysNothingAtStart)
            << gui.host.messages()[0];
    }
}

// A trace window over a full ring, shown small enough to scroll.
struct ScrolledTrace {
    ScrolledTrace() : window(log, host) {
        for (int i = 0; i < 150; ++i) log.tracef(1, Miscellaneous, "line %d", i);
        window.resize(600, 300);
        window.showNormal();
        window.refresh();
    }
    CapturingHost host;
    TraceLog log;
    TraceWindow window;
};

TEST(DesktopTrace, ScrollsOverTheWholeRingAndFollowsTheNewestLine) {
    ScrolledTrace t;
    TraceWindow& w = t.window;
    ASSERT_EQ(w.lineCount(), TraceSlotCount);
    int shown = w.linesShown();
    ASSERT_LT(shown, TraceSlotCount);
    int bottom = TraceSlotCount - shown;
    EXPECT_EQ(w.firstLineShown(), bottom) << "the newest line in view";

    QTest::keyClick(w.lineView(), Qt::Key_PageUp);
    EXPECT_EQ(w.firstLineShown(), bottom - shown);
    // Scrolled away: five new lines push five old ones out of the ring, and
    // the lines in view stay those that were.
    for (int i = 0; i < 5; ++i) t.log.trace(1, Miscellaneous, "more");
    w.refresh();
    EXPECT_EQ(w.firstLineShown(), bottom - shown - 5);

    QTest::keyClick(w.lineView(), Qt::Key_Home);
    EXPECT_EQ(w.firstLineShown(), 0);
    QTest::keyClick(w.lineView(), Qt::Key_End);
    t.log.trace(1, Miscellaneous, "newest");
    w.refresh();
    EXPECT_EQ(w.firstLineShown(), bottom) << "following again";
}

TEST(DesktopTrace, ClearEmptiesAndSaveWritesEveryLine) {
    ScrolledTrace t;
    QTemporaryDir dir;
    QString path = dir.filePath("trace.txt");
    ASSERT_TRUE(t.window.saveTo(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::string expected;
    for (const std::string& line : t.log.lines()) expected += line + "\n";
    EXPECT_EQ(file.readAll().toStdString(), expected);
    EXPECT_NE(expected.find("Miscellaneous line 149\n"), std::string::npos);

    EXPECT_FALSE(t.window.saveTo(QStringLiteral("/nonexistent/trace.txt")));
    ASSERT_EQ(t.host.messages().size(), 1u);
    EXPECT_EQ(t.host.messages()[0], "Can't write the trace to '/nonexistent/trace.txt'");

    t.window.runCommand(traceCommand::Clear);
    EXPECT_TRUE(t.log.lines().empty());
    EXPECT_EQ(t.window.lineCount(), 0);
    t.log.trace(1, Miscellaneous, "after");
    t.window.refresh();
    EXPECT_EQ(t.window.lineCount(), 1);
}

// The memory window over the counting program: it follows the PC of the
// paused processor, a word edited there is what the next fetch runs, and
// nothing is editable while the processor runs.
TEST(DesktopMemory, FollowsTheProgramCounterAndEditsCodeWhilePaused) {
    GuiMachine gui;
    Machine& m = gui.machine();
    m.romRows = {{{armImagePath("gui_count"), 32768, true}, {}, {}}};
    m.startAddress = 32768;
    gui.window->resetAndContinue();
    // Paused once it has run a pass: the reset taken, the PC in the program.
    ASSERT_TRUE(waitFor([&] {
        return m.processor(1).runState.load() == RunState::Running && m.processor(1).instructionsRun.load() > 0;
    }));
    m.pauseProcessor(1);
    MemoryWindow w(gui.input());
    w.follow(1, 15);
    EXPECT_EQ(w.address(), 32768u);
    EXPECT_EQ(w.table()->item(0, 1)->text(), "E2800001");  // add r0, r0, #1
    EXPECT_EQ(w.table()->verticalHeaderItem(0)->text(), "00008000");
    ASSERT_TRUE(w.editable());
    ASSERT_TRUE(w.table()->item(0, 1)->flags() & Qt::ItemIsEditable);

    w.table()->item(0, 1)->setText(QStringLiteral("E2800002"));  // add r0, r0, #2
    EXPECT_EQ(m.words()[32772 / 4], 0xE2800002u);
    // Round the loop once: the changed add is what runs.
    while (m.processor(1).pc() - 8 != 32772) m.stepProcessor(1);
    uint32_t before = m.processor(1).reg(0);
    m.stepProcessor(1);
    EXPECT_EQ(m.processor(1).reg(0), before + 2);

    w.table()->item(0, 2)->setText(QStringLiteral("not hex"));  // refused, memory unchanged
    EXPECT_EQ(w.table()->item(0, 2)->text(), "EAFFFFFD");

    m.continueProcessor(1);
    w.refresh();
    EXPECT_FALSE(w.editable());
    EXPECT_FALSE(w.table()->item(0, 1)->flags() & Qt::ItemIsEditable);

    w.addressEdit()->setText(QStringLiteral("0xFFFFFFF0"));  // past the end: the last lines
    QTest::keyClick(w.addressEdit(), Qt::Key_Return);
    EXPECT_EQ(w.address(), m.memorySize() - MemoryWindowLines * DumpLineBytes);
    w.follow(1, -1);
    w.addressEdit()->setText(QStringLiteral("2000000"));  // decimal works too
    QTest::keyClick(w.addressEdit(), Qt::Key_Return);
    EXPECT_EQ(w.address(), 2000000u);
}

// The refresh timer rebuilds the window five times a second: a word being
// edited and an address being typed survive it, and the other words still
// follow memory.
TEST(DesktopMemory, AnEditInProgressSurvivesTheRefresh) {
    GuiMachine gui;
    Machine& m = gui.machine();
    gui.window->show();
    gui.window->runCommand(40050);  // Memory Window
    MemoryWindow* w = gui.window->memoryWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->editable());
    w->table()->editItem(w->table()->item(0, 0));
    QPointer<QLineEdit> editor = w->table()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "1234");
    m.words()[1] = 0xCAFEF00D;
    QTest::qWait(3 * DefaultRefreshMs);
    w->refresh();
    EXPECT_EQ(w->table()->item(0, 1)->text(), "CAFEF00D");
    ASSERT_TRUE(editor) << "the refresh closed the editor";
    QTest::keyClicks(editor, "5678");
    EXPECT_EQ(editor->text(), "12345678");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return m.words()[0] == 0x12345678u; })) << std::hex << m.words()[0];
    EXPECT_EQ(w->table()->item(0, 0)->text(), "12345678");

    w->addressEdit()->selectAll();
    QTest::keyClicks(w->addressEdit(), "0x80");
    w->refresh();
    QTest::keyClicks(w->addressEdit(), "00");
    QTest::keyClick(w->addressEdit(), Qt::Key_Return);
    EXPECT_EQ(w->address(), 0x8000u);
    EXPECT_EQ(w->addressEdit()->text(), "0x00008000");
}

// Answers the next modal: the load address dialog with `text`, or cancels
// it when `text` is null.
void answerLoadAddress(const char* text) {
    onNextModal([text](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(dialog, nullptr) << "no load address asked";
        if (!text) return dialog->reject();
        dialog->setTextValue(QString::fromUtf8(text));
        dialog->accept();
    });
}

// File, Open Program...: an ELF file goes where it says and starts at its
// entry point; a raw file is loaded and started at the address asked for.
// Either becomes ROM row 2 and the machine is reset; an address refused or
// a cancel changes nothing.
TEST(DesktopPrograms, OpeningAProgramMakesItTheProgramRowAndResets) {
    GuiMachine gui;
    Machine& m = gui.machine();
    MainWindow& w = *gui.window;
    std::string bin = armImagePath("gdb_watch_loop");
    std::string elf = bin.substr(0, bin.size() - 4) + ".elf";
    ASSERT_TRUE(w.openProgram(QString::fromStdString(elf)));
    EXPECT_EQ(m.romRows[1].path, elf);
    EXPECT_TRUE(m.romRows[1].enabled);
    EXPECT_EQ(m.startAddress, 0x8000);
    EXPECT_TRUE(m.romRows[0].enabled) << "the OS ROM stays";
    EXPECT_EQ(m.words()[0], 0xEA000000u | (0x8000 / 4 - 2)) << "reset branches to the entry point";
    EXPECT_EQ(m.processor(1).resetRequest.load(), 1);

    std::string raw = armImagePath("echo_keys");
    struct Refusal {
        const char* answer;  // null: cancelled
        bool said;
    } refusals[] = {{nullptr, false}, {"here", true}, {"0x8002", true}, {"0x7FFFFFF0", true}};
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.answer ? r.answer : "cancelled");
        gui.host.clear();
        answerLoadAddress(r.answer);
        EXPECT_FALSE(w.openProgram(QString::fromStdString(raw)));
        EXPECT_EQ(gui.host.messages().size(), r.said ? 1u : 0u);
        EXPECT_EQ(m.romRows[1].path, elf) << "nothing changes";
        EXPECT_EQ(m.startAddress, 0x8000);
    }

    gui.host.clear();
    answerLoadAddress("0x10000");
    ASSERT_TRUE(w.openProgram(QString::fromStdString(raw)));
    EXPECT_EQ(m.romRows[1].path, raw);
    EXPECT_EQ(m.romRows[1].address, 0x10000);
    EXPECT_EQ(m.startAddress, 0x10000);
    EXPECT_TRUE(gui.host.messages().empty());
    std::ifstream file(raw, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(image.size(), 4u);
    EXPECT_EQ(std::memcmp(m.bytes() + 0x10000, image.data(), image.size()), 0) << "loaded where asked";

    // A program that cannot be loaded is reported as Reset reports it.
    answerLoadAddress("0x10000");
    EXPECT_TRUE(w.openProgram(QStringLiteral("/nonexistent/prog.bin")));
    ASSERT_EQ(gui.host.messages().size(), 1u);
    EXPECT_NE(gui.host.messages()[0].find("row 2, '/nonexistent/prog.bin' at 65536: the file is missing."),
              std::string::npos)
        << gui.host.messages()[0];
}

// Dropping a file on the window: a machine image is loaded, anything else
// opened as a program.
TEST(DesktopPrograms, DroppingAFileOpensIt) {
    GuiMachine gui;
    Machine& m = gui.machine();
    MainWindow& w = *gui.window;
    w.show();
    QTemporaryDir dir;
    QString saved = dir.filePath("saved.acn");
    m.words()[100] = 0x5A5A;
    ASSERT_TRUE(w.saveImageTo(saved));
    m.words()[100] = 0;

    auto drop = [&](const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &dropped);
    };
    drop(saved);
    EXPECT_TRUE(waitFor([&] { return m.words()[100] == 0x5A5Au; })) << "the image is loaded";

    std::string raw = armImagePath("echo_keys");
    drop(QString::fromStdString(raw));
    answerLoadAddress("0x8000");  // the file is opened once the drop is over
    EXPECT_TRUE(waitFor([&] { return m.romRows[1].path == raw; }));
    EXPECT_EQ(m.startAddress, 0x8000);
}

// Edit, Paste types the text as key presses no faster than the program
// reads them: a paste longer than the key buffer arrives whole, in order,
// and its line end is Return.
TEST(DesktopPrograms, PasteTypesTheTextAsTheProgramReadsIt) {
    GuiMachine gui;
    Machine& m = gui.machine();
    MainWindow& w = *gui.window;
    m.romRows = {{{armImagePath("echo_keys"), 32768, true}, {}, {}}};
    m.startAddress = 32768;
    std::string text;
    for (int i = 0; i < 600; ++i) text += char('a' + i % 26);
    w.pasteText(QString::fromStdString(text + "\nnot typed"));
    EXPECT_GT(w.pasteLeft(), 0u) << "the rest waits for the program";
    w.resetAndContinue();
    EXPECT_TRUE(waitFor([&] { return m.processor(1).runState.load() == RunState::Halted; }))
        << "Return ends the echo; typed so far: " << gui.host.transcript().size();
    EXPECT_EQ(gui.host.transcript(), text);
}

// File, Recent Files: programs opened and images loaded or saved, newest
// first and each once, kept for the next window; an entry opens its file
// again, and one whose file is gone is said and taken off.
TEST(DesktopPrograms, RecentFilesReopenWhatWasOpened) {
    QTemporaryDir dir;
    QString image = dir.filePath("machine.acn");
    std::string bin = armImagePath("gdb_watch_loop");
    QString elf = QString::fromStdString(bin.substr(0, bin.size() - 4) + ".elf");
    QString gone = dir.filePath("gone.acn");
    {
        GuiMachine gui;
        MainWindow& w = *gui.window;
        EXPECT_TRUE(w.recentFiles().empty());
        EXPECT_FALSE(w.recentFilesMenu()->isEnabled());
        ASSERT_TRUE(w.saveImageTo(gone));
        ASSERT_TRUE(w.openProgram(elf));
        gui.machine().words()[200] = 0xABCD;
        ASSERT_TRUE(w.saveImageTo(image));
        ASSERT_TRUE(w.openProgram(elf));  // again: moved to the front, not listed twice
        EXPECT_EQ(w.recentFiles(), (QStringList{elf, image, gone}));
        ASSERT_EQ(w.recentFilesMenu()->actions().size(), 3);
        EXPECT_EQ(w.recentFilesMenu()->actions()[0]->text(), "&1 gdb_watch_loop.elf");
    }
    ASSERT_TRUE(QFile::remove(gone));
    CapturingHost host;
    std::unique_ptr<MainWindow> next = nextWindow(host);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->recentFiles(), (QStringList{elf, image, gone}));
    QList<QAction*> items = next->recentFilesMenu()->actions();
    ASSERT_EQ(items.size(), 3);
    items[1]->trigger();  // the image
    EXPECT_EQ(next->machine().words()[200], 0xABCDu);
    EXPECT_EQ(next->recentFiles(), (QStringList{image, elf, gone}));
    next->recentFilesMenu()->actions()[2]->trigger();  // the file that is gone
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_NE(host.messages()[0].find("gone.acn' is no longer there"), std::string::npos) << host.messages()[0];
    EXPECT_EQ(next->recentFiles(), (QStringList{image, elf})) << "the image loaded is newest; the gone one is off";
    next->close();
}

}  // namespace
}  // namespace nimbrel::test
