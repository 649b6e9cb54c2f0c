#pragma once
// Helpers for the window tests: a main window over a real machine (host
// threads, as the program runs it) with the host's output captured, and a
// way to act on the modal dialogs that commands open.

#include <functional>
#include <memory>

#include "desktop/MachineInput.h"
#include "desktop/MainWindow.h"
#include "tests/support/TestMachine.h"

class QWidget;

namespace nimbrel::test {

struct GuiMachine {
    explicit GuiMachine(MachineConfig config = {});
    ~GuiMachine();
    Machine& machine() { return window->machine(); }
    MachineInput& input() { return window->machineInput(); }

    CapturingHost host;
    std::unique_ptr<MainWindow> window;
};

// Runs `action` on the modal dialog that is open once control returns to
// the event loop (the one the code under test opens next).
void onNextModal(std::function<void(QWidget*)> action);

// Processes events until done() holds or about ten seconds have passed;
// returns done().
bool waitFor(const std::function<bool()>& done);

}  // namespace nimbrel::test
