/*
 * Shows one processor's registers as text in a modal dialog and turns button clicks into machine
 * commands. Run control goes through `input`, while register reads and breakpoints go straight to
 * `target`. refresh() fills `texts` from the processor and loadControls() copies them into the
 * boxes; storeControls() goes the other way, from the boxes into the members. The run control
 * handlers finish with showAfterAction(), which calls the first two in that order. Nothing here
 * listens to the machine, so the boxes hold the state as of the last action.
 */
#include "desktop/Debug.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QVBoxLayout>

#include "desktop/MachineInput.h"
#include "desktop/toolkit/DialogExchange.h"
#include "diagnostics/Disassembler.h"
#include "frontend/MemoryDump.h"
#include "frontend/RegisterText.h"
#include "machine/Machine.h"

namespace nimbrel {

const char* const AddressOutsideMemory = "Address outside memory";

namespace {

// Registers are shown as signed numbers: 0xFFFFFFFF reads -1 and 0x80000000 reads -2147483648.
QString decimal(uint32_t value) { return QString::number(int32_t(value)); }

// The default of 11 characters fits the longest signed 32-bit decimal, -2147483648. The parent
// owns the edit, as Qt does for every widget made with one, so the window's raw pointers are never
// deleted.
QLineEdit* readOnlyEdit(QWidget* parent, int minimumChars = 11) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QString(minimumChars, '0')) + 10);
    return edit;
}

// "R<first>".."R<first+count-1>" with their boxes, filled down `rows` rows
// per column.
template <size_t N>
QGroupBox* registerGroup(const char* title, std::array<QLineEdit*, N>& boxes, int first, int rows, QWidget* parent) {
    auto* group = new QGroupBox(QString::fromUtf8(title), parent);
    auto* grid = new QGridLayout(group);
    // Each group of `rows` registers takes two grid columns, label then box. For the FIQ bank
    // (first 8, rows 4), i = 5 gives row 1, column 2: the label R13 goes there and its box in
    // column 3.
    for (size_t i = 0; i < N; ++i) {
        int row = int(i) % rows, column = int(i) / rows * 2;
        boxes[i] = readOnlyEdit(group);
        grid->addWidget(new QLabel(QStringLiteral("R%1").arg(first + int(i)), group), row, column);
        grid->addWidget(boxes[i], row, column + 1);
    }
    return group;
}

}  // namespace

// The order of the body matters: the breakpoint is read for the corrected `selected`, and the
// boxes must exist before loadControls() writes to them. A processor that is running when the
// window opens gets empty register boxes until an action shows values.
DebugWindow::DebugWindow(MachineInput& in, int selectedProcessor, QWidget* owner)
    : QDialog(owner), input(in), machine(in.machine()), target(machine.debugTarget()), selected(selectedProcessor) {
    if (selected < 1 || selected > machine.processorCount()) selected = 1;
    setWindowTitle(QStringLiteral("Debugger"));
    setModal(true);
    // The box shows the breakpoint the processor has, set in an earlier
    // opening or not, so a processor stopped at it is never a mystery.
    uint32_t current = target.breakpointBox(selected);
    // NoBreakpoint is a marker and not an address, so it is kept out of breakpointAddress, which
    // then stays 0 and is what the address edit shows.
    breakpointEnabled = current != NoBreakpoint;
    if (breakpointEnabled) breakpointAddress = current;
    buildControls();
    showValues = !isRunning(selected);
    refresh();
    loadControls();
}

void DebugWindow::buildControls() {
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    top->addLayout(left);

    auto* controls = new QGroupBox(QStringLiteral("Controls"), this);
    auto* controlGrid = new QGridLayout(controls);
    processorBox = readOnlyEdit(controls, 3);
    plus = new QPushButton(QStringLiteral("+"), controls);
    pause = new QPushButton(QStringLiteral("Pause"), controls);
    resume = new QPushButton(QStringLiteral("Continue"), controls);
    step = new QPushButton(QStringLiteral("Single Step"), controls);
    stepBack = new QPushButton(QStringLiteral("Step Back"), controls);
    runBack = new QPushButton(QStringLiteral("Run Back"), controls);
    // Going back needs the history the recording schedule keeps.
    stepBack->setEnabled(input.recording());
    runBack->setEnabled(input.recording());
    breakpointCheck = new QCheckBox(QStringLiteral("Breakpoint"), controls);
    addressEdit = new QLineEdit(controls);
    // Only decimal digits can be typed; an empty or too large number is not
    // an address and sets nothing.
    addressEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,10}")), addressEdit));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the address
    // edit would then click one of them and move the machine.
    for (QPushButton* b : {plus, pause, resume, step, stepBack, runBack}) b->setAutoDefault(false);
    controlGrid->addWidget(new QLabel(QStringLiteral("Processor"), controls), 0, 0);
    controlGrid->addWidget(processorBox, 0, 1);
    controlGrid->addWidget(plus, 0, 2);
    controlGrid->addWidget(pause, 1, 0, 1, 3);
    controlGrid->addWidget(resume, 2, 0, 1, 3);
    controlGrid->addWidget(step, 3, 0, 1, 3);
    controlGrid->addWidget(stepBack, 4, 0, 1, 3);
    controlGrid->addWidget(runBack, 5, 0, 1, 3);
    controlGrid->addWidget(breakpointCheck, 6, 0, 1, 3);
    controlGrid->addWidget(addressEdit, 7, 0, 1, 3);
    left->addWidget(controls);

    // The Memory group: an edit and a scroll bar that nothing fills or reads.
    auto* memory = new QGroupBox(QStringLiteral("Memory"), this);
    auto* memoryLayout = new QHBoxLayout(memory);
    memoryLayout->addWidget(new QLineEdit(memory));
    memoryLayout->addWidget(new QScrollBar(Qt::Vertical, memory));
    left->addWidget(memory);
    left->addStretch();

    auto* registers = new QGroupBox(QStringLiteral("Registers"), this);
    auto* registerLayout = new QVBoxLayout(registers);
    auto* firstRow = new QHBoxLayout;
    modeBox = readOnlyEdit(registers, 3);
    conditionsBox = readOnlyEdit(registers, 6);
    r15Box = readOnlyEdit(registers);
    firstRow->addWidget(new QLabel(QStringLiteral("Mode"), registers));
    firstRow->addWidget(modeBox);
    firstRow->addWidget(new QLabel(QStringLiteral("Conditions"), registers));
    firstRow->addWidget(conditionsBox);
    firstRow->addWidget(new QLabel(QStringLiteral("R15"), registers));
    firstRow->addWidget(r15Box);
    registerLayout->addLayout(firstRow);
    auto* secondRow = new QHBoxLayout;
    disassemblyBox = readOnlyEdit(registers, 40);
    secondRow->addWidget(new QLabel(QStringLiteral("Disassembler :"), registers));
    secondRow->addWidget(disassemblyBox, 1);
    symbolBox = readOnlyEdit(registers, 16);
    secondRow->addWidget(new QLabel(QStringLiteral("Symbol"), registers));
    secondRow->addWidget(symbolBox);
    registerLayout->addLayout(secondRow);
    registerLayout->addWidget(registerGroup("USR", userBoxes, 0, 4, registers));
    auto* banks = new QHBoxLayout;
    banks->addWidget(registerGroup("FIQ", fiqBoxes, 8, 4, registers));
    auto* irqSvc = new QVBoxLayout;
    irqSvc->addWidget(registerGroup("IRQ", irqBoxes, 13, 2, registers));
    irqSvc->addWidget(registerGroup("SVC", svcBoxes, 13, 2, registers));
    banks->addLayout(irqSvc);
    registerLayout->addLayout(banks);
    top->addWidget(registers, 1);

    connect(pause, &QPushButton::clicked, this, &DebugWindow::onPause);
    connect(resume, &QPushButton::clicked, this, &DebugWindow::onContinue);
    connect(step, &QPushButton::clicked, this, &DebugWindow::onStep);
    connect(stepBack, &QPushButton::clicked, this, &DebugWindow::onStepBack);
    connect(runBack, &QPushButton::clicked, this, &DebugWindow::onRunBack);
    connect(plus, &QPushButton::clicked, this, &DebugWindow::onNext);
    // clicked and textEdited fire only for the user's own input, not for setChecked() or
    // setText(). That lets loadControls() fill these two controls without sending a breakpoint to
    // the target.
    connect(breakpointCheck, &QCheckBox::clicked, this, &DebugWindow::onBreakpointChanged);
    connect(addressEdit, &QLineEdit::textEdited, this, &DebugWindow::onBreakpointChanged);
}

// A processor whose state is Running still counts as stopped while the machine input stands still,
// so its registers can be shown then.
bool DebugWindow::isRunning(int n) const { return target.state(n) == RunState::Running && !input.standsStill(); }

void DebugWindow::refresh() {
    if (!showValues) {
        // Without values every text is emptied except the disassembly, which keeps the last
        // instruction shown while the processor runs on.
        QString disassembly = texts.disassembly;
        texts = {};
        texts.disassembly = disassembly;
        return;
    }
    // R15 is read once, and mode, flags and address all come from that one word, so they belong to
    // the same moment.
    uint32_t v = target.r15(selected);
    // R15 runs 8 bytes ahead of the next instruction: a masked value of 0x8008 gives 0x8000, shown
    // as 32768. A masked value below 8 gives a negative address.
    int32_t next = int32_t(v & PcMask) - 8;
    texts.mode = QString::fromLatin1(modeName(v));
    texts.r15 = QString::number(next);
    texts.conditions = QString::fromStdString(flagLetters(v));
    for (int r = 0; r < 15; ++r) texts.user[r] = decimal(target.bankedRegister(selected, USR, r));
    // The banks are stored from index 0, so FIQ R8 lands in fiq[0], and R13 of IRQ and SVC in
    // irq[0] and svc[0]. loadControls() and the header's accessors rely on the same offsets.
    for (int r = 8; r < 15; ++r) texts.fiq[r - 8] = decimal(target.bankedRegister(selected, FIQ, r));
    for (int r = 13; r < 15; ++r) {
        texts.irq[r - 13] = decimal(target.bankedRegister(selected, IRQ, r));
        texts.svc[r - 13] = decimal(target.bankedRegister(selected, SVC, r));
    }
    // A negative address is never read; it ends up as no word, just like a read that fails, and
    // the box then says AddressOutsideMemory.
    std::optional<uint32_t> word = next >= 0 ? readMemoryWord(machine, uint32_t(next)) : std::nullopt;
    const SymbolTable& symbols = machine.symbols();
    texts.disassembly =
        word ? QString::fromStdString(disassemble(*word, next, symbols)) : QString::fromLatin1(AddressOutsideMemory);
    texts.symbol = QString::fromStdString(symbolize(symbols, uint32_t(next)));
}

// The check mark is stored even when the address can't be read, so a caller must look at the
// result before it uses breakpointAddress as what the edit shows.
bool DebugWindow::storeControls() {
    std::optional<int32_t> n = parseSignedDecimal(processorBox->text());
    if (n && *n >= 1 && *n <= machine.processorCount()) selected = *n;
    breakpointEnabled = breakpointCheck->isChecked();
    std::optional<uint32_t> address = parseUnsignedDecimal(addressEdit->text());
    if (address) breakpointAddress = *address;
    return address.has_value();
}

void DebugWindow::loadControls() {
    processorBox->setText(QString::number(selected));
    breakpointCheck->setChecked(breakpointEnabled);
    QString address = QString::number(breakpointAddress);
    // setText() moves the text cursor to the end, so an edit that already shows the address is
    // left alone. An emptied edit gets the last stored address back here.
    if (addressEdit->text() != address) addressEdit->setText(address);
    modeBox->setText(texts.mode);
    conditionsBox->setText(texts.conditions);
    r15Box->setText(texts.r15);
    disassemblyBox->setText(texts.disassembly);
    symbolBox->setText(texts.symbol);
    for (int r = 0; r < 15; ++r) userBoxes[r]->setText(texts.user[r]);
    for (int r = 0; r < 7; ++r) fiqBoxes[r]->setText(texts.fiq[r]);
    for (int r = 0; r < 2; ++r) {
        irqBoxes[r]->setText(texts.irq[r]);
        svcBoxes[r]->setText(texts.svc[r]);
    }
}

void DebugWindow::onPause() {
    input.pauseProcessor(selected);
    showAfterAction(true);
}

// The processor is expected to run on from here, so its register values would be out of date at
// once and are blanked.
void DebugWindow::onContinue() {
    input.continueProcessor(selected);
    showAfterAction(false);
}

void DebugWindow::onStep() {
    input.stepProcessor(selected);
    showAfterAction(true);
}

void DebugWindow::onStepBack() {
    if (!input.recording()) return;
    input.stepBack(selected);
    showAfterAction(true);
}

void DebugWindow::onRunBack() {
    if (!input.recording()) return;
    // Unlike the other commands this one names no processor; the view stays on the selected one.
    input.continueBack();
    showAfterAction(true);
}

void DebugWindow::onNext() {
    // This must come before the change of `selected`, because it sets `selected` from the
    // processor box, which still shows the old number. After the last processor the count wraps to
    // 1.
    storeControls();
    selected = selected + 1 > machine.processorCount() ? 1 : selected + 1;
    showAfterAction(!isRunning(selected));
}

void DebugWindow::showAfterAction(bool values) {
    showValues = values;
    refresh();
    loadControls();
}

// Runs on each keystroke as well as on the check box. Typing 8000 with the box checked sets 8, 80,
// 800 and then 8000 in turn. With the edit emptied nothing is sent, so the target keeps its
// previous breakpoint, while clearing the check mark works whatever the edit holds.
void DebugWindow::onBreakpointChanged() {
    bool addressRead = storeControls();
    if (!breakpointEnabled)
        target.setBreakpoint(selected, NoBreakpoint);
    else if (addressRead)
        target.setBreakpoint(selected, breakpointAddress);
}

// Escape and the title bar's close button both arrive here. The target's breakpoint is left as it
// is, and the next opening reads it back in the constructor.
void DebugWindow::reject() {
    storeControls();
    QDialog::reject();
}

}  // namespace nimbrel
