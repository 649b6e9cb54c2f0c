#pragma once
// The memory view: hex words and ASCII of any address of the block, or of
// the address a register of one processor holds. It refreshes on its own
// timer, and a word can be written while that processor holds still.

#include <QDialog>
#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace nimbrel {

class Machine;
class RepeatingTimer;

constexpr int MemoryViewTimerId = 1127;
constexpr int MemoryViewRefreshMs = 250;
constexpr int MemoryViewLines = 16;

class MemoryView : public QDialog {
    Q_OBJECT
public:
    explicit MemoryView(Machine& machine, QWidget* owner = nullptr);

    // The controls, for the tests.
    QLineEdit* processorEdit() const { return processorBox; }
    QLineEdit* addressEdit() const { return addressBox; }
    QComboBox* followBox() const { return follow; }
    QPlainTextEdit* dumpView() const { return dump; }
    QLineEdit* writeAddressEdit() const { return writeAddress; }
    QLineEdit* writeValueEdit() const { return writeValue; }
    QPushButton* writeButton() const { return write; }
    RepeatingTimer& refreshTimer() { return *timer; }

    // Reads the controls and shows memory again.
    void refresh();

private:
    int processor() const;
    // Paused, at a breakpoint, halted or stopped: its registers hold still.
    bool processorStill() const;
    void writeWord();

    Machine& machine;
    uint32_t shownAddress = 0;
    QLineEdit* processorBox = nullptr;
    QLineEdit* addressBox = nullptr;
    QComboBox* follow = nullptr;
    QPlainTextEdit* dump = nullptr;
    QLineEdit* writeAddress = nullptr;
    QLineEdit* writeValue = nullptr;
    QPushButton* write = nullptr;
    QLabel* status = nullptr;
    RepeatingTimer* timer = nullptr;
};

}  // namespace nimbrel
