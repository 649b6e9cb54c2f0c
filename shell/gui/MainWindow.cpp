/*
 * Builds the main window around a machine and turns menu choices into calls on it. create() makes
 * the log first, because the trace window and the machine are both given it, and the constructor
 * then takes over all three. handlerFor() supplies the action behind a menu item, and runCommand()
 * triggers those same items by number. A repeating timer repaints the screen view at the current
 * interval. On closing, the GDB server goes before the processors are stopped, while the machine
 * object itself lives until the window is destroyed.
 */
#include "shell/gui/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>

#include "platform/HostServices.h"
#include "platform/TraceLog.h"
#include "platform/qt/AppIcon.h"
#include "platform/qt/FileDialog.h"
#include "platform/qt/RepeatingTimer.h"
#include "shell/GdbServer.h"
#include "shell/ScreenImage.h"
#include "shell/gui/About.h"
#include "shell/gui/Debug.h"
#include "shell/gui/MenuTable.h"
#include "shell/gui/ScreenView.h"
#include "shell/gui/SystemInfo.h"
#include "shell/gui/TraceWindow.h"

namespace nimbrel {

namespace {

constexpr int StartupWidth = 640, StartupHeight = 512;

constexpr FileDialogSettings bmpFileDialog{FileDialogKind::SaveAs, "bmp", "*.bmp", " Bitmap files (*.bmp) | *.bmp|"};
constexpr const char* ImageFilter = " Acorn Images (*.acn) | *.acn|";

}  // namespace

std::unique_ptr<MainWindow> MainWindow::create(const MachineConfig& config, HostServices& host, std::string& error) {
    // The log stays at the same heap address when its pointer moves into the window, so the trace
    // window and the machine can go on using it. If the build fails, the locals go in reverse
    // order, the trace window before its log.
    auto log = std::make_unique<TraceLog>();
    auto traceWindow = std::make_unique<TraceWindow>(*log, host);
    std::unique_ptr<Machine> machine = Machine::build(config, host, *log, Threading::HostThreads, error);
    if (!machine) return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<MainWindow>(
        new MainWindow(host, std::move(log), std::move(traceWindow), std::move(machine)));
}

MainWindow::MainWindow(HostServices& hostServices, std::unique_ptr<TraceLog> traceLog,
                       std::unique_ptr<TraceWindow> traceWindow, std::unique_ptr<Machine> machine)
    : host(hostServices), log(std::move(traceLog)), trace(std::move(traceWindow)), emulated(std::move(machine)) {
    setWindowTitle(QStringLiteral("Nimbrel"));
    setWindowIcon(appIcon());
    screen = new ScreenView(*emulated, this);
    setCentralWidget(screen);
    buildMenuBar(menuBar(), optionsMenu(), [this](const OptionsItem& item) { return handlerFor(item); });
    // The menu bar takes its height from the window, so it is added on top: a bar 22 pixels high
    // makes the window 640 x 534 and leaves 640 x 512 for the screen. The bar must already be
    // filled, as its height depends on its items.
    resize(StartupWidth, StartupHeight + menuBar()->heightForWidth(StartupWidth));
    screen->setFocus();

    timer = new RepeatingTimer(RefreshTimerId, this);
    connect(timer, &RepeatingTimer::fired, this, [this](int id) {
        if (id == RefreshTimerId) screen->update();
    });
    interval = DefaultRefreshMs;
    if (!timer->start(interval)) host.messageBox("Timer could not be allocated, the log view will not auto refresh");
}

// The screen view is a child widget, which Qt deletes only after this class's members, the machine
// among them, are gone. Stopping the timer first ends the repaints while both still exist.
MainWindow::~MainWindow() { timer->stop(); }

// The size and rate handlers keep a reference to item instead of a copy, so the table it comes
// from must outlive the menu.
MenuHandler MainWindow::handlerFor(const OptionsItem& item) {
    switch (item.action) {
    case MainAction::None: return {};
    case MainAction::LoadImage: return [this] { chooseImageFile(false); };
    case MainAction::SaveImage: return [this] { chooseImageFile(true); };
    case MainAction::Exit: return [this] { close(); };
    case MainAction::Reset: return [this] { emulated->resetMachine(); };
    case MainAction::Pause: return [this] { emulated->pauseAll(); };
    case MainAction::Continue: return [this] { emulated->continueAll(); };
    case MainAction::ScreenSize: return [this, &item] { resizeForScreen(item.width, item.height); };
    case MainAction::RefreshRate: return [this, &item] { setRefreshInterval(item.intervalMs); };
    case MainAction::SaveAsBmp: return [this] { saveScreenAsBmp(); };
    case MainAction::RefreshNow: return [this] { screen->update(); };
    case MainAction::ExtendedInstructions: return [this] { openExtendedInstructions(); };
    case MainAction::SystemInfo: return [this] { openSystemInfo(); };
    case MainAction::TraceWindow: return [this] { trace->showRestored(); };
    case MainAction::DebugWindow: return [this] { openDebugWindow(); };
    case MainAction::GdbServer: return [this] { startGdbServer(); };
    case MainAction::About: return [this] { openAbout(); };
    }
    return {};
}

// Looks through the top-level menus and their direct items, not deeper submenus, and stops at the
// first enabled match. Going through trigger() runs the same handler as a click.
void MainWindow::runCommand(int id) {
    for (QAction* menu : menuBar()->actions())
        for (QAction* item : menu->menu()->actions())
            if (item->data().toInt() == id && item->isEnabled()) {
                item->trigger();
                return;
            }
}

// An interval of 0 means no timer is running, so going from 0 to 200 only starts it, 200 to 0 only
// stops it, and 200 to 1000 does both. Choosing the current interval again leaves the timer's
// phase alone.
void MainWindow::setRefreshInterval(int ms) {
    if (ms == interval) return;
    if (interval != 0) timer->stop();
    interval = ms;
    if (ms != 0) timer->start(ms);
}

void MainWindow::resizeForScreen(int width, int height) {
    // Leave the maximized or full-screen state first, so that the size set next applies to a
    // normal window.
    if (isMaximized() || isFullScreen()) showNormal();
    resize(width, height + menuBar()->heightForWidth(width));
    update();
}

bool MainWindow::saveScreenTo(const QString& path) {
    IndexedFrame frame = screenFrame(*emulated);
    if (writeBmp(path.toStdString(), frame.pixels, frame.width, frame.height)) return true;
    host.messageBox("Can't create the bitmap file '" + path.toStdString() + "'");
    return false;
}

void MainWindow::saveScreenAsBmp() {
    std::optional<QString> path = runFileDialog(this, bmpFileDialog);
    // No path means the dialog gave no choice, and nothing is written.
    if (!path) return;
    host.debugOutput(path->toStdString());
    host.debugOutput("\n");
    saveScreenTo(*path);
}

// Image files are only chosen: the chosen path is reported, nothing is read
// or written.
void MainWindow::chooseImageFile(bool save) {
    FileDialogSettings settings{save ? FileDialogKind::SaveAs : FileDialogKind::Open, "acn", "*.acn", ImageFilter};
    std::optional<QString> path = runFileDialog(this, settings);
    if (!path) return;
    host.debugOutput(path->toStdString());
    host.debugOutput("\n");
}

void MainWindow::openExtendedInstructions() {
    // Starts from the flags kept in the window and stores back what the dialog holds when it
    // closes, so the next opening shows the same choices.
    ExtendedInstructionsDialog dialog(onFlags, traceFlags);
    dialog.exec();
    onFlags = dialog.on();
    traceFlags = dialog.trace();
}

void MainWindow::openSystemInfo() {
    SystemInfoDialog dialog(systemInfoOf(*emulated), host, this);
    dialog.exec();
    // The result of exec() is not looked at: whatever values() returns after closing is applied to
    // the machine.
    applySystemInfo(dialog.values(), *emulated, host);
}

void MainWindow::openDebugWindow() {
    DebugWindow dialog(*emulated, debugProcessorNumber, this);
    dialog.exec();
    // Remembered so that the next debug window opens on the same processor.
    debugProcessorNumber = dialog.selectedProcessor();
}

// Asks for the port (0: any free one) and serves GDB there on the loopback
// address, in place of a server started before.
void MainWindow::startGdbServer() {
    bool ok = false;
    int port = QInputDialog::getInt(this, QStringLiteral("GDB Server"), QStringLiteral("Port on the loopback address"),
                                    DefaultGdbPort, 0, 65535, 1, &ok);
    // Cancelling leaves a server that is already running untouched.
    if (!ok) return;
    // The old server goes before the new one starts, so the same port can be used again. If the
    // start then fails, no server is left.
    gdb.reset();
    std::string error;
    // The input dialog limits port to 0..65535, so the cast loses nothing.
    gdb = GdbServer::start(*emulated, *log, "", uint16_t(port), error);
    host.messageBox(gdb ? "GDB server listening on " + gdb->where() : "Can't start the GDB server: " + error);
}

void MainWindow::openAbout() {
    AboutDialog dialog(this);
    dialog.exec();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    gdb.reset();  // it drives the processors: it goes first
    emulated->stopAll();
    event->accept();
}

}  // namespace nimbrel
