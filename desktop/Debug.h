#pragma once
// The debugger window: one processor's mode, flags, next instruction and
// every register bank; it pauses, continues and single-steps that processor,
// sets or clears its breakpoint, and "+" moves on to the next processor;
// on the recording schedule it also steps that processor back by one
// instruction and runs back to the previous stop. Run control goes in
// through the window's machine input.
// Numbers are decimal. It refreshes only after its own actions. With the
// symbols of an ELF program loaded, the disassembly names branch targets and
// PC-relative addresses, and a box beside it the next instruction's symbol.

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace nimbrel {

class DebugTarget;
class Machine;
class MachineInput;

// What the disassembly box says when the next instruction lies outside the
// memory block.
extern const char* const AddressOutsideMemory;

class DebugWindow : public QDialog {
    Q_OBJECT
public:
    DebugWindow(MachineInput& input, int selectedProcessor, QWidget* owner = nullptr);

    int selectedProcessor() const { return selected; }

    // The controls, for the keyboard-less paths of the tests.
    QPushButton* nextButton() const { return plus; }
    QPushButton* pauseButton() const { return pause; }
    QPushButton* continueButton() const { return resume; }
    QPushButton* stepButton() const { return step; }
    QPushButton* stepBackButton() const { return stepBack; }
    QPushButton* runBackButton() const { return runBack; }
    QCheckBox* breakpointBox() const { return breakpointCheck; }
    QLineEdit* breakpointEdit() const { return addressEdit; }
    QLineEdit* processorEdit() const { return processorBox; }
    QLineEdit* modeEdit() const { return modeBox; }
    QLineEdit* conditionsEdit() const { return conditionsBox; }
    QLineEdit* r15Edit() const { return r15Box; }
    QLineEdit* disassemblyEdit() const { return disassemblyBox; }
    QLineEdit* symbolEdit() const { return symbolBox; }
    QLineEdit* userEdit(int reg) const { return userBoxes[reg]; }     // R0..R14
    QLineEdit* fiqEdit(int reg) const { return fiqBoxes[reg - 8]; }   // R8..R14
    QLineEdit* irqEdit(int reg) const { return irqBoxes[reg - 13]; }  // R13, R14
    QLineEdit* svcEdit(int reg) const { return svcBoxes[reg - 13]; }  // R13, R14

    void reject() override;

private:
    struct Texts {
        QString mode, conditions, r15, disassembly, symbol;
        std::array<QString, 15> user;
        std::array<QString, 7> fiq;
        std::array<QString, 2> irq, svc;
    };

    void buildControls();
    void onPause();
    void onContinue();
    void onStep();
    void onStepBack();
    void onRunBack();
    void onNext();
    void onBreakpointChanged();
    bool isRunning(int n) const;
    // After an action: the texts from the processor (values) or empty.
    void showAfterAction(bool values);
    void refresh();
    // False when the breakpoint address could not be read (it keeps its
    // last stored value).
    bool storeControls();
    void loadControls();

    MachineInput& input;
    Machine& machine;
    DebugTarget& target;
    int selected;
    bool showValues = true;
    Texts texts;
    uint32_t breakpointAddress = 0;
    bool breakpointEnabled = false;

    QLineEdit* processorBox = nullptr;
    QPushButton *plus = nullptr, *pause = nullptr, *resume = nullptr, *step = nullptr;
    QPushButton *stepBack = nullptr, *runBack = nullptr;
    QCheckBox* breakpointCheck = nullptr;
    QLineEdit* addressEdit = nullptr;
    QLineEdit *modeBox = nullptr, *conditionsBox = nullptr, *r15Box = nullptr, *disassemblyBox = nullptr;
    QLineEdit* symbolBox = nullptr;  // the next instruction's symbol, when the loaded program has symbols
    std::array<QLineEdit*, 15> userBoxes{};
    std::array<QLineEdit*, 7> fiqBoxes{};
    std::array<QLineEdit*, 2> irqBoxes{}, svcBoxes{};
};

}  // namespace nimbrel
