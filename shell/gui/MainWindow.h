#pragma once
// The main window: owns the trace log and its window, the machine and the
// screen view; its menu "OPTIONS" drives the machine and opens the other
// windows. Closing it stops every processor before the memory goes.

#include <QMainWindow>
#include <memory>
#include <string>

#include "platform/qt/MenuBar.h"
#include "shell/Machine.h"
#include "shell/gui/ExtendedInstructions.h"

namespace nimbrel {

class GdbServer;
class HostServices;
class RepeatingTimer;
class ScreenView;
class TraceLog;
class TraceWindow;
struct OptionsItem;

constexpr int RefreshTimerId = 1126;
constexpr int DefaultRefreshMs = 200;
constexpr int DefaultGdbPort = 1234;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Builds the trace window, then the machine (every processor Paused),
    // then the window itself. On failure returns nullptr with the message
    // to show in `error`.
    static std::unique_ptr<MainWindow> create(const MachineConfig& config, HostServices& host, std::string& error);
    ~MainWindow() override;

    Machine& machine() { return *emulated; }
    TraceLog& traceLog() { return *log; }
    TraceWindow& traceWindow() { return *trace; }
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
    // Writes the current frame as a BMP file; a file that cannot be created
    // is reported in a message box naming it.
    bool saveScreenTo(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    MainWindow(HostServices& host, std::unique_ptr<TraceLog> log, std::unique_ptr<TraceWindow> trace,
               std::unique_ptr<Machine> machine);
    MenuHandler handlerFor(const OptionsItem& item);
    void chooseImageFile(bool save);
    void saveScreenAsBmp();
    void openExtendedInstructions();
    void openSystemInfo();
    void openDebugWindow();
    void openAbout();
    void startGdbServer();

    HostServices& host;
    // Destroyed in reverse order: the machine (and its memory) first.
    std::unique_ptr<TraceLog> log;
    std::unique_ptr<TraceWindow> trace;
    std::unique_ptr<Machine> emulated;
    std::unique_ptr<GdbServer> gdb;  // it drives the machine: it goes first
    ScreenView* screen = nullptr;
    RepeatingTimer* timer = nullptr;
    int interval = 0;
    int debugProcessorNumber = 1;
    ExtendedFlags onFlags{1, 1, 1, 1, 1, 1};
    ExtendedFlags traceFlags{0, 0, 0, 0, 1, 0};
};

}  // namespace nimbrel
