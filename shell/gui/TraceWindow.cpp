/*
 * Shows the trace log in a window of its own and switches the log's category filters from its
 * menu. Nothing here is told when the log gains a line: a repeating timer asks for a repaint, and
 * each paint reads the newest rows from the log afresh. Menu clicks and runCommand meet in run(),
 * which either toggles a filter or closes the window, and closing only hides it.
 */
#include "shell/gui/TraceWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPainter>

#include "platform/HostServices.h"
#include "platform/TraceLog.h"
#include "platform/qt/AppIcon.h"
#include "platform/qt/MenuBar.h"
#include "platform/qt/RepeatingTimer.h"

namespace nimbrel {

struct TraceMenuItem {
    const char* menu;
    int command;
    const char* text;
    int category;  // the filter it switches; -1 for E&xit Traces
};

namespace {

constexpr TraceMenuItem traceMenu[] = {
    {"&File", traceCommand::ExitTraces, "E&xit Traces", -1}, {"Fi&lter", 40036, "&Emulator Errors", EmulatorErrors},
    {"Fi&lter", 40037, "&Acorn Errors", AcornErrors},        {"Fi&lter", 40038, "Acorn &Traces", AcornTraces},
    {"Fi&lter", 40039, "&Miscellaneous", Miscellaneous},     {"Fi&lter", 40040, "Acorn &Hardware", AcornHardware},
};

// The log's lines from the bottom of the client area upwards.
class TraceView : public QWidget {
public:
    TraceView(const TraceLog& log, QWidget* parent) : QWidget(parent), log(log) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        QFontMetrics metrics(font());
        int lineHeight = metrics.size(0, QStringLiteral("Sample text")).height();
        // Guards the division below.
        if (lineHeight <= 0) return;
        int lines = height() / lineHeight;
        int x1 = metrics.horizontalAdvance(QStringLiteral("Pr256  "));
        int x2 = x1 + metrics.horizontalAdvance(QStringLiteral("23:59:59  "));
        // One row more than fits whole fills the strip left at the top: with height 405 and lines
        // of 20, 20 rows fit and the 21st starts at y = -15, showing its lowest 5 pixels.
        std::vector<TraceRow> rows = traceRows(log, lines + 1);
        for (size_t i = 0; i < rows.size(); ++i) {
            const TraceRow& row = rows[i];
            if (row.empty) continue;
            QRect line(0, height() - int(i + 1) * lineHeight, width(), lineHeight);
            auto draw = [&](int x, const QString& text) {
                painter.drawText(line.adjusted(x, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
            };
            draw(0, row.label);
            draw(x1, row.time);
            draw(x2, row.text);
        }
    }

private:
    // Not owned; it is read on every paint, so it must outlive the view.
    const TraceLog& log;
};

}  // namespace

std::vector<TraceRow> traceRows(const TraceLog& log, int count) {
    std::vector<TraceRow> rows;
    rows.reserve(size_t(std::max(count, 0)));
    log.visitNewestFirst(count, [&](const TraceSlot& slot) {
        // An empty slot still yields a row, so a row's index stays its distance from the bottom.
        if (slot.category == -1) {
            rows.push_back({true, {}, {}, {}});
            return;
        }
        QString text = QString::fromUtf8(slot.text);
        while (text.endsWith('\n')) text.chop(1);
        // A negative source leaves the label blank; source 3 gives "Pr3".
        rows.push_back({false, slot.source >= 0 ? QStringLiteral("Pr%1").arg(slot.source) : QString(),
                        QString::fromLatin1(slot.time), text});
    });
    return rows;
}

TraceWindow::TraceWindow(TraceLog& traceLog, HostServices& hostServices) : log(traceLog), host(hostServices) {
    setWindowTitle(QStringLiteral("Nimbrel Trace Window"));
    setWindowIcon(appIcon());
    // The application ends with the main window, whether this one is shown or not.
    setAttribute(Qt::WA_QuitOnClose, false);
    setCentralWidget(new TraceView(log, this));
    // The inner lambda keeps a reference to the item, so it must refer to an element of the static
    // table, not to a temporary copy.
    buildMenuBar(menuBar(), std::span<const TraceMenuItem>(traceMenu),
                 [this](const TraceMenuItem& item) -> MenuHandler { return [this, &item] { run(item); }; });
    resize(800, 400);  // the restored size
    setWindowState(Qt::WindowMaximized);
    timer = new RepeatingTimer(TraceTimerId, this);
    connect(timer, &RepeatingTimer::fired, this, [this](int id) {
        if (id == TraceTimerId) centralWidget()->update();
    });
    timer->start(TraceRepaintMs);
}

// Uses the host services, so they must still exist when the window is destroyed.
TraceWindow::~TraceWindow() { host.debugOutput("Quiting trace window object\n"); }

// Also brings the window back after closeEvent has hidden it.
void TraceWindow::showRestored() {
    showNormal();
    raise();
    activateWindow();
}

// A command that is not in the table does nothing.
void TraceWindow::runCommand(int command) {
    for (const TraceMenuItem& item : traceMenu)
        if (item.command == command) run(item);
}

void TraceWindow::run(const TraceMenuItem& item) {
    if (item.category < 0)
        close();
    else
        log.toggleFilter(item.category);
}

// Ignoring the event keeps Qt from closing the window, so the object and its timer live on.
void TraceWindow::closeEvent(QCloseEvent* event) {
    hide();
    event->ignore();
}

}  // namespace nimbrel
