/*
 * Shows a fixed number of memory lines in a table, starting at `first`, and lets the user edit
 * words while the selected processor is stopped. The address field and the scroll bar go through
 * setAddress, while a followed register sets `first` within refresh; in both cases firstLineFor
 * rounds and limits the address. Refresh then rewrites the widgets from a fresh dump, with
 * `filling` set so that the signals this raises are not taken for user input. EditedCell tells
 * refresh which cell to leave alone, and onCellChanged turns a finished edit into a write through
 * the machine input.
 */
#include "desktop/MemoryWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "desktop/MachineInput.h"
#include "desktop/toolkit/AppIcon.h"
#include "frontend/MachineOptions.h"
#include "frontend/MemoryDump.h"
#include "frontend/RegisterText.h"
#include "machine/Machine.h"

namespace nimbrel {

namespace {

// The words take columns 0 to DumpWordsPerLine - 1, so the text comes right after them.
constexpr int TextColumn = DumpWordsPerLine;

QString hexText(uint32_t value) { return QString::fromStdString(hexWord(value)); }

}  // namespace

// Knows the cell whose editor is open, so that a refresh leaves it alone.
class EditedCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // Qt calls this as an editor opens; from here until destroyEditor, refresh passes over
        // this cell and does not move to a followed register.
        cell = index;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        cell = QPersistentModelIndex();
        QStyledItemDelegate::destroyEditor(editor, index);
    }
    bool editing(int row, int column) const { return cell.isValid() && cell.row() == row && cell.column() == column; }
    bool editingAny() const { return cell.isValid(); }

private:
    // Mutable because Qt declares the two editor hooks const.
    mutable QPersistentModelIndex cell;
};

MemoryWindow::MemoryWindow(MachineInput& in, QWidget* parent) : QWidget(parent, Qt::Window), input(in) {
    setWindowTitle(QStringLiteral("Memory"));
    setWindowIcon(appIcon());
    // An open memory window must not keep the program running once the main window is closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* top = new QVBoxLayout(this);
    auto* controls = new QHBoxLayout;
    processorBox = new QSpinBox(this);
    processorBox->setRange(1, machine().processorCount());
    followBox = new QComboBox(this);
    followBox->addItem(QStringLiteral("Nothing"));
    // Entry 0 is "Nothing" and register r is entry r + 1, so PC, as register 15, is entry 16;
    // follow() and refresh() rely on that offset.
    for (int r = 0; r < 15; ++r) followBox->addItem(QStringLiteral("R%1").arg(r));
    followBox->addItem(QStringLiteral("PC"));
    addressBox = new QLineEdit(this);
    controls->addWidget(new QLabel(QStringLiteral("Address"), this));
    controls->addWidget(addressBox, 1);
    controls->addWidget(new QLabel(QStringLiteral("Follow"), this));
    controls->addWidget(followBox);
    controls->addWidget(new QLabel(QStringLiteral("of processor"), this));
    controls->addWidget(processorBox);
    top->addLayout(controls);

    auto* body = new QHBoxLayout;
    cells = new QTableWidget(MemoryWindowLines, DumpWordsPerLine + 1, this);
    QStringList headers;
    for (int w = 0; w < DumpWordsPerLine; ++w) headers << QStringLiteral("+%1").arg(w * 4);
    headers << QStringLiteral("Text");
    cells->setHorizontalHeaderLabels(headers);
    cells->setFont(QFont(QStringLiteral("monospace")));
    cells->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    cells->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edited = new EditedCell(cells);
    cells->setItemDelegate(edited);
    body->addWidget(cells, 1);
    scroll = new QScrollBar(Qt::Vertical, this);
    // One step is one line, and the last position still fills the window. Taking the maximum first
    // keeps the unsigned subtraction from wrapping: 10 lines of memory with a 16-line window give
    // 16 - 16 = 0, not a huge number.
    scroll->setRange(
        0, int(std::max<uint32_t>(machine().memorySize() / DumpLineBytes, MemoryWindowLines) - MemoryWindowLines));
    scroll->setPageStep(MemoryWindowLines);
    body->addWidget(scroll);
    top->addLayout(body);

    connect(addressBox, &QLineEdit::editingFinished, this, &MemoryWindow::onAddressEdited);
    connect(cells, &QTableWidget::cellChanged, this, &MemoryWindow::onCellChanged);
    // Refresh moves the scroll bar itself; without the check that would call setAddress, and so
    // refresh, from inside refresh.
    connect(scroll, &QScrollBar::valueChanged, this, [this](int line) {
        if (!filling) setAddress(uint32_t(line) * DumpLineBytes);
    });
    connect(followBox, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(processorBox, &QSpinBox::valueChanged, this, [this] { refresh(); });
    resize(640, 420);
    refresh();
}

void MemoryWindow::showRestored() {
    showNormal();
    raise();
    activateWindow();
}

// Asked of the input at each use, not stored, so the window reads the machine the input has at
// that moment.
Machine& MemoryWindow::machine() const { return input.machine(); }

int MemoryWindow::selectedProcessor() const { return processorBox->value(); }

bool MemoryWindow::editable() const { return !input.executes(selectedProcessor()); }

// Changing either box already refreshes through its signal; the last call covers the case where
// both held these values before and no signal came.
void MemoryWindow::follow(int processor, int reg) {
    processorBox->setValue(processor);
    followBox->setCurrentIndex(reg + 1);
    refresh();
}

// The line holding `address`, but no further on than the last window's worth
// of the block.
uint32_t MemoryWindow::firstLineFor(uint64_t address) const {
    // Rounds down to a line start, then limits the result so that a full window fits. If lines
    // were 16 bytes, 0x1234 would give 0x1230. Memory smaller than a window gives 0, as the
    // subtraction would wrap.
    uint64_t window = uint64_t(MemoryWindowLines) * DumpLineBytes, size = machine().memorySize();
    return uint32_t(std::min(address / DumpLineBytes * DumpLineBytes, size >= window ? size - window : 0));
}

// While a register is followed, its processor is stopped and no cell is being edited, refresh sets
// `first` from that register again, so the address given here does not last.
void MemoryWindow::setAddress(uint32_t address) {
    first = firstLineFor(address);
    refresh();
}

void MemoryWindow::onAddressEdited() {
    // Refresh leaves a modified field alone, so the mark must go first, or the typed text would
    // stay in place of the rounded or restored address.
    addressBox->setModified(false);
    int32_t address;
    if (parseAddress(addressBox->text().trimmed().toStdString(), address))
        setAddress(uint32_t(address));
    else
        refresh();  // puts the current address back
}

// A word being edited, and an address being typed, are left as they are,
// and the lines stay where they are meanwhile: the edit is written where it
// was begun.
void MemoryWindow::refresh() {
    // Registers belong to the processor's thread: the followed one is read
    // only while it does not run.
    const DebugTarget& target = machine().debugTarget();
    int n = selectedProcessor(), reg = followBox->currentIndex() - 1;
    // While the next instruction is due to run, r15 reads 8 bytes past it: a masked value of
    // 0x8008 shows the line holding 0x8000.
    if (reg >= 0 && !input.executes(n) && !edited->editingAny())  // PC: the next instruction
        first = firstLineFor(reg == 15 ? (target.r15(n) & PcMask) - 8 : target.currentRegister(n, reg));
    // From here to the end, setValue, setText and setFlags raise the same signals as the user's
    // actions; both handlers ignore them while this is set.
    filling = true;
    if (!addressBox->isModified()) addressBox->setText(QStringLiteral("0x") + hexText(first));
    scroll->setValue(int(first / DumpLineBytes));
    std::vector<DumpLine> lines = memoryDump(machine(), first, MemoryWindowLines);
    bool canEdit = editable();
    for (int row = 0; row < MemoryWindowLines; ++row) {
        // The dump may hold fewer lines than the window; the rows left over get a null line, which
        // blanks them and makes them read-only.
        const DumpLine* line = row < int(lines.size()) ? &lines[size_t(row)] : nullptr;
        cells->setVerticalHeaderItem(row, new QTableWidgetItem(line ? hexText(line->address) : QString()));
        // The bound is inclusive to reach the text column. A line can also hold fewer words than
        // there are columns, hence the checks against line->words.
        for (int w = 0; w <= DumpWordsPerLine; ++w) {
            if (edited->editing(row, w)) continue;
            QString text;
            if (line && w < line->words) text = hexText(line->values[size_t(w)]);
            if (line && w == TextColumn) text = QString::fromLatin1(line->text.c_str());
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (canEdit && line && w < line->words) flags |= Qt::ItemIsEditable;
            QTableWidgetItem* item = cells->item(row, w);
            // Items are made on the first refresh and reused later; the table owns them.
            if (!item) {
                item = new QTableWidgetItem;
                cells->setItem(row, w, item);
            }
            item->setText(text);
            item->setFlags(flags);
        }
    }
    filling = false;
}

void MemoryWindow::onCellChanged(int row, int column) {
    if (filling || column >= TextColumn) return;
    uint32_t value;
    // Works only while `first` is still the address the row was drawn from. With `first` at 0x1000
    // and 16-byte lines, row 2, column 3 is 0x1000 + 0x20 + 0xC = 0x102C.
    uint32_t address = first + uint32_t(row) * DumpLineBytes + uint32_t(column) * 4;
    // Asked again here because the processor may have started since the editor opened; text that
    // is not a hex word is dropped without a write.
    if (editable() && parseHexWord(cells->item(row, column)->text().trimmed().toStdString(), value))
        input.writeMemoryWord(address, value);
    refresh();  // shows what memory holds, written or not
}

}  // namespace nimbrel
