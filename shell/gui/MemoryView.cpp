/*
 * Shows a stretch of the machine's memory as text and lets one word be changed. The timer and each
 * edit of the controls call refresh(), which takes the address from the address box or from a
 * followed register and renews the dump. Registers are read and words written only while
 * processorStill() finds the chosen processor not running. When no new address can be had,
 * shownAddress keeps its last value.
 */
#include "shell/gui/MemoryView.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/RepeatingTimer.h"
#include "shell/Machine.h"
#include "shell/MemoryDump.h"

namespace nimbrel {

MemoryView::MemoryView(Machine& m, QWidget* owner) : QDialog(owner), machine(m) {
    setWindowTitle(QStringLiteral("Memory"));
    auto* layout = new QVBoxLayout(this);
    auto* controls = new QGridLayout;
    processorBox = new QLineEdit(QStringLiteral("1"), this);
    addressBox = new QLineEdit(QStringLiteral("0x8000"), this);
    follow = new QComboBox(this);
    follow->addItem(QStringLiteral("Address"));
    // The order of the entries matters to refresh(): index 0 is the address box, 1 to 15 are R0 to
    // R14, and 16 is the PC.
    for (int r = 0; r < 15; ++r) follow->addItem(QStringLiteral("R%1").arg(r));
    follow->addItem(QStringLiteral("PC"));
    controls->addWidget(new QLabel(QStringLiteral("Processor"), this), 0, 0);
    controls->addWidget(processorBox, 0, 1);
    controls->addWidget(new QLabel(QStringLiteral("Address"), this), 0, 2);
    controls->addWidget(addressBox, 0, 3);
    controls->addWidget(new QLabel(QStringLiteral("Follow"), this), 0, 4);
    controls->addWidget(follow, 0, 5);
    layout->addLayout(controls);

    dump = new QPlainTextEdit(this);
    dump->setReadOnly(true);
    dump->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    dump->setMinimumSize(dump->fontMetrics().horizontalAdvance(QString(72, '0')),
                         dump->fontMetrics().lineSpacing() * (MemoryViewLines + 1));
    layout->addWidget(dump, 1);

    auto* writing = new QGridLayout;
    writeAddress = new QLineEdit(this);
    writeValue = new QLineEdit(this);
    write = new QPushButton(QStringLiteral("Write word"), this);
    status = new QLabel(this);
    writing->addWidget(new QLabel(QStringLiteral("At"), this), 0, 0);
    writing->addWidget(writeAddress, 0, 1);
    writing->addWidget(new QLabel(QStringLiteral("Value"), this), 0, 2);
    writing->addWidget(writeValue, 0, 3);
    writing->addWidget(write, 0, 4);
    writing->addWidget(status, 1, 0, 1, 5);
    layout->addLayout(writing);

    timer = new RepeatingTimer(MemoryViewTimerId, this);
    connect(timer, &RepeatingTimer::fired, this, [this] { refresh(); });
    connect(processorBox, &QLineEdit::textEdited, this, [this] { refresh(); });
    connect(addressBox, &QLineEdit::textEdited, this, [this] { refresh(); });
    connect(follow, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(write, &QPushButton::clicked, this, [this] { writeWord(); });
    timer->start(MemoryViewRefreshMs);
    // The timer's first tick is a whole interval away, so the first dump is drawn now.
    refresh();
}

int MemoryView::processor() const {
    bool ok = false;
    int n = processorBox->text().toInt(&ok);
    // Text that is not a number, or a number out of range, means processor 1: a 5 on a machine
    // with two processors shows processor 1.
    return ok && n >= 1 && n <= machine.processorCount() ? n : 1;
}

bool MemoryView::processorStill() const {
    // With acquire order, registers written before a matching release store of the state are seen
    // up to date here.
    RunState s = machine.processor(processor()).runState.load(std::memory_order_acquire);
    return s == RunState::Paused || s == RunState::AtBreakpoint || s == RunState::Halted || s == RunState::Stopped;
}

void MemoryView::refresh() {
    bool still = processorStill();
    int followed = follow->currentIndex();
    // A register is read only from a processor that holds still; while it
    // runs the view stays where the register last pointed.
    if (followed == 0) {
        uint32_t a;
        if (parseHexAddress(addressBox->text().toStdString(), a)) shownAddress = a;
    } else if (still) {
        const Processor& p = machine.processor(processor());
        // The list index is one above the register number, so index 14 reads R13, as mapped for
        // the processor's current mode. An ARM PC reads 8 bytes ahead of the instruction being
        // executed, so 0x8008 shows 0x8000.
        shownAddress = followed <= 15 ? *p.registerMap[p.mode()][followed - 1] : p.pc() - 8;
    }
    std::string text;
    for (const std::string& line : memoryDump(machine.bytes(), machine.memorySize(), shownAddress, MemoryViewLines))
        text += line + "\n";
    if (text.empty()) text = "Outside memory\n";
    // Setting the text drops the selection, so an unchanged dump is left alone and can still be
    // selected and copied between ticks.
    if (dump->toPlainText() != QString::fromStdString(text)) dump->setPlainText(QString::fromStdString(text));
    write->setEnabled(still);
}

void MemoryView::writeWord() {
    uint32_t address, value;
    // Asked again because the button's state dates from the last refresh, and the processor may
    // have been continued since.
    if (!processorStill()) return;
    if (!parseHexAddress(writeAddress->text().toStdString(), address) ||
        !parseHexAddress(writeValue->text().toStdString(), value)) {
        status->setText(QStringLiteral("Address and value are hex numbers"));
        return;
    }
    // Rounds down to a word boundary: 0x8003 becomes 0x8000, which is word 0x2000 below. The sum
    // in the next check is 64-bit because 0xFFFFFFFC + 4 would wrap to 0 in 32 bits and pass.
    address &= ~3u;
    if (uint64_t(address) + 4 > machine.memorySize()) {
        status->setText(QStringLiteral("Outside memory"));
        return;
    }
    machine.words()[address / 4] = value;
    status->clear();
    refresh();
}

}  // namespace nimbrel
