/*
 * Ties the machine to its Qt windows, menus and settings. User actions arrive through the handlers
 * that handlerFor() gives the menu, and keys, resets and run control pass through one
 * MachineInput, which serves a threaded machine and a recording schedule alike. Two timers pull
 * state the other way: one repaints the picture and tool windows, the other rewrites the status
 * bar. When the machine has to change (an image of other sizes, recording started or stopped, a
 * recording opened), the new one is built first and then swapped in by replaceMachine(). A
 * schedule has to go before its machine does.
 */
#include "desktop/MainWindow.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/About.h"
#include "desktop/CodeWindow.h"
#include "desktop/Debug.h"
#include "desktop/MemoryWindow.h"
#include "desktop/MenuTable.h"
#include "desktop/ScreenView.h"
#include "desktop/SystemInfo.h"
#include "desktop/TraceWindow.h"
#include "desktop/toolkit/AppIcon.h"
#include "desktop/toolkit/FileDialog.h"
#include "desktop/toolkit/MessageBox.h"
#include "desktop/toolkit/RepeatingTimer.h"
#include "frontend/MachineOptions.h"
#include "frontend/MachineSizes.h"
#include "frontend/MachineStatus.h"
#include "gdb/GdbServer.h"
#include "machine/ScreenImage.h"
#include "platform/HostServices.h"
#include "platform/TraceLog.h"

namespace nimbrel {

namespace {

constexpr int StartupWidth = 640, StartupHeight = 512;

// The file dialog and the name in the failure message of each screenshot
// format, by ScreenFileFormat.
struct ScreenFileKind {
    FileDialogSettings dialog;
    const char* what;
};
// Looked up by the enum's number, so the rows must stand in the order of ScreenFileFormat, and a
// format added there needs a row here.
constexpr ScreenFileKind screenFileKinds[] = {
    {{FileDialogKind::SaveAs, "bmp", "*.bmp", " Bitmap files (*.bmp) | *.bmp|"}, "bitmap file"},
    {{FileDialogKind::SaveAs, "png", "*.png", " PNG images (*.png) | *.png|"}, "PNG image"},
};
const ScreenFileKind& screenFileKind(ScreenFileFormat format) { return screenFileKinds[int(format)]; }
constexpr const char* ImageFilter = " Acorn Images (*.acn) | *.acn|";
constexpr const char* RecordingFilter = " Recordings (*.rec) | *.rec|";
constexpr FileDialogSettings programFileDialog{FileDialogKind::Open, "", "*",
                                               " Programs (*.elf *.bin *.arm) | *.elf;*.bin;*.arm| All files (*) | *|"};
constexpr size_t ProgramRow = 1;     // row 2: row 1 holds the OS ROM
constexpr int PasteBacklog = 16;     // codes a paste keeps waiting in the key buffer
constexpr int PasteIntervalMs = 20;  // how often the paste tops them up

// The view's and the machine's settings, kept per user.
QSettings userSettings() { return QSettings(QStringLiteral("Nimbrel"), QStringLiteral("Nimbrel")); }
// Saved settings are found by these names alone: a renamed key leaves the old value unread and
// falls back to the default.
const QString ScaleKey = QStringLiteral("view/scale");
const QString AspectKey = QStringLiteral("view/correctAspect");
const QString CoreKey = QStringLiteral("machine/core");
const QString PaceKey = QStringLiteral("machine/pace");
const QString GeometryKey = QStringLiteral("view/geometry");
const QString RecentKey = QStringLiteral("files/recent");
constexpr int RecentCount = 8;

// The number comes from the settings store, so one out of range becomes One: 3 is cast as it is, 7
// is not. The bounds must go on covering ViewScale.
ViewScale scaleFrom(int value) { return value >= 0 && value <= 4 ? ViewScale(value) : ViewScale::One; }

}  // namespace

// Builds the log first, then the trace window and the machine that are given it; the main window
// takes over all three. Null with `error` set when the machine can't be built. A core from the
// command line wins over the stored one and is not stored.
std::unique_ptr<MainWindow> MainWindow::create(const MachineConfig& config, HostServices& host, std::string& error,
                                               std::optional<CoreKind> core) {
    auto log = std::make_unique<TraceLog>();
    auto traceWindow = std::make_unique<TraceWindow>(*log, host);
    MachineConfig chosen = config;
    chosen.core = core.value_or(coreSetting());
    std::unique_ptr<Machine> machine = Machine::build(chosen, host, *log, Threading::HostThreads, error);
    if (!machine) return nullptr;
    machine->setPace(paceSetting());
    std::unique_ptr<MainWindow> window(
        new MainWindow(host, std::move(log), std::move(traceWindow), std::move(machine)));
    window->commandLineCore = core;
    return window;
}

// A name that is missing or not known gives the default core.
CoreKind MainWindow::coreSetting() {
    CoreKind kind;
    QString name = userSettings().value(CoreKey).toString();
    return parseCoreName(name.toStdString().c_str(), kind) ? kind : defaultCore();
}

void MainWindow::setCoreSetting(CoreKind core) {
    userSettings().setValue(CoreKey, QString::fromUtf8(coreName(core)));
    updateChecks();
}

uint32_t MainWindow::paceSetting() {
    uint32_t rate;
    QString name = userSettings().value(PaceKey).toString();
    return parsePaceName(name.toStdString().c_str(), rate) ? rate : FullSpeed;
}

void MainWindow::setPaceSetting(uint32_t rate) {
    userSettings().setValue(PaceKey, QString::fromUtf8(paceName(rate)));
    emulated->setPace(rate);
    if (schedule) schedule->setPace(rate);  // a manual machine runs as fast as it is stepped
    updateChecks();
}

// `input` is made from *emulated, so emulated has to be declared ahead of it in the class,
// whatever the order of this list.
MainWindow::MainWindow(HostServices& hostServices, std::unique_ptr<TraceLog> traceLog,
                       std::unique_ptr<TraceWindow> traceWindow, std::unique_ptr<Machine> machine)
    : host(hostServices), log(std::move(traceLog)), trace(std::move(traceWindow)), emulated(std::move(machine)),
      input(*emulated) {
    setWindowTitle(QStringLiteral("Nimbrel"));
    setWindowIcon(appIcon());
    screen = new ScreenView(input, this);
    // The view is at least as large as the picture: what the window cannot
    // show scrolls.
    scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    // Neither the scroller nor the slider takes the focus, so that using them leaves typing with
    // the screen.
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setWidgetResizable(true);
    scroller->setWidget(screen);
    history = new QSlider(Qt::Horizontal, this);
    // A fixed number of positions, since an instruction count can be past what the slider's int
    // holds; historyCountAt() and recordingStatus() convert between the two.
    history->setRange(0, HistorySliderSteps);
    history->setFocusPolicy(Qt::NoFocus);
    history->setToolTip(QStringLiteral("The recording's history: drag to go back or forward in it"));
    history->hide();
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(scroller, 1);
    column->addWidget(history);
    setCentralWidget(central);
    // The menu bar comes first because the calls after it look actions up in it; the status bar
    // comes before updateRecordingControls(), which shows and hides one of its labels.
    buildMenuBar(menuBar(), optionsMenu(), [this](const OptionsItem& item) { return handlerFor(item); });
    buildStatusBar();
    buildRecentMenu();
    setUpView();
    updateRecordingControls();
    if (!restoreGeometry(userSettings().value(GeometryKey).toByteArray()))
        resize(StartupWidth, clientHeightFor(StartupHeight, StartupWidth));
    screen->setFocus();

    timer = new RepeatingTimer(RefreshTimerId, this);
    connect(timer, &RepeatingTimer::fired, this, [this](int id) {
        if (id != RefreshTimerId) return;
        followPicture();
        screen->update();
        if (memory && memory->isVisible()) memory->refresh();
        if (code && code->isVisible()) code->refresh();
    });
    pasteTimer = new QTimer(this);
    connect(pasteTimer, &QTimer::timeout, this, [this] {
        if (!pasting.feed(input.queuedKeys(), PasteBacklog, [this](uint8_t code) { return input.queueKey(code); }))
            pasteTimer->stop();
    });
    // The thumb dragged: the schedule goes to that count, once the events
    // of the drag are in (the latest value only); let go, a run that went
    // goes on from there.
    connect(history, &QSlider::valueChanged, this, [this](int value) {
        // recordingStatus() moves the thumb too, to show where the machine stands; without this
        // check a status tick could send the schedule to that rounded position.
        if (!movingHistory) onHistoryMoved(value);
    });
    connect(history, &QSlider::sliderPressed, this, [this] {
        // Noted at the press, as the first move of the drag ends the run; polled, so that a run
        // already over is not started again.
        input.poll();
        runAfterDrag = input.runGoing();
    });
    connect(history, &QSlider::sliderReleased, this, [this] {
        if (historyMovePending) return;  // the move due goes on after it
        if (runAfterDrag && schedule) input.startRun();
        runAfterDrag = false;
    });
    setAcceptDrops(true);
    interval = DefaultRefreshMs;
    if (!timer->start(interval)) host.messageBox("Timer could not be allocated, the log view will not auto refresh");
    updateChecks();
}

void MainWindow::buildStatusBar() {
    stateLabel = new QLabel(this);
    speedLabel = new QLabel(this);
    modeLabel = new QLabel(this);
    recordLabel = new QLabel(this);
    recordLabel->hide();
    statusBar()->addWidget(stateLabel, 1);
    statusBar()->addWidget(recordLabel);
    statusBar()->addPermanentWidget(speedLabel);
    statusBar()->addPermanentWidget(modeLabel);
    statusBar()->setSizeGripEnabled(false);
    statusTimer = new QTimer(this);
    connect(statusTimer, &QTimer::timeout, this, &MainWindow::updateStatus);
    statusTimer->start(StatusRefreshMs);
    // updateStatus() reads this clock, so it has to run by then.
    sinceLastCount.start();
    updateStatus();
}

// Check marks on the scale, refresh rate and screen size items; focus back
// on the screen whenever a menu closes, however it closed.
void MainWindow::setUpView() {
    auto* scales = new QActionGroup(this);
    auto* paces = new QActionGroup(this);
    for (const OptionsItem& item : optionsMenu()) {
        QAction* action = actionFor(item.command);
        if (!action) continue;
        if (item.action == MainAction::ViewScale) scales->addAction(action);
        if (item.action == MainAction::Pace) paces->addAction(action);
        bool checkable = item.action == MainAction::ViewScale || item.action == MainAction::RefreshRate ||
                         item.action == MainAction::ScreenSize || item.action == MainAction::CorrectAspect ||
                         item.action == MainAction::FullScreen || item.action == MainAction::TranslateArm ||
                         item.action == MainAction::Pace || item.action == MainAction::Record;
        // Qt flips the mark of a checkable item when it is chosen, whatever then happens;
        // updateChecks() sets it from the real state.
        action->setCheckable(checkable);
    }
    // Shortcuts, shown in the menus; held by the window too, so that they
    // work while the menu bar is hidden (full screen).
    for (const MenuShortcut& shortcut : menuShortcuts())
        if (QAction* action = actionFor(shortcut.command)) {
            action->setShortcut(QKeySequence(QString::fromLatin1(shortcut.keys), QKeySequence::PortableText));
            addAction(action);
        }
    if (QAction* translate = actionFor(command::TranslateArm))
        translate->setStatusTip(QStringLiteral(
            "Run ARM code translated to host code rather than interpreted: from the next time the machine is built "
            "(the next start, or a machine rebuilt for an image); --core overrides it for one run"));
    leaveFullScreen = new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { setFullScreen(false); });
    // Off outside full screen, so that Escape is left to the widget with the focus.
    leaveFullScreen->setEnabled(false);
    // Put off by one turn of the event loop: at aboutToHide the menu is still the active popup,
    // and focusScreen() does nothing while there is one.
    for (QAction* menu : menuBar()->actions())
        connect(menu->menu(), &QMenu::aboutToHide, this,
                [this] { QTimer::singleShot(0, this, [this] { focusScreen(); }); });

    QSettings settings = userSettings();
    // Set on the view directly: setViewScale() would also resize the window and write the settings
    // back.
    screen->setScale(scaleFrom(settings.value(ScaleKey, int(ViewScale::One)).toInt()),
                     settings.value(AspectKey, false).toBool());
}

// A closed window has no schedule left by now; one destroyed without being closed drops it here,
// while the machine still exists.
MainWindow::~MainWindow() {
    timer->stop();
    dropSchedule();
}

// Gives the function a menu item runs, or an empty one for an item that does nothing. The handlers
// for sizes, rates, paces and scales keep a reference to `item`, so the table that optionsMenu()
// returns must outlive the window.
MenuHandler MainWindow::handlerFor(const OptionsItem& item) {
    switch (item.action) {
    case MainAction::None: return {};
    case MainAction::LoadImage: return [this] { chooseImageFile(false); };
    case MainAction::SaveImage: return [this] { chooseImageFile(true); };
    case MainAction::Exit: return [this] { close(); };
    // The hold is looked at again when the item is chosen, because updateStatus() greys it only at
    // its next tick. Reset stays open while GDB runs the machine; Continue needs there to be no
    // hold at all.
    case MainAction::Reset:
        return [this] {
            if (gdbHold() != GdbHold::Held) resetMachine();
        };
    case MainAction::Pause: return [this] { input.pauseAll(); };
    case MainAction::Continue:
        return [this] {
            if (gdbHold() == GdbHold::None) input.continueAll();
        };
    case MainAction::ScreenSize: return [this, &item] { resizeForScreen(item.width, item.height); };
    case MainAction::RefreshRate: return [this, &item] { setRefreshInterval(item.intervalMs); };
    case MainAction::SaveAsBmp: return [this] { saveScreenAsBmp(); };
    case MainAction::SaveAsPng: return [this] { saveScreenAsPng(); };
    case MainAction::RefreshNow: return [this] { screen->update(); };
    case MainAction::ExtendedInstructions: return [this] { openExtendedInstructions(); };
    case MainAction::SystemInfo: return [this] { openSystemInfo(); };
    case MainAction::TraceWindow: return [this] { trace->showRestored(); };
    case MainAction::DebugWindow: return [this] { openDebugWindow(); };
    case MainAction::MemoryWindow: return [this] { openMemoryWindow(); };
    case MainAction::CodeWindow: return [this] { openCodeWindow(); };
    case MainAction::GdbServer: return [this] { startGdbServer(); };
    case MainAction::TranslateArm:
        return [this] {
            setCoreSetting(coreSetting() == CoreKind::Translator ? CoreKind::Interpreter : CoreKind::Translator);
        };
    case MainAction::Pace: return [this, &item] { setPaceSetting(item.pace); };
    case MainAction::About: return [this] { openAbout(); };
    case MainAction::ViewScale: return [this, &item] { setViewScale(ViewScale(item.scale), screen->correctsAspect()); };
    case MainAction::CorrectAspect: return [this] { setViewScale(screen->scale(), !screen->correctsAspect()); };
    case MainAction::FullScreen: return [this] { setFullScreen(!isFullScreen()); };
    case MainAction::OpenProgram: return [this] { chooseProgram(); };
    case MainAction::Paste: return [this] { pasteText(QApplication::clipboard()->text()); };
    case MainAction::Record: return [this] { setRecording(!schedule); };
    case MainAction::StepBack: return [this] { stepBack(); };
    case MainAction::RunBack: return [this] { runBack(); };
    case MainAction::SaveRecording: return [this] { chooseRecordingFile(true); };
    case MainAction::OpenRecording: return [this] { chooseRecordingFile(false); };
    }
    return {};
}

// Searches the items that stand directly in the menu bar's menus by the command number in their
// data. Submenus are not entered, and an item without data reads as 0. Null when nothing matches,
// so callers check.
QAction* MainWindow::actionFor(int command) const {
    for (QAction* menu : menuBar()->actions())
        for (QAction* item : menu->menu()->actions())
            if (!item->isSeparator() && item->data().toInt() == command) return item;
    return nullptr;
}

void MainWindow::runCommand(int id) {
    if (QAction* item = actionFor(id); item && item->isEnabled()) item->trigger();
}

// An interval of 0 means no refresh timer at all, so the timer is stopped only if one was going
// and started only if there is a time.
void MainWindow::setRefreshInterval(int ms) {
    if (ms != interval) {
        if (interval != 0) timer->stop();
        interval = ms;
        if (ms != 0) timer->start(ms);
    }
    // Also when nothing changed: choosing the current rate again clears its mark, and this puts it
    // back.
    updateChecks();
}

// The client height that leaves screenHeight for the picture. The menu bar may wrap, so its height
// depends on the width. With a menu bar of 22, a status bar of 20 and the slider hidden, 512 gives
// 554.
int MainWindow::clientHeightFor(int screenHeight, int width) const {
    // Before the window is first shown the status bar counts as not visible too, so its height is
    // added then; once the window is up, only a status bar on show counts.
    int bar = statusBar()->isVisible() || !isVisible() ? statusBar()->sizeHint().height() : 0;
    int slider = history->isHidden() ? 0 : history->sizeHint().height();
    return screenHeight + menuBar()->heightForWidth(width) + bar + slider;
}

void MainWindow::resizeForScreen(int width, int height) {
    if (isMaximized() || isFullScreen()) showNormal();
    resize(width, clientHeightFor(height, width));
    update();
}

void MainWindow::sizeToPicture() {
    QScreen* shownOn = screen->screen();
    if (isFullScreen() || !shownOn) return;
    // A maximised window that shows the whole picture stays so.
    ViewSize picture = screen->pictureSize();
    if (isMaximized()) {
        if (picture.width <= scroller->width() && picture.height <= scroller->height()) return;
        showNormal();
    }
    QRect room = shownOn->availableGeometry();
    // A window not shown yet has no frame to measure.
    QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
    // A picture of height 0 leaves the height of the bars alone.
    int bars = clientHeightFor(0, width());
    ViewSize available{room.width() - frame.width(), room.height() - frame.height() - bars};
    ViewSize client = clientFor(picture, available, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    QSize outer(client.width, clientHeightFor(client.height, client.width));
    resize(outer);
    // The whole window on the screen: moved back from the right and bottom.
    QPoint at = pos();
    // QRect::right() is the last pixel inside, hence the + 1. On a desktop 0 to 1919 wide, a
    // window 640 wide with a frame of 2 that stands at 1500 moves to 1920 - 640 - 2 = 1278. The
    // outer max comes last, so that a window too large for the desktop keeps its top left corner
    // in view.
    at.setX(std::max(std::min(at.x(), room.right() + 1 - outer.width() - frame.width()), room.left()));
    at.setY(std::max(std::min(at.y(), room.bottom() + 1 - outer.height() - frame.height()), room.top()));
    if (at != pos()) move(at);
}

// Called from both the refresh and the status timer. The window changes only when a new picture no
// longer fits the scroller; a smaller one leaves it as it is, and so does the Fit scale.
void MainWindow::followPicture() {
    if (!screen->followPicture()) return;
    ViewSize picture = screen->pictureSize();
    if (screen->scale() != ViewScale::Fit && (picture.width > scroller->width() || picture.height > scroller->height()))
        sizeToPicture();
}

// The geometry is first stored by closeEvent(), so a user's first window opens maximised.
void MainWindow::showAsRemembered() {
    if (userSettings().contains(GeometryKey))
        show();
    else
        showMaximized();
}

void MainWindow::resetMachine() {
    std::vector<RomFailure> failures = input.reset();
    if (!failures.empty()) host.messageBox(describeRomFailures(failures, *emulated));
}

void MainWindow::resetAndContinue(bool continueAfter) {
    resetMachine();
    if (continueAfter) input.continueAll();
}

void MainWindow::setViewScale(ViewScale scale, bool correctAspect) {
    screen->setScale(scale, correctAspect);
    if (scale != ViewScale::Fit) sizeToPicture();
    QSettings settings = userSettings();
    settings.setValue(ScaleKey, int(scale));
    settings.setValue(AspectKey, correctAspect);
    updateChecks();
}

void MainWindow::setFullScreen(bool on) {
    if (on == isFullScreen()) return;
    menuBar()->setVisible(!on);
    statusBar()->setVisible(!on);
    leaveFullScreen->setEnabled(on);
    if (on)
        showFullScreen();
    else
        showNormal();
    updateChecks();
}

// Sets the marks from the states they stand for, so it can be called after any change, however it
// came about. The screen size marks compare with the scroller's size: a window dragged to exactly
// the size of an item gets its mark too.
void MainWindow::updateChecks() {
    QSize client = scroller->size();
    for (const OptionsItem& item : optionsMenu()) {
        QAction* action = actionFor(item.command);
        if (!action || !action->isCheckable()) continue;
        switch (item.action) {
        case MainAction::ViewScale: action->setChecked(ViewScale(item.scale) == screen->scale()); break;
        case MainAction::RefreshRate: action->setChecked(item.intervalMs == interval); break;
        case MainAction::ScreenSize: action->setChecked(QSize(item.width, item.height) == client); break;
        case MainAction::CorrectAspect: action->setChecked(screen->correctsAspect()); break;
        case MainAction::FullScreen: action->setChecked(isFullScreen()); break;
        case MainAction::TranslateArm: action->setChecked(coreSetting() == CoreKind::Translator); break;
        case MainAction::Pace: action->setChecked(item.pace == emulated->pace()); break;
        case MainAction::Record: action->setChecked(schedule != nullptr); break;
        default: break;
        }
    }
}

QString MainWindow::statusText() const {
    QString recorded = schedule ? QStringLiteral(" | ") + recordLabel->text() : QString();
    return stateLabel->text() + recorded + QStringLiteral(" | ") + speedLabel->text() + QStringLiteral(" | ") +
           modeLabel->text();
}

void MainWindow::updateStatus() {
    // The speed over at least a tenth of a second, so that a quick second
    // look does not read a count that has not moved yet.
    if (speedLabel->text().isEmpty() || sinceLastCount.nsecsElapsed() >= 100'000'000) {
        uint64_t count = instructionsRun(*emulated);
        double seconds = double(sinceLastCount.nsecsElapsed()) / 1e9;
        sinceLastCount.restart();
        // No processor running reads as 0, whatever was counted since the last look; the count is
        // still kept as the base of the next one.
        double speed = anyProcessorRuns(*emulated) ? mips(lastCount, count, seconds) : 0;
        speedLabel->setText(QStringLiteral("%1 MIPS").arg(speed, 0, 'f', 1));
        lastCount = count;
    }
    int n = emulated->processorCount();
    QString processors = n == 1 ? QStringLiteral("1 processor") : QStringLiteral("%1 processors").arg(n);
    GdbHold hold = gdbHold();
    QString owner = hold == GdbHold::Held      ? QStringLiteral(", held by GDB: Continue and Reset are left to it")
                    : hold == GdbHold::Running ? QStringLiteral(", run by GDB: Continue is left to it")
                                               : QString();
    // Processors running on a schedule that stands still wait for Continue.
    std::string summary = schedule && input.standsStill() && anyProcessorRuns(*emulated) ? std::string("standing still")
                                                                                         : runStateSummary(*emulated);
    stateLabel->setText(processors + QStringLiteral(": ") + QString::fromStdString(summary) + owner);
    // The same rules as the handlers use: Held greys both items, Running only Continue.
    if (QAction* action = actionFor(command::Continue)) action->setEnabled(hold == GdbHold::None);
    if (QAction* action = actionFor(command::Reset)) action->setEnabled(hold != GdbHold::Held);
    modeLabel->setText(QString::fromStdString(screenModeText(*emulated)));
    if (schedule) recordLabel->setText(recordingStatus());
    followPicture();  // also when the screen is not refreshed
}

void MainWindow::focusScreen() {
    if (!QApplication::activePopupWidget() && !QApplication::activeModalWidget()) screen->setFocus();
}

bool MainWindow::saveScreenTo(const QString& path, ScreenFileFormat format) {
    // The machine's own frame: the view's scale and aspect do not show in the file.
    IndexedFrame frame = screenFrame(*emulated);
    if (writeScreenFile(format, path.toStdString(), frame.pixels, frame.width, frame.height)) return true;
    host.messageBox(std::string("Can't create the ") + screenFileKind(format).what + " '" + path.toStdString() + "'");
    return false;
}

void MainWindow::saveScreenAsBmp() { saveScreenAs(ScreenFileFormat::Bmp); }
void MainWindow::saveScreenAsPng() { saveScreenAs(ScreenFileFormat::Png); }

// The chosen path is reported, then the file written.
void MainWindow::saveScreenAs(ScreenFileFormat format) {
    std::optional<QString> path = runFileDialog(this, screenFileKind(format).dialog);
    if (!path) return;
    host.debugOutput(path->toStdString());
    host.debugOutput("\n");
    saveScreenTo(*path, format);
}

static_assert(std::is_same_v<ExtendedFlags, ExtendedGroupFlags>, "images carry the dialog's settings as they are");

// A file to save to or open, of the extension and filter given; the chosen
// path is reported.
std::optional<QString> MainWindow::choosePath(bool save, const char* extension, const char* pattern,
                                              const char* filter) {
    FileDialogSettings settings{save ? FileDialogKind::SaveAs : FileDialogKind::Open, extension, pattern, filter};
    std::optional<QString> path = runFileDialog(this, settings);
    if (!path) return std::nullopt;
    host.debugOutput(path->toStdString());
    host.debugOutput("\n");
    return path;
}

void MainWindow::chooseImageFile(bool save) {
    std::optional<QString> path = choosePath(save, "acn", "*.acn", ImageFilter);
    if (!path) return;
    if (save)
        saveImageTo(*path);
    else
        loadImageFrom(*path);
}

bool MainWindow::saveImageTo(const QString& path) {
    std::string error;
    // A manual machine is held still by ending the schedule's run.
    bool ranOn = input.recording() && input.stopRun();
    bool saved = saveImageFile(*emulated, {onFlags, traceFlags}, path.toStdString(), error);
    // Started again before any message box, so that the machine does not wait for the user to
    // answer.
    if (ranOn) input.startRun();
    if (saved) {
        remember(path);
        return true;
    }
    host.messageBox("Can't save the machine image '" + path.toStdString() + "': " + error);
    return false;
}

// The file is read before anything is changed, so one that can't be read leaves the machine and a
// recording as they were. After that a recording is given up first, and it stays given up if the
// user then declines the rebuild.
bool MainWindow::loadImageFrom(const QString& path) {
    MachineImage image;
    std::string error;
    if (!readImageFile(host, path.toStdString(), image, error)) {
        host.messageBox("Can't load the machine image '" + path.toStdString() + "': " + error);
        return false;
    }
    // An image is no event of a recording: the machine leaves the schedule
    // first.
    if (schedule && !setRecording(false)) return false;
    if (!imageFits(*emulated, image) && !rebuildFor(image)) return false;
    applyImage(*emulated, image);
    onFlags = image.extended.on;
    traceFlags = image.extended.trace;
    screen->update();
    remember(path);
    return true;
}

// A new machine of the image's sizes in place of the running one, once the
// user agrees; the old one stops only when the new one is built.
bool MainWindow::rebuildFor(const MachineImage& image) {
    MachineConfig config = configForImage(image, emulated->configuration());
    std::string question = "The image is of a machine with " + describeSizes(config) + "; this one has " +
                           describeSizes(emulated->configuration()) + ". Rebuild the machine to match?";
    if (!askYesNo(QString::fromStdString(question))) return false;
    std::string error;
    // A rebuild is where a changed core setting takes hold; starting and stopping a recording keep
    // the core.
    config.core = coreForNextBuild();
    std::unique_ptr<Machine> rebuilt = buildLike(config, Threading::HostThreads, error);
    if (!rebuilt) {
        host.messageBox(error);
        return false;
    }
    // What is left of a paste was meant for the old machine.
    pasting.clear();
    delete memory;  // it is laid out for the old machine's sizes
    // Null before replaceMachine(), which would refresh the window if there were one.
    memory = nullptr;
    replaceMachine(std::move(rebuilt), nullptr);
    return true;
}

// A machine of the base's configuration, with the host folder the present one uses and the stored
// pace. Null with `error` set when it can't be built; the present machine stays in place.
std::unique_ptr<Machine> MainWindow::buildLike(const MachineConfig& base, Threading threading, std::string& error) {
    MachineConfig config = base;
    config.hostFilesFolder = emulated->hostFilesFolder();
    std::unique_ptr<Machine> machine = Machine::build(config, host, *log, threading, error);
    if (!machine) return nullptr;
    machine->setPace(paceSetting());
    return machine;
}

// Puts `next` in the place of the present machine, on the schedule `on`, or on host threads when
// that is null. Whatever drives or shows the old machine is deleted or pointed at the new one
// before the old one goes, in the last line; a schedule of the old machine must be dropped before
// the call. Processors are not continued here: callers do that afterwards.
void MainWindow::replaceMachine(std::unique_ptr<Machine> next, RecordingSchedule* on) {
    bool codeShown = code && code->isVisible();
    delete code;  // it drives the old machine's debug target
    code = nullptr;
    gdb.reset();  // it drives the old machine
    std::swap(emulated, next);
    // Before the new view and windows are made, as they work through `input`.
    input.attach(*emulated, on);
    // Processor 4 chosen on a machine that now has 2 becomes 2.
    debugProcessorNumber = std::min(debugProcessorNumber, emulated->processorCount());
    ScreenView* old = screen;
    screen = new ScreenView(input, this);
    // Read before setWidget(), which deletes the old view.
    screen->setScale(old->scale(), old->correctsAspect());
    scroller->setWidget(screen);  // the old view goes with the old machine
    screen->setFocus();
    // The next speed must not be taken against the old machine's count.
    lastCount = 0;
    if (memory) memory->refresh();
    if (codeShown) openCodeWindow();
    updateRecordingControls();
    next.reset();  // the old machine, once nothing shows or drives it
}

// Recent Files, under Open Program in the File menu.
void MainWindow::buildRecentMenu() {
    QAction* open = actionFor(command::OpenProgram);
    if (!open) return;
    for (QAction* menu : menuBar()->actions()) {
        QList<QAction*> items = menu->menu()->actions();
        qsizetype at = items.indexOf(open);
        if (at < 0) continue;
        recentMenu = new QMenu(QStringLiteral("Recent &Files"), this);
        menu->menu()->insertMenu(at + 1 < items.size() ? items[at + 1] : nullptr, recentMenu);
        connect(recentMenu, &QMenu::aboutToHide, this,
                [this] { QTimer::singleShot(0, this, [this] { focusScreen(); }); });
        fillRecentMenu();
        return;
    }
}

QStringList MainWindow::recentFiles() const { return userSettings().value(RecentKey).toStringList(); }

void MainWindow::fillRecentMenu() {
    if (!recentMenu) return;
    // Later: the list changes while one of its own items is being chosen.
    for (QAction* item : recentMenu->actions()) {
        recentMenu->removeAction(item);
        item->deleteLater();
    }
    QStringList files = recentFiles();
    for (qsizetype i = 0; i < files.size(); ++i) {
        QString path = files[i];
        // The digit after & is the item's key, 1 to 8. The file name goes in last, so that a %1
        // within it stays as it is.
        QAction* item = recentMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName()));
        item->setStatusTip(path);
        item->setToolTip(path);
        connect(item, &QAction::triggered, this, [this, path] { openRecent(path); });
    }
    recentMenu->setEnabled(!files.empty());
}

// Absolute paths make one file one entry, and taking it out before putting it first moves a repeat
// up: B opened again in A, B, C gives B, A, C. A ninth entry pushes the last one off.
void MainWindow::remember(const QString& path) {
    QStringList files = recentFiles();
    QString full = QFileInfo(path).absoluteFilePath();
    files.removeAll(full);
    files.prepend(full);
    while (files.size() > RecentCount) files.removeLast();
    userSettings().setValue(RecentKey, files);
    fillRecentMenu();
}

// `path` belongs to the handler of the chosen item, while openFile() and the code below may refill
// the menu. It stays valid because fillRecentMenu() deletes the items later, not at once.
void MainWindow::openRecent(const QString& path) {
    if (QFileInfo(path).isFile()) {
        openFile(path);
        return;
    }
    QStringList files = recentFiles();
    files.removeAll(path);
    userSettings().setValue(RecentKey, files);
    fillRecentMenu();
    host.messageBox("'" + path.toStdString() + "' is no longer there: it is taken off the recent files");
}

void MainWindow::chooseProgram() {
    std::optional<QString> path = runFileDialog(this, programFileDialog);
    if (!path) return;
    host.debugOutput(path->toStdString());
    host.debugOutput("\n");
    openProgram(*path);
}

// Nothing comes back both for Cancel and for text that is no address; only the second is told to
// the user, so callers need no message of their own.
std::optional<int32_t> MainWindow::askLoadAddress(const QString& path) {
    bool ok = false;
    QString text = QInputDialog::getText(
        this, QStringLiteral("Open Program"),
        QStringLiteral("Load '%1' at the address (decimal or 0x-hex):").arg(QFileInfo(path).fileName()),
        QLineEdit::Normal, QStringLiteral("0x8000"), &ok);
    if (!ok) return std::nullopt;
    int32_t address;
    if (parseAddress(text.trimmed().toStdString(), address)) return address;
    host.messageBox("'" + text.toStdString() + "' is not an address: the program is not opened");
    return std::nullopt;
}

// The checks come before the machine's ROM row and start address are set, so a refusal leaves both
// alone. The machine is reset afterwards but not continued: running the program is left to the
// caller or the user.
bool MainWindow::openProgram(const QString& path) {
    RomRow row{path.toStdString(), 0, true};
    if (row.path.size() > RomPathCapacity) {
        host.messageBox("Can't open the program '" + row.path + "': its path is longer than " +
                        std::to_string(RomPathCapacity) + " characters");
        return false;
    }
    int32_t start;
    // A file that gives its own entry point leaves the row's address at 0. For another, the
    // address asked for goes into the row and is the start too: 0x8000 gives 32768 for both.
    if (std::optional<uint32_t> entry = emulated->entryPoint(row)) {
        start = int32_t(*entry);
    } else {
        std::optional<int32_t> address = askLoadAddress(path);
        if (!address) return false;
        row.address = start = *address;
    }
    if (const char* problem = startAddressProblem(start, emulated->memorySize())) {
        host.messageBox("Can't open the program '" + row.path + "': its start " + std::to_string(start) +
                        " is refused: " + problem);
        return false;
    }
    emulated->romRows[ProgramRow] = row;
    emulated->startAddress = start;
    resetMachine();
    if (QFileInfo(path).isFile()) remember(path);
    return true;
}

// The suffix alone decides, in either case of letters: game.v2.ACN is an image, and a file of
// another suffix or none is taken for a program.
bool MainWindow::openFile(const QString& path) {
    if (QFileInfo(path).suffix().compare(QStringLiteral("acn"), Qt::CaseInsensitive) == 0) return loadImageFrom(path);
    return openProgram(path);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls[0].isLocalFile()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls[0].isLocalFile()) return;
    event->acceptProposedAction();
    // Opened once the drop is over: the file's dialogs and messages are
    // modal, and the dragging program waits for the drop to end.
    QString path = urls[0].toLocalFile();
    QTimer::singleShot(0, this, [this, path] { openFile(path); });
}

// Added behind what is left of an earlier paste. The first codes go in at once and the timer tops
// them up: at most 16 every 20 ms, which is 800 codes a second.
void MainWindow::pasteText(const QString& text) {
    pasting.add(keyCodesForText(text.toStdU32String()));
    if (pasting.feed(input.queuedKeys(), PasteBacklog, [this](uint8_t code) { return input.queueKey(code); }))
        pasteTimer->start(PasteIntervalMs);
}

void MainWindow::openExtendedInstructions() {
    ExtendedInstructionsDialog dialog(onFlags, traceFlags);
    dialog.exec();
    // Taken whatever exec() returned, as done() has read the boxes by then on each way out.
    onFlags = dialog.on();
    traceFlags = dialog.trace();
}

void MainWindow::openSystemInfo() {
    SystemInfoDialog dialog(systemInfoOf(*emulated), host, this);
    dialog.exec();
    applySystemInfo(dialog.values(), *emulated, host);
}

void MainWindow::openDebugWindow() {
    DebugWindow dialog(input, debugProcessorNumber, this);
    dialog.exec();
    // Kept for the next Debug window and for stepBack(), which steps this processor.
    debugProcessorNumber = dialog.selectedProcessor();
    refreshWindows();
}

// Made at first use and then kept, hidden or shown. It is deleted when a machine of other sizes
// takes over.
void MainWindow::openMemoryWindow() {
    if (!memory) memory = new MemoryWindow(input, this);
    memory->refresh();
    memory->showRestored();
}

void MainWindow::openCodeWindow() {
    if (!code) {
        code = new CodeWindow(input, this);
        // Worked out afresh at each call, since the hold changes while the window is open. An
        // empty string means that GDB has no hold.
        code->setOwnerCheck([this] {
            switch (gdbHold()) {
            case GdbHold::Held: return QStringLiteral("Held by GDB: it alone continues, steps or resets the machine");
            case GdbHold::Running:
                return QStringLiteral("Run by GDB: it alone continues or steps; Pause stops it for GDB");
            case GdbHold::None: break;
            }
            return QString();
        });
    }
    code->showRestored();
}

GdbHold MainWindow::gdbHold() const { return gdb ? gdb->hold() : GdbHold::None; }

bool MainWindow::serveGdb(const std::string& address, uint16_t port, std::string& error) {
    // The old server goes first, so that a new one can take the same port. If the new one can't
    // start, none serves.
    gdb.reset();
    gdb = GdbServer::start(*emulated, *log, address, port, error);
    return gdb != nullptr;
}

// Asks for the port (0: any free one) and serves GDB there on the loopback
// address, in place of a server started before.
void MainWindow::startGdbServer() {
    bool ok = false;
    int port = QInputDialog::getInt(this, QStringLiteral("GDB Server"), QStringLiteral("Port on the loopback address"),
                                    DefaultGdbPort, 0, 65535, 1, &ok);
    if (!ok) return;
    std::string error;
    // The condition runs serveGdb() first, so gdb and `error` are set by the time either text is
    // made.
    host.messageBox(serveGdb("", uint16_t(port), error) ? "GDB server listening on " + gdb->where()
                                                        : "Can't start the GDB server: " + error);
}

void MainWindow::openAbout() {
    AboutDialog dialog(this);
    dialog.exec();
}

// Whenever the window becomes active again (a dialog or message box closed,
// the user came back from another window), typing goes to the machine.
void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) focusScreen();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    updateChecks();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    userSettings().setValue(GeometryKey, saveGeometry());
    gdb.reset();  // it drives the processors: it goes first
    // The schedule's run must end before the processors are stopped under it.
    dropSchedule();
    emulated->stopAll();
    event->accept();
}

ScheduleSettings MainWindow::scheduleSettings() const {
    ScheduleSettings settings;
    // Widened before the shift: 256 MB is 268,435,456 bytes, but 65536 MB is 2^36, too much for 32
    // bits.
    settings.historyBytes = uint64_t(historyMB) << 20;
    return settings;
}

void MainWindow::setHistoryMegabytes(uint32_t megabytes) {
    // 0 becomes 1 here. Without a schedule the bound waits for the next recording.
    historyMB = std::clamp(megabytes, MinHistoryMB, MaxHistoryMB);
    if (!schedule) return;
    // The schedule takes a new bound between runs.
    bool wasRunning = input.stopRun();
    schedule->setHistoryBound(scheduleSettings().historyBytes);
    if (wasRunning) input.startRun();
}

bool MainWindow::setRecording(bool on) {
    bool done = on ? startRecording() : stopRecording();
    // Done on failure too: Qt has flipped the mark of a chosen Record item by then.
    updateRecordingControls();
    updateChecks();
    updateStatus();
    return done;
}

// The threaded machine held where it stands, its image put into a manual
// machine of the same configuration; the processors that were running are
// continued on the schedule, where that is recorded.
bool MainWindow::startRecording() {
    if (schedule) return true;
    // Held until the image is taken, so that it shows one moment of the machine. `states`
    // remembers which processors were running, both to let them go again on failure and to
    // continue them on the schedule.
    std::array<RunState, MaxProcessors> states = emulated->holdAll();
    ExtendedSettings extended{onFlags, traceFlags};
    MachineImage image = captureImage(*emulated, extended);
    std::string error;
    std::unique_ptr<Machine> manual = buildLike(emulated->configuration(), Threading::Manual, error);
    std::unique_ptr<RecordingSchedule> recorder;
    if (manual) {
        applyImage(*manual, image);
        manual->adoptSymbols(emulated->symbols());
        recorder = RecordingSchedule::record(*manual, extended, scheduleSettings(), error);
    }
    // One way out for both failures, the machine's and the recorder's; the old machine, still in
    // place, is let go from where it was held.
    if (!recorder) {
        emulated->releaseAll(states);
        host.messageBox("Can't record the machine: " + error);
        return false;
    }
    schedule = std::move(recorder);  // it puts itself in the machine's debug target
    schedule->setPace(paceSetting());
    replaceMachine(std::move(manual), schedule.get());
    for (int n = 1; n <= emulated->processorCount(); ++n)
        if (states[size_t(n - 1)] == RunState::Running) schedule->continueProcessor(n);
    input.startRun();
    return true;
}

// The same the other way: the manual machine's image into a threaded one,
// whose processors that were running on the schedule go on. Standing still
// (after going back, say), none goes on.
bool MainWindow::stopRecording() {
    if (!schedule) return true;
    // Tells processors that really run from those merely marked Running on a schedule that stands
    // still.
    bool wasRunning = input.stopRun();
    MachineImage image = captureImage(*emulated, {onFlags, traceFlags});
    std::string error;
    // The machine keeps its core both ways.
    std::unique_ptr<Machine> threaded = buildLike(emulated->configuration(), Threading::HostThreads, error);
    if (!threaded) {
        host.messageBox("Can't leave the recording: " + error);
        // Nothing was given up yet, so the recording simply goes on.
        if (wasRunning) input.startRun();
        return false;
    }
    applyImage(*threaded, image);
    threaded->adoptSymbols(emulated->symbols());
    // Before replaceMachine(), which destroys the manual machine that the schedule is tied to.
    dropSchedule();
    replaceMachine(std::move(threaded), nullptr);
    for (int n = 1; wasRunning && n <= emulated->processorCount(); ++n)
        if (image.processors[size_t(n - 1)].runState == RunState::Running) emulated->continueProcessor(n);
    return true;
}

// Does nothing without a schedule, so it may be called twice. The run ends first, then the
// schedule goes, and last `input` is told, as it still holds a pointer to it.
void MainWindow::dropSchedule() {
    if (!schedule) return;
    input.stopRun();
    schedule.reset();  // it takes itself out of the machine's debug target
    input.attach(*emulated, nullptr);
}

bool MainWindow::saveRecordingTo(const QString& path) {
    if (!schedule) return false;
    std::string error;
    // The recording is read between runs.
    bool wasRunning = input.stopRun();
    bool saved = schedule->save(path.toStdString(), error);
    if (wasRunning) input.startRun();
    if (saved) return true;
    host.messageBox("Can't save the recording '" + path.toStdString() + "': " + error);
    return false;
}

// Reading, building and preparing the replay come before anything of the present machine is given
// up, so a failure leaves it as it was, a recording included.
bool MainWindow::openRecording(const QString& path) {
    Recording recording;
    MachineImage start;
    std::string error;
    if (!readRecordingFile(host, path.toStdString(), recording, start, error)) {
        host.messageBox("Can't open the recording '" + path.toStdString() + "': " + error);
        return false;
    }
    MachineConfig config = configForImage(start, emulated->configuration());
    std::unique_ptr<Machine> manual = buildLike(config, Threading::Manual, error);
    std::unique_ptr<RecordingSchedule> replayer;
    if (manual) replayer = RecordingSchedule::replay(*manual, std::move(recording), start, scheduleSettings(), error);
    if (!replayer) {
        host.messageBox("Can't replay the recording '" + path.toStdString() + "': " + error);
        return false;
    }
    // `emulated` is still the old machine here, the one this schedule belongs to.
    dropSchedule();
    if (memory &&
        (manual->processorCount() != emulated->processorCount() || manual->memorySize() != emulated->memorySize())) {
        delete memory;  // laid out for the old machine's sizes
        memory = nullptr;
    }
    pasting.clear();
    schedule = std::move(replayer);
    schedule->setPace(paceSetting());
    onFlags = start.extended.on;
    traceFlags = start.extended.trace;
    replaceMachine(std::move(manual), schedule.get());
    input.startRun();
    updateChecks();
    updateStatus();
    return true;
}

void MainWindow::chooseRecordingFile(bool save) {
    std::optional<QString> path = choosePath(save, "rec", "*.rec", RecordingFilter);
    if (!path) return;
    if (save)
        saveRecordingTo(*path);
    else
        openRecording(*path);
}

void MainWindow::stepBack() {
    if (!schedule) return;
    input.stepBack(debugProcessorNumber);
    refreshWindows();
}

void MainWindow::runBack() {
    if (!schedule) return;
    input.continueBack();
    refreshWindows();
}

// The instruction count at a slider position: 0 gives the span's first, HistorySliderSteps exactly
// its last. With 1000 steps, a span of 500 to 3000 and position 300: 2500 / 1000 * 300 = 600, plus
// 500 * 300 / 1000 = 150, gives 1250.
uint64_t MainWindow::historyCountAt(int value) const {
    if (!schedule) return 0;
    HistorySpan span = schedule->history();
    uint64_t length = span.last - span.first;
    // In two steps, so that a long history does not overflow.
    uint64_t steps = uint64_t(std::clamp(value, 0, HistorySliderSteps));
    return span.first + length / HistorySliderSteps * steps + length % HistorySliderSteps * steps / HistorySliderSteps;
}

void MainWindow::onHistoryMoved(int) {
    // While a move is due, later changes need none of their own: the move reads the slider's value
    // when it runs, not the one it was asked with.
    if (!schedule || historyMovePending) return;
    historyMovePending = true;
    QTimer::singleShot(0, this, [this] {
        historyMovePending = false;
        if (!schedule) return;
        input.stopRun();  // the span the thumb stands in no longer grows
        input.goTo(historyCountAt(history->value()));
        refreshWindows();
        // Let go while the move was due: the sliderReleased handler left the run to be started
        // here. A thumb still held keeps the machine still.
        if (runAfterDrag && !history->isSliderDown()) {
            input.startRun();
            runAfterDrag = false;
        }
    });
}

void MainWindow::updateRecordingControls() {
    bool on = schedule != nullptr;
    for (int command : {command::StepBack, command::RunBack, command::SaveRecording})
        if (QAction* action = actionFor(command)) action->setEnabled(on);
    // The GDB server would start and end the schedule's runs as the window
    // does: not offered while recording.
    if (QAction* action = actionFor(command::GdbServer)) action->setEnabled(!on);
    recordLabel->setVisible(on);
    // isHidden() tells what was asked for; isVisible() would also be false while the window itself
    // is not shown.
    if (on != !history->isHidden()) history->setVisible(on);
    if (!on) runAfterDrag = false;
}

// The history and where the machine stands in it, in the slider and the
// status line; a failure of the schedule is told once.
QString MainWindow::recordingStatus() {
    // Takes in the end of a run first, so that lastEnd() below is up to date. Needs a schedule.
    input.poll();
    HistorySpan span = schedule->history();
    uint64_t at = schedule->now().instructions;
    // A thumb in the user's hand, or with a move due, is not pulled away.
    if (!history->isSliderDown() && !historyMovePending) {
        uint64_t length = span.last - span.first;
        // The reverse of historyCountAt(), rounded down: with 1000 steps, 4000 in a span of 1000
        // to 5000 stands at 750. An empty history puts the thumb at the right end.
        int value =
            length == 0
                ? HistorySliderSteps
                : int(double(std::clamp(at, span.first, span.last) - span.first) / double(length) * HistorySliderSteps);
        // setValue() calls the valueChanged handler at once, and the flag keeps that from taking
        // this for a drag.
        movingHistory = true;
        history->setValue(value);
        movingHistory = false;
    }
    const std::optional<ScheduleResult>& end = input.lastEnd();
    if (end && end->why == ScheduleStop::RecordingEnd) return QString::fromStdString(replayEndedText(at));
    bool failed = end && (end->why == ScheduleStop::Failed || end->why == ScheduleStop::CheckFailed);
    if (failed && !failureShown) {
        failureShown = true;  // first: the box lets the status timer in again
        host.messageBox(std::string(scheduleStopName(end->why)) + ": " + end->message);
    }
    // So that a new failure after a good run is told again.
    if (!failed) failureShown = false;
    // Asked between runs only: a run holds what it is asked of.
    if (!input.runGoing()) replaying = schedule->replaysFuture();
    return QString::fromStdString(recordingStatusText(replaying, span.last - span.first, schedule->historyBytes()));
}

// Shows a moved machine at once, since the refresh timer may be slow or off.
void MainWindow::refreshWindows() {
    screen->update();
    if (memory && memory->isVisible()) memory->refresh();
    if (code && code->isVisible()) code->refresh();
    updateStatus();
}

}  // namespace nimbrel
