/*
 * Shows a machine's processors, registers and code, and steers it with buttons, keys and clicks in
 * the gutter. refresh() redraws it all from the debug target, leaving out the registers and next
 * instruction of a selected processor that executes. A timer polls for stops and refreshes when
 * there is news; a button's action ends in say(), which sets the status message and refreshes.
 * While the input is recording, Continue, Pause and Step go through the input and not through the
 * debug control. Processors are numbered from 1, table rows from 0.
 */
#include "desktop/CodeWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/MachineInput.h"
#include "desktop/toolkit/AppIcon.h"
#include "frontend/RegisterText.h"
#include "machine/Machine.h"

namespace nimbrel {

namespace {

// The column order of the register table: buildControls() names the columns from it, and
// showRegisters() fills column m from the bank of modes[m].
constexpr uint32_t modes[4] = {USR, FIQ, IRQ, SVC};

QString hex(uint32_t value) { return QString::fromStdString(hexWord(value)); }

// The value in hex, and as decimal numbers on hover.
QTableWidgetItem* registerItem(uint32_t value) {
    auto* item = new QTableWidgetItem(hex(value));
    // For example, 0xFFFFFFFE gives "4294967294 (signed -2)".
    item->setToolTip(QStringLiteral("%1 (signed %2)").arg(value).arg(int32_t(value)));
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

QTableWidgetItem* textItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // Selectable, because the processor and code tables mark their current row with selectRow().
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

const QString BreakpointMark = QStringLiteral("\u25CF");
const QString CurrentMark = QStringLiteral("\u25B6");

QTableWidget* table(int rows, const QStringList& headers, QWidget* parent) {
    auto* t = new QTableWidget(rows, int(headers.size()), parent);
    t->setHorizontalHeaderLabels(headers);
    t->setFont(QFont(QStringLiteral("monospace")));
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

}  // namespace

CodeWindow::CodeWindow(MachineInput& in, QWidget* parent)
    : QWidget(parent, Qt::Window), input(in), machine(in.machine()), target(machine.debugTarget()), control(target),
      cursor(target.listen()) {
    setWindowTitle(QStringLiteral("Code"));
    setWindowIcon(appIcon());
    // Qt ends the application when the last window with this attribute closes, so this window
    // neither ends it nor keeps it running.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Has to come before the first refresh(), which writes into these widgets.
    buildControls();
    stopTimer = new QTimer(this);
    connect(stopTimer, &QTimer::timeout, this, &CodeWindow::takeStops);
    stopTimer->start(StopPollMs);
    resize(900, 560);
    refresh();
}

void CodeWindow::buildControls() {
    auto* top = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    // Holds the address of the button's member, not its value: the member is filled in only when
    // the loop below creates the button.
    struct Button {
        QPushButton** button;
        const char* text;
        QKeySequence key;
        void (CodeWindow::*action)();
    };
    const Button rows[] = {
        {&continueB, "Continue (F5)", QKeySequence(Qt::Key_F5), &CodeWindow::onContinue},
        {&pauseB, "Pause (Shift+F5)", QKeySequence(Qt::SHIFT | Qt::Key_F5), &CodeWindow::onPause},
        {&stepB, "Step (F7)", QKeySequence(Qt::Key_F7), &CodeWindow::onStep},
        {&stepOverB, "Step Over (F10)", QKeySequence(Qt::Key_F10), &CodeWindow::onStepOver},
        {&runToB, "Run to Cursor", QKeySequence(), &CodeWindow::onRunToCursor},
    };
    for (const Button& b : rows) {
        *b.button = new QPushButton(QString::fromUtf8(b.text), this);
        buttons->addWidget(*b.button);
        connect(*b.button, &QPushButton::clicked, this, b.action);
        // Keys of this window only: typed into the main window they reach
        // the machine.
        if (!b.key.isEmpty())
            new QShortcut(b.key, this, [this, b] {
                // A shortcut is not tied to its button, so the button's enabled state is tested
                // here. b is captured as a copy because rows is gone by the time a key is pressed.
                if ((*b.button)->isEnabled()) (this->*b.action)();
            });
    }
    buttons->addStretch();
    top->addLayout(buttons);

    auto* body = new QHBoxLayout;
    processors = table(machine.processorCount(),
                       {QStringLiteral("Processor"), QStringLiteral("State"), QStringLiteral("PC")}, this);
    processors->setSelectionBehavior(QAbstractItemView::SelectRows);
    processors->setSelectionMode(QAbstractItemView::SingleSelection);
    processors->verticalHeader()->hide();
    connect(processors, &QTableWidget::cellClicked, this, [this](int row, int) { selectProcessor(row + 1); });
    body->addWidget(processors, 2);

    code = table(CodeWindowLines,
                 {QString(), QStringLiteral("Address"), QStringLiteral("Label"), QStringLiteral("Instruction")}, this);
    code->setSelectionBehavior(QAbstractItemView::SelectRows);
    code->setSelectionMode(QAbstractItemView::SingleSelection);
    code->verticalHeader()->hide();
    connect(code, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // A click in another column only chooses the line, which Run to Cursor then uses.
        if (column == GutterColumn) toggleBreakpoint(row);
    });
    body->addWidget(code, 5);

    auto* right = new QVBoxLayout;
    auto* line = new QHBoxLayout;
    pc = new QLabel(this);
    flags = new QLabel(this);
    mode = new QLabel(this);
    for (QLabel* l : {pc, flags, mode}) {
        l->setFont(QFont(QStringLiteral("monospace")));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(l);
    }
    right->addLayout(line);
    QStringList banks;
    for (uint32_t m : modes) banks << QString::fromUtf8(modeName(m));
    // R0 to R14 only; what R15 holds is shown in the three labels above.
    registers = table(15, banks, this);
    QStringList names;
    for (int r = 0; r < 15; ++r) names << QStringLiteral("R%1").arg(r);
    registers->setVerticalHeaderLabels(names);
    registers->setSelectionMode(QAbstractItemView::NoSelection);
    right->addWidget(registers);
    body->addLayout(right, 3);
    top->addLayout(body, 1);

    status = new QLabel(this);
    top->addWidget(status);
}

void CodeWindow::showRestored() {
    refresh();
    showNormal();
    raise();
    activateWindow();
}

void CodeWindow::setOwnerCheck(std::function<QString()> check) {
    ownerCheck = std::move(check);
    refresh();
}

void CodeWindow::selectProcessor(int n) {
    if (n < 1 || n > machine.processorCount()) return;
    selected = n;
    refresh();
}

// settle() is called first and its result kept, so that it runs on every tick: inside the
// condition, && would skip it whenever there were stops to take.
void CodeWindow::takeStops() {
    bool settled = control.settle();
    if (target.takeStops(cursor).empty() && !settled) return;
    refresh();
}

// With the selected processor running and no lines filled in yet, the code table is left as it is
// until a later refresh.
void CodeWindow::refresh() {
    bool values = !input.executes(selected);
    showProcessors();
    showRegisters(values);
    // While it runs, the lines stay where they were, without a next one.
    if (values)
        showCode();
    else if (!lines.empty())
        fillCode(lines.front().address);
    updateButtons();
}

void CodeWindow::showProcessors() {
    for (int n = 1; n <= machine.processorCount(); ++n) {
        RunState s = target.state(n);
        // A processor's registers are its own while it runs.
        QString where = executes(s) ? QString() : hex(nextInstruction(target, n));
        // setItem() takes ownership of the new item and deletes the one it replaces, so refilling
        // the table on each refresh leaks nothing.
        processors->setItem(n - 1, 0, textItem(QString::number(n)));
        processors->setItem(n - 1, 1, textItem(QString::fromUtf8(runStateName(s))));
        processors->setItem(n - 1, 2, textItem(where));
    }
    // Does not lead back into selectProcessor(): cellClicked comes from the mouse, not from a
    // selection made in code.
    processors->selectRow(selected - 1);
}

void CodeWindow::showRegisters(bool values) {
    // R15 carries the flags and the mode beside the PC, so this one read serves both labels. The 0
    // is a filler that is not shown.
    uint32_t r15 = values ? target.r15(selected) : 0;
    pc->setText(values ? QStringLiteral("PC %1").arg(hex(nextInstruction(target, selected))) : QStringLiteral("PC"));
    flags->setText(values ? QString::fromStdString(flagLetters(r15)) : QString());
    mode->setText(values ? QString::fromUtf8(modeName(r15)) : QString());
    for (int m = 0; m < 4; ++m)
        for (int r = 0; r < 15; ++r)
            registers->setItem(
                r, m, values ? registerItem(target.bankedRegister(selected, modes[m], r)) : textItem(QString()));
}

void CodeWindow::showCode() {
    uint32_t next = nextInstruction(target, selected);
    // The lines stay where they are while the next instruction is well
    // inside them.
    uint32_t first = lines.empty() ? 0 : lines.front().address;
    // Well inside means two lines or more above the next instruction and two or more below it.
    // With the first line at 0x8000, 0x8008 leaves the lines in place, while 0x8004 makes
    // firstCodeLine() choose a new start.
    bool inside = !lines.empty() && next >= first + 8 && next < first + uint32_t(CodeWindowLines - 2) * 4;
    fillCode(inside ? first : firstCodeLine(next, CodeWindowLines, target.memorySize()));
}

// The address is passed by value, which matters: callers pass lines.front().address, and lines is
// replaced in here.
void CodeWindow::fillCode(uint32_t first) {
    bool values = !input.executes(selected);
    // NoBreakpoint stands for no next instruction. A fill while the processor runs leaves it in
    // cursorFollows, so the following stop selects its line even when the address is the same as
    // before.
    uint32_t next = values ? nextInstruction(target, selected) : NoBreakpoint;
    lines = codeLines(target, machine.symbols(), selected, first, CodeWindowLines);
    for (int row = 0; row < CodeWindowLines; ++row) {
        // There may be fewer lines than rows; the rows left over get empty items, which clears the
        // text of an earlier fill.
        const CodeLine* l = row < int(lines.size()) ? &lines[size_t(row)] : nullptr;
        QString gutter = l && l->breakpoint ? BreakpointMark : QString();
        if (l && l->address == next) gutter += CurrentMark;
        code->setItem(row, GutterColumn, textItem(gutter));
        code->setItem(row, AddressColumn, textItem(l ? hex(l->address) : QString()));
        code->setItem(row, LabelColumn, textItem(l ? QString::fromStdString(l->label) : QString()));
        code->setItem(row, InstructionColumn, textItem(l ? QString::fromStdString(l->text) : QString()));
        // The cursor goes to the next instruction only when that moved, so
        // that a line chosen for Run to Cursor stays chosen.
        if (l && l->address == next && next != cursorFollows) code->selectRow(row);
    }
    cursorFollows = next;
}

// Returns false and leaves address unset for a row without a line: -1, which Qt gives when no row
// is current, or a blank row past the end of lines.
bool CodeWindow::lineAddress(int row, uint32_t& address) const {
    if (row < 0 || row >= int(lines.size())) return false;
    address = lines[size_t(row)].address;
    return true;
}

void CodeWindow::updateButtons() {
    QString reason = refusal();
    bool free = reason.isEmpty();
    bool executing = anyExecutes();
    bool still = !input.executes(selected) && control.runningTo() == 0;
    continueB->setEnabled(free);
    // Pause stays enabled under a refusal while some processor executes, the same condition that
    // onPause() tests.
    pauseB->setEnabled(free || executing);
    for (QPushButton* b : {stepB, stepOverB, runToB}) b->setEnabled(free && still);
    // A refusal covers the last message without clearing it; the message is back once the refusal
    // is gone.
    status->setText(!free ? reason : message);
}

// The message is set before the refresh, because updateButtons() puts it into the status line. An
// empty text clears the previous one.
void CodeWindow::say(const QString& text) {
    message = text;
    refresh();
}

void CodeWindow::onContinue() {
    // Asked again although the button was enabled: the buttons are only as recent as the last
    // update, and the answer may have changed since.
    if (!refusal().isEmpty()) return;
    if (input.recording())
        input.continueAll();
    else
        control.resumeAll();
    say(QString());
}

bool CodeWindow::anyExecutes() {
    for (int n = 1; n <= machine.processorCount(); ++n)
        if (input.executes(n)) return true;
    return false;
}

void CodeWindow::onPause() {
    if (!refusal().isEmpty() && !anyExecutes()) return;  // held still by another debugger
    // The result can be ignored here, as say() refreshes in any case.
    control.settle();
    if (input.recording())
        input.pauseAll();
    else
        target.pauseAll();
    say(QString());
}

void CodeWindow::onStep() {
    if (!refusal().isEmpty() || input.executes(selected)) return;
    if (input.recording())
        input.stepProcessor(selected);
    else
        control.step(selected);
    say(QString());
}

// Unlike Continue, Pause and Step, this and Run to Cursor are not passed on while recording; they
// only leave a message.
void CodeWindow::onStepOver() {
    if (!refusal().isEmpty() || input.executes(selected)) return;
    if (input.recording()) return say(QStringLiteral("Step Over: not while recording (Step and Continue are)"));
    say(control.stepOver(selected) ? QString() : QStringLiteral("Step Over: no breakpoint is free for the return"));
}

void CodeWindow::onRunToCursor() {
    uint32_t address;
    if (!refusal().isEmpty() || input.executes(selected)) return;
    if (input.recording()) return say(QStringLiteral("Run to Cursor: not while recording (Step and Continue are)"));
    // address has no value until lineAddress() returns true, so this test must stay in front of
    // runTo().
    if (!lineAddress(code->currentRow(), address)) return say(QStringLiteral("Run to Cursor: choose a line first"));
    say(control.runTo(selected, address) ? QString() : QStringLiteral("Run to Cursor: no breakpoint is free"));
}

// One click acts on all processors, and the line's mark, filled in for the selected processor,
// decides the direction: a marked line is cleared on each of them, an unmarked one is set on each.
void CodeWindow::toggleBreakpoint(int row) {
    uint32_t address;
    if (!lineAddress(row, address)) return;
    bool set = lines[size_t(row)].breakpoint;
    int full = 0;
    for (int n = 1; n <= machine.processorCount(); ++n) {
        if (!set) {
            // A processor without a free breakpoint does not stop the loop. If processors 2 and 4
            // have none, the others still get theirs and the message names 2.
            if (!target.addBreakpoint(n, address) && full == 0) full = n;
            continue;
        }
        target.removeBreakpoint(n, address);
        // The breakpoint box is separate from the breakpoints removed above, so it is emptied too
        // when it names this line. Its low two bits are ignored: 0x8002 counts as the line at
        // 0x8000.
        if (uint32_t box = target.breakpointBox(n); box != NoBreakpoint && (box & ~3u) == address)
            target.setBreakpoint(n, NoBreakpoint);
    }
    message = full ? QStringLiteral("Breakpoint: none is free on processor %1").arg(full) : QString();
    // Refills from the same first line; say() would go through showCode(), which may move the
    // lines away from the row just clicked.
    fillCode(lines.front().address);
    // Comes after the fill, which may itself move the selection to the next instruction.
    code->selectRow(row);
    updateButtons();
}

}  // namespace nimbrel
