#pragma once
// The main window: owns the trace log and its window, the machine and the
// screen view; its menu "OPTIONS" drives the machine and opens the other
// windows. Closing it stops every processor before the memory goes. With
// Record checked the machine runs on the recording schedule (a manual
// machine of the same configuration, put into the threaded one's image),
// which keeps its history for going back; everything the windows send to
// the machine goes through one MachineInput either way.

#include <QElapsedTimer>
#include <QMainWindow>
#include <memory>
#include <optional>
#include <string>

#include "desktop/DesktopOptions.h"
#include "desktop/ExtendedInstructions.h"
#include "desktop/MachineInput.h"
#include "desktop/toolkit/MenuBar.h"
#include "frontend/ScreenLayout.h"
#include "frontend/TypedText.h"
#include "gdb/GdbServer.h"
#include "machine/Machine.h"
#include "machine/MachineImage.h"
#include "machine/RecordingSchedule.h"
#include "machine/ScreenImage.h"

class QLabel;
class QMenu;
class QScrollArea;
class QShortcut;
class QSlider;
class QTimer;

namespace nimbrel {

class CodeWindow;
class GdbServer;
class HostServices;
class MemoryWindow;
class RepeatingTimer;
class ScreenView;
class TraceLog;
class TraceWindow;
struct OptionsItem;

constexpr int RefreshTimerId = 1126;
constexpr int DefaultRefreshMs = 200;
constexpr int StatusRefreshMs = 500;
constexpr int DefaultGdbPort = 1234;
constexpr int HistorySliderSteps = 1000;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Builds the trace window, then the machine (every processor Paused),
    // then the window itself. The machine, and any the window rebuilds,
    // runs on `core` (the command line's --core) when given, else on the
    // core the Control menu's setting names (config.core is not used). On
    // failure returns nullptr with the message to show in `error`.
    static std::unique_ptr<MainWindow> create(const MachineConfig& config, HostServices& host, std::string& error,
                                              std::optional<CoreKind> core = std::nullopt);
    ~MainWindow() override;

    Machine& machine() { return *emulated; }
    // Where the windows send outside input: the machine, or its recording
    // schedule while Record is checked.
    MachineInput& machineInput() { return input; }
    RecordingSchedule* recordingSchedule() const { return schedule.get(); }
    TraceLog& traceLog() { return *log; }
    TraceWindow& traceWindow() { return *trace; }
    // The memory window, once opened; nullptr before.
    MemoryWindow* memoryWindow() const { return memory; }
    // The Code window, once opened; nullptr before.
    CodeWindow* codeWindow() const { return code; }
    // The GDB server the menu started, if any.
    GdbServer* gdbServer() const { return gdb.get(); }
    ScreenView* screenView() const { return screen; }
    RepeatingTimer& refreshTimer() { return *timer; }
    int refreshInterval() const { return interval; }
    int debugProcessor() const { return debugProcessorNumber; }
    const ExtendedFlags& extendedOn() const { return onFlags; }
    const ExtendedFlags& extendedTrace() const { return traceFlags; }

    // As if chosen from the menu; a disabled or unknown command does nothing.
    void runCommand(int command);

    void setRefreshInterval(int ms);
    // Gives the client area exactly width x height, keeping the top-left corner.
    void resizeForScreen(int width, int height);
    // The client area: the scrolled view of the picture.
    QScrollArea* clientArea() const { return scroller; }
    // Sizes the window to the picture at its scale, as far as the screen's
    // available area allows (what does not fit scrolls). A full-screen
    // window stays as it is, and so does a maximised one that shows the
    // whole picture.
    void sizeToPicture();
    // Shows the window where and as large as it was last closed (its
    // geometry is kept per user), else maximised.
    void showAsRemembered();
    // Control, Reset: resets the machine and, when a ROM row could not be
    // loaded, says which and why in one message box.
    void resetMachine();
    // Reset and Continue at once (the command line's --go); Reset alone
    // when a debugger is to continue the machine.
    void resetAndContinue(bool continueAfter = true);
    // Serves GDB at address:port (empty: the loopback address; port 0: any
    // free one), in place of a server started before; false with `error`.
    bool serveGdb(const std::string& address, uint16_t port, std::string& error);
    // Control, Translate ARM Code: the core the next machine built runs on,
    // kept per user (machine/core; the default core until chosen). The
    // machine running keeps its core.
    static CoreKind coreSetting();
    void setCoreSetting(CoreKind core);
    // Control, Full Speed and Original Speed (4 MIPS): how fast the
    // processors run (core/Pace.h), kept per user (machine/pace; full speed
    // until chosen). Choosing one applies it to the machine running (or the
    // recording schedule it runs on) as well as to every machine built after.
    static uint32_t paceSetting();
    void setPaceSetting(uint32_t rate);
    // The core a machine built now runs on: the command line's, else the
    // setting.
    CoreKind coreForNextBuild() const { return commandLineCore.value_or(coreSetting()); }
    // The view's scale and aspect correction, remembered across runs once
    // chosen; a scale other than Fit sizes the window to the picture; full
    // screen (F11, Escape leaves it).
    void setViewScale(ViewScale scale, bool correctAspect);
    void setFullScreen(bool on);
    // The menu item of a command, or nullptr.
    QAction* actionFor(int command) const;
    // The status bar's texts: run state (and "held by GDB" or "run by GDB"
    // while a GDB client owns the machine, with the commands it disables),
    // speed, screen mode.
    QString statusText() const;
    void updateStatus();
    // Writes the current frame as a BMP or PNG file; a file that cannot be
    // created is reported in a message box naming it.
    bool saveScreenTo(const QString& path, ScreenFileFormat format = ScreenFileFormat::Bmp);
    // Writes the whole machine as an image; a failure is reported in a
    // message box naming the file and the reason.
    bool saveImageTo(const QString& path);
    // Puts the machine in the state of the image at `path`, paused; a
    // machine of other sizes is rebuilt to match once the user agrees. A
    // file refused is reported in a message box and changes nothing.
    bool loadImageFrom(const QString& path);
    // File, Open Program...: the program at `path` becomes ROM row 2 (row 1
    // keeps the OS ROM) and its start the start address, then the machine
    // is reset as Control, Reset does. An ELF file goes where its segments
    // say and starts at its entry point; any other file is loaded at an
    // address asked for, and started there. Cancelled or refused: nothing
    // changes.
    bool openProgram(const QString& path);
    // A file dropped on the window or chosen from File, Recent Files: a
    // machine image (.acn) is loaded, any other file opened as a program.
    bool openFile(const QString& path);
    // File, Recent Files: the programs opened and the images loaded or
    // saved, newest first, kept per user; a file gone is said and dropped
    // from the list when chosen.
    QStringList recentFiles() const;
    QMenu* recentFilesMenu() const { return recentMenu; }
    // Edit, Paste: the clipboard's text typed into the emulated keyboard,
    // as fast as the program reads it.
    void pasteText(const QString& text);
    // Codes of a paste not yet typed.
    size_t pasteLeft() const { return pasting.size(); }

    // Control, Record: on, the machine moves from host threads onto the
    // recording schedule where it stands, recording from there, the
    // processors that were running continued on it; off, back onto host
    // threads the same way. A machine that cannot be built or recorded is
    // reported in a message box and nothing changes. False then.
    bool setRecording(bool on);
    // File, Save Recording As...: the recording so far written whole.
    bool saveRecordingTo(const QString& path);
    // File, Open Recording...: the recording at `path` replayed on a manual
    // machine of its start image's sizes, in place of the machine there was.
    // A file refused is reported in a message box and changes nothing.
    bool openRecording(const QString& path);
    // Control, Step Back and Run Back: the Debug window's processor back by
    // one instruction; back to the previous breakpoint or watchpoint stop.
    void stepBack();
    void runBack();
    // Under the screen while on the recording schedule: the history from
    // its first count to its furthest, the thumb where the machine stands.
    QSlider* historySlider() const { return history; }
    // The instruction count slider position `value` stands for.
    uint64_t historyCountAt(int value) const;
    // The history bound of the recording schedule, in MB (1..MaxHistoryMB),
    // applied to the schedule there is and to every later one.
    void setHistoryMegabytes(uint32_t megabytes);
    uint32_t historyMegabytes() const { return historyMB; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    MainWindow(HostServices& host, std::unique_ptr<TraceLog> log, std::unique_ptr<TraceWindow> trace,
               std::unique_ptr<Machine> machine);
    MenuHandler handlerFor(const OptionsItem& item);
    void buildStatusBar();
    void setUpView();
    void updateChecks();
    void focusScreen();
    // A mode change: a picture that no longer fits sizes the window to it.
    void followPicture();
    int clientHeightFor(int screenHeight, int width) const;
    std::optional<QString> choosePath(bool save, const char* extension, const char* pattern, const char* filter);
    void chooseImageFile(bool save);
    void chooseProgram();
    void buildRecentMenu();
    void fillRecentMenu();
    void remember(const QString& path);
    void openRecent(const QString& path);
    std::optional<int32_t> askLoadAddress(const QString& path);
    bool rebuildFor(const MachineImage& image);
    // `next` in place of the machine there is, on `on` (null: host threads);
    // the old machine goes once nothing shows or drives it.
    void replaceMachine(std::unique_ptr<Machine> next, RecordingSchedule* on);
    // A machine of the running one's configuration, or of `image`'s sizes.
    std::unique_ptr<Machine> buildLike(const MachineConfig& base, Threading threading, std::string& error);
    bool startRecording();
    bool stopRecording();
    // Ends the schedule's run and takes the machine off it (it stays on the
    // machine it ran).
    void dropSchedule();
    ScheduleSettings scheduleSettings() const;
    void chooseRecordingFile(bool save);
    void onHistoryMoved(int value);
    void updateRecordingControls();
    QString recordingStatus();
    void refreshWindows();
    void saveScreenAsBmp();
    void saveScreenAsPng();
    void saveScreenAs(ScreenFileFormat format);
    void openExtendedInstructions();
    void openSystemInfo();
    void openDebugWindow();
    void openMemoryWindow();
    void openCodeWindow();
    void openAbout();
    void startGdbServer();
    // What a GDB client makes of the machine: held stopped, only it resumes
    // or resets it; running for it, only it resumes processors (a pause or
    // a reset from here is its stop).
    GdbHold gdbHold() const;

    HostServices& host;
    // Destroyed in reverse order: the machine (and its memory) first.
    std::unique_ptr<TraceLog> log;
    std::unique_ptr<TraceWindow> trace;
    std::unique_ptr<Machine> emulated;
    std::unique_ptr<RecordingSchedule> schedule;  // it runs the machine: it goes before it
    MachineInput input;
    std::unique_ptr<GdbServer> gdb;  // it drives the machine: it goes first
    ScreenView* screen = nullptr;
    QScrollArea* scroller = nullptr;
    QMenu* recentMenu = nullptr;
    MemoryWindow* memory = nullptr;
    CodeWindow* code = nullptr;
    RepeatingTimer* timer = nullptr;
    int interval = 0;
    int debugProcessorNumber = 1;
    QLabel* stateLabel = nullptr;
    QLabel* speedLabel = nullptr;
    QLabel* modeLabel = nullptr;
    QLabel* recordLabel = nullptr;
    QSlider* history = nullptr;
    bool movingHistory = false;       // the slider is set from the schedule, not by the user
    bool runAfterDrag = false;        // a run went when the thumb was taken
    bool historyMovePending = false;  // a goTo for the slider's latest value is due
    bool failureShown = false;        // the failure the schedule's last run ended with was told
    bool replaying = false;           // the schedule replayed a future when last asked
    uint32_t historyMB = DefaultHistoryMB;
    QTimer* statusTimer = nullptr;
    QTimer* pasteTimer = nullptr;
    PendingKeys pasting;
    QShortcut* leaveFullScreen = nullptr;
    uint64_t lastCount = 0;
    QElapsedTimer sinceLastCount;
    std::optional<CoreKind> commandLineCore;
    ExtendedFlags onFlags{1, 1, 1, 1, 1, 1};
    ExtendedFlags traceFlags{0, 0, 0, 0, 1, 0};
};

}  // namespace nimbrel
