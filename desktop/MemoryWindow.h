#pragma once
// The memory window: words in hex and their bytes as text from any address,
// or from the address a register of a processor holds; refreshed on the
// main window's refresh timer (a word or an address being typed is left
// alone), and editable while that processor is not running; what is typed
// goes in through the window's machine input. Closing it only hides it.

#include <QWidget>
#include <cstdint>

class QComboBox;
class QLineEdit;
class QScrollBar;
class QSpinBox;
class QTableWidget;

namespace nimbrel {

class EditedCell;
class Machine;
class MachineInput;

constexpr int MemoryWindowLines = 16;

class MemoryWindow : public QWidget {
    Q_OBJECT
public:
    explicit MemoryWindow(MachineInput& input, QWidget* parent = nullptr);

    // Shows it restored, in front.
    void showRestored();
    // Reads memory again (and the followed register, when its processor is
    // not running).
    void refresh();
    // The first line's address.
    uint32_t address() const { return first; }
    void setAddress(uint32_t address);
    // Follows register 0..14 of processor n, or with 15 the address of its
    // next instruction; nothing with -1.
    void follow(int processor, int reg);
    bool editable() const;

    QLineEdit* addressEdit() const { return addressBox; }
    QTableWidget* table() const { return cells; }

private:
    void onAddressEdited();
    void onCellChanged(int row, int column);
    int selectedProcessor() const;
    uint32_t firstLineFor(uint64_t address) const;
    Machine& machine() const;

    MachineInput& input;
    uint32_t first = 0;
    bool filling = false;
    QSpinBox* processorBox = nullptr;
    QComboBox* followBox = nullptr;
    QLineEdit* addressBox = nullptr;
    QTableWidget* cells = nullptr;
    QScrollBar* scroll = nullptr;
    EditedCell* edited = nullptr;
};

}  // namespace nimbrel
