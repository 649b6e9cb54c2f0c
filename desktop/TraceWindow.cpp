#include "desktop/TraceWindow.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>

#include "desktop/toolkit/AppIcon.h"
#include "desktop/toolkit/FileDialog.h"
#include "desktop/toolkit/MenuBar.h"
#include "desktop/toolkit/RepeatingTimer.h"
#include "platform/HostServices.h"
#include "platform/TraceLog.h"

namespace nimbrel {

enum class TraceAction { Save, Clear, Exit, Filter };

struct TraceMenuItem {
    const char* menu;
    int command;
    const char* text;
    TraceAction action;
    int category;  // Filter: the category it switches
};

namespace {

constexpr FileDialogSettings textFileDialog{FileDialogKind::SaveAs, "txt", "*.txt", " Text files (*.txt) | *.txt|"};

using T = TraceAction;
constexpr TraceMenuItem traceMenu[] = {
    {"&File", traceCommand::Save, "&Save As...", T::Save, 0},
    {"&File", traceCommand::Clear, "&Clear", T::Clear, 0},
    {"&File", 0, nullptr, T::Exit, 0},
    {"&File", traceCommand::ExitTraces, "E&xit Traces", T::Exit, 0},
    {"Fi&lter", 40036, "&Emulator Errors", T::Filter, EmulatorErrors},
    {"Fi&lter", 40037, "&Acorn Errors", T::Filter, AcornErrors},
    {"Fi&lter", 40038, "Acorn &Traces", T::Filter, AcornTraces},
    {"Fi&lter", 40039, "&Miscellaneous", T::Filter, Miscellaneous},
    {"Fi&lter", 40040, "Acorn &Hardware", T::Filter, AcornHardware},
};

}  // namespace

// The log's lines, newest at the bottom, filling the view from the bottom
// upwards; a scroll bar goes back over the whole ring. While the newest line
// is in view it stays in view; once the user has scrolled away the same
// lines stay in view as new ones arrive.
class TraceView : public QAbstractScrollArea {
public:
    TraceView(const TraceLog& log, QWidget* parent) : QAbstractScrollArea(parent), log(log) {
        setFocusPolicy(Qt::StrongFocus);
        verticalScrollBar()->setSingleStep(1);
        refresh();
    }

    // Reads the log again and moves the scroll bar as the lines moved.
    void refresh() {
        QScrollBar* bar = verticalScrollBar();
        bool following = bar->value() >= bar->maximum();
        uint64_t count = log.acceptedCount();
        std::vector<TraceRow> newest = traceRows(log, TraceSlotCount);
        std::erase_if(newest, [](const TraceRow& r) { return r.empty; });
        // Lines that fell off the front of the ring since the last read.
        int64_t dropped = int64_t(count - accepted) - (int64_t(newest.size()) - int64_t(rows.size()));
        rows.assign(newest.rbegin(), newest.rend());
        accepted = count;
        int first = bar->value();
        updateRange();
        bar->setValue(following ? bar->maximum() : std::max<int64_t>(first - std::max<int64_t>(dropped, 0), 0));
        viewport()->update();
    }

    int lineCount() const { return int(rows.size()); }
    int firstShown() const { return verticalScrollBar()->value(); }
    int linesShown() const { return std::max(viewport()->height() / lineHeight(), 1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::WindowText));
        QFontMetrics metrics(font());
        int height = lineHeight(), shown = linesShown();
        int x1 = metrics.horizontalAdvance(QStringLiteral("Pr256  "));
        int x2 = x1 + metrics.horizontalAdvance(QStringLiteral("23:59:59  "));
        int first = firstShown(), last = std::min(first + shown, lineCount());
        // Fewer lines than fit: they sit at the bottom, as the newest always does.
        int top = viewport()->height() - (last - first) * height;
        for (int i = first; i < last; ++i) {
            const TraceRow& row = rows[size_t(i)];
            QRect line(0, top + (i - first) * height, viewport()->width(), height);
            auto draw = [&](int x, const QString& text) {
                painter.drawText(line.adjusted(x, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
            };
            draw(0, row.label);
            draw(x1, row.time);
            draw(x2, row.text);
        }
    }

    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        bool following = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
        updateRange();
        if (following) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }

    void keyPressEvent(QKeyEvent* event) override {
        QScrollBar* bar = verticalScrollBar();
        switch (event->key()) {
        case Qt::Key_PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
        case Qt::Key_PageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
        case Qt::Key_Up: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
        case Qt::Key_Down: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
        case Qt::Key_Home: bar->setValue(bar->minimum()); break;
        case Qt::Key_End: bar->setValue(bar->maximum()); break;
        default: QAbstractScrollArea::keyPressEvent(event); return;
        }
        viewport()->update();
    }

    void scrollContentsBy(int, int) override { viewport()->update(); }

private:
    int lineHeight() const { return std::max(QFontMetrics(font()).size(0, QStringLiteral("Sample text")).height(), 1); }
    void updateRange() {
        verticalScrollBar()->setRange(0, std::max(lineCount() - linesShown(), 0));
        verticalScrollBar()->setPageStep(linesShown());
    }

    const TraceLog& log;
    std::vector<TraceRow> rows;  // oldest first
    uint64_t accepted = 0;
};

std::vector<TraceRow> traceRows(const TraceLog& log, int count) {
    std::vector<TraceRow> rows;
    rows.reserve(size_t(std::max(count, 0)));
    log.visitNewestFirst(count, [&](const TraceSlot& slot) {
        if (slot.category == -1) {
            rows.push_back({true, {}, {}, {}});
            return;
        }
        QString text = QString::fromUtf8(slot.text);
        while (text.endsWith('\n')) text.chop(1);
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
    view = new TraceView(log, this);
    setCentralWidget(view);
    buildMenuBar(menuBar(), std::span<const TraceMenuItem>(traceMenu),
                 [this](const TraceMenuItem& item) -> MenuHandler { return [this, &item] { run(item); }; });
    resize(800, 400);  // the restored size
    setWindowState(Qt::WindowMaximized);
    timer = new RepeatingTimer(TraceTimerId, this);
    connect(timer, &RepeatingTimer::fired, this, [this](int id) {
        if (id == TraceTimerId) view->refresh();
    });
    timer->start(TraceRepaintMs);
}

TraceWindow::~TraceWindow() { host.debugOutput("Quiting trace window object\n"); }

void TraceWindow::showRestored() {
    showNormal();
    raise();
    activateWindow();
}

void TraceWindow::runCommand(int command) {
    for (const TraceMenuItem& item : traceMenu)
        if (item.command != 0 && item.command == command) run(item);
}

void TraceWindow::run(const TraceMenuItem& item) {
    switch (item.action) {
    case TraceAction::Save: saveAs(); break;
    case TraceAction::Clear:
        log.clear();
        view->refresh();
        break;
    case TraceAction::Exit: close(); break;
    case TraceAction::Filter: log.toggleFilter(item.category); break;
    }
}

void TraceWindow::saveAs() {
    std::optional<QString> path = runFileDialog(this, textFileDialog);
    if (path) saveTo(*path);
}

bool TraceWindow::saveTo(const QString& path) {
    std::string text;
    for (const std::string& line : log.lines()) text += line + "\n";
    if (host.writeFile(path.toStdString(), reinterpret_cast<const uint8_t*>(text.data()), text.size())) return true;
    host.messageBox("Can't write the trace to '" + path.toStdString() + "'");
    return false;
}

int TraceWindow::firstLineShown() const { return view->firstShown(); }
int TraceWindow::linesShown() const { return view->linesShown(); }
int TraceWindow::lineCount() const { return view->lineCount(); }
void TraceWindow::refresh() { view->refresh(); }
QWidget* TraceWindow::lineView() const { return view; }

void TraceWindow::closeEvent(QCloseEvent* event) {
    hide();
    event->ignore();
}

}  // namespace nimbrel
