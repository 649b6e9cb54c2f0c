#pragma once
// The trace window: the lines of the trace log, newest at the bottom,
// scrolled over the whole ring and read again every two seconds, with a
// menu that saves or clears the log, hides the window and switches the five
// category filters. Closing it only hides it.

#include <QMainWindow>
#include <QString>
#include <vector>

namespace nimbrel {

class HostServices;
class RepeatingTimer;
class TraceLog;
class TraceView;
struct TraceMenuItem;

constexpr int TraceTimerId = 1127;
constexpr int TraceRepaintMs = 2000;

namespace traceCommand {
constexpr int ExitTraces = 40031, Save = 40053, Clear = 40054;
}  // namespace traceCommand

// One drawn line: the processor label ("Pr12", empty for the host side),
// the time and the text. An empty slot has empty strings.
struct TraceRow {
    bool empty;
    QString label, time, text;
};

// `count` rows, newest first, going back around the ring; read under the
// log's lock so no row is half written.
std::vector<TraceRow> traceRows(const TraceLog& log, int count);

class TraceWindow : public QMainWindow {
    Q_OBJECT
public:
    TraceWindow(TraceLog& log, HostServices& host);
    ~TraceWindow() override;

    // Shows it restored, in front.
    void showRestored();
    // As if chosen from its menu; an unknown command does nothing.
    void runCommand(int command);
    RepeatingTimer& repaintTimer() { return *timer; }
    // Writes the log's lines, oldest first, to a text file; a file that
    // cannot be written is reported in a message box naming it.
    bool saveTo(const QString& path);
    // Reads the log again, as the repaint timer does.
    void refresh();
    // The scrolled view: the lines it holds, the first shown, how many fit.
    int lineCount() const;
    int firstLineShown() const;
    int linesShown() const;
    QWidget* lineView() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void run(const TraceMenuItem& item);
    void saveAs();

    TraceLog& log;
    HostServices& host;
    RepeatingTimer* timer;
    TraceView* view;
};

}  // namespace nimbrel
