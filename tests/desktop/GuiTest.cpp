/*
 * Builds and closes the main window a test works on, and gives tests two ways through Qt's event
 * loop: a queued action for a modal dialog, and a polling wait.
 */
#include "tests/desktop/GuiTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTimer>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace nimbrel::test {

GuiMachine::GuiMachine(MachineConfig config) {
    // Each window starts from the defaults, whatever an earlier one chose.
    QSettings(QStringLiteral("Nimbrel"), QStringLiteral("Nimbrel")).clear();
    config.charDataPath = charDataPath();
    std::string error;
    window = MainWindow::create(config, host, error);
    if (!window) throw std::runtime_error("main window not built: " + error);
}

GuiMachine::~GuiMachine() {
    if (window) window->close();
}

void onNextModal(std::function<void(QWidget*)> action) {
    // Queue this before the command that opens the dialog: the timer fires inside the dialog's own
    // event loop, while the command is still blocked.
    QTimer::singleShot(0, [action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            ADD_FAILURE() << "no modal dialog is open";
            return;
        }
        action(modal);
    });
}

bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

}  // namespace nimbrel::test
