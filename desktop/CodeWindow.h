#pragma once
// The Code window: the disassembly around the selected processor's next
// instruction with its symbols and a gutter of breakpoints (click to set or
// clear one on every processor), the registers of every mode, the flags and
// the mode, and every processor with its state and PC. Continue (F5), Pause
// (Shift+F5), Step (F7), Step Over (F10) and Run to Cursor drive the
// machine through its debug target; on the recording schedule Continue,
// Pause and Step go in through the window's machine input, and Step Over
// and Run to Cursor (which lean on the processors' own threads) are not
// offered. It refreshes on every stop, taken on a
// timer of its own, and on the main window's refresh timer while running.
// Non-modal: closing it only hides it.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "frontend/CodeListing.h"
#include "frontend/StepControl.h"
#include "machine/DebugTarget.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace nimbrel {

class Machine;
class MachineInput;

constexpr int CodeWindowLines = 24;
constexpr int StopPollMs = 25;

// The gutter, address, label and instruction columns of the code table.
enum CodeColumn { GutterColumn, AddressColumn, LabelColumn, InstructionColumn, CodeColumns };

class CodeWindow : public QWidget {
    Q_OBJECT
public:
    explicit CodeWindow(MachineInput& input, QWidget* parent = nullptr);

    void showRestored();
    // Reads the processors again: states and PCs, and the selected one's
    // registers and code when it does not run.
    void refresh();
    int selectedProcessor() const { return selected; }
    void selectProcessor(int n);
    // The reason the window may not drive the machine now, or empty: while
    // another debugger owns it, the commands are disabled with that reason
    // in the window's status line.
    void setOwnerCheck(std::function<QString()> check);

    void onContinue();
    void onPause();
    void onStep();
    void onStepOver();
    void onRunToCursor();
    // Sets or clears the breakpoint on code line `row` on every processor.
    void toggleBreakpoint(int row);

    // The controls, for the tests.
    QTableWidget* codeTable() const { return code; }
    QTableWidget* registerTable() const { return registers; }
    QTableWidget* processorTable() const { return processors; }
    QLabel* flagsLabel() const { return flags; }
    QLabel* statusLabel() const { return status; }
    QPushButton* continueButton() const { return continueB; }
    QPushButton* pauseButton() const { return pauseB; }
    QPushButton* stepButton() const { return stepB; }
    QPushButton* stepOverButton() const { return stepOverB; }
    QPushButton* runToCursorButton() const { return runToB; }
    // The address of code line `row`, when it shows one.
    bool lineAddress(int row, uint32_t& address) const;

private:
    void buildControls();
    void takeStops();
    void showProcessors();
    void showRegisters(bool values);
    void showCode();
    void fillCode(uint32_t first);
    void updateButtons();
    bool anyExecutes();
    void say(const QString& text);
    QString refusal() const { return ownerCheck ? ownerCheck() : QString(); }

    MachineInput& input;  // what the window sends; on the schedule, also whether a processor stands still
    Machine& machine;
    DebugTarget& target;
    StepControl control;
    StopCursor cursor;
    int selected = 1;
    std::vector<CodeLine> lines;
    uint32_t cursorFollows = NoBreakpoint;  // the next instruction the cursor was put on
    std::function<QString()> ownerCheck;
    QString message;

    QTableWidget *code = nullptr, *registers = nullptr, *processors = nullptr;
    QLabel *flags = nullptr, *mode = nullptr, *pc = nullptr, *status = nullptr;
    QPushButton *continueB = nullptr, *pauseB = nullptr, *stepB = nullptr, *stepOverB = nullptr, *runToB = nullptr;
    QTimer* stopTimer = nullptr;
};

}  // namespace nimbrel
