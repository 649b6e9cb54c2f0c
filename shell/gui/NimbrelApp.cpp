// The desktop program: asks for the machine's sizes, builds the machine and
// shows the main window.

#include <QApplication>

#include "platform/qt/AppIcon.h"
#include "platform/qt/QtHostServices.h"
#include "shell/DataFiles.h"
#include "shell/gui/AcornSetup.h"
#include "shell/gui/MainWindow.h"

using namespace nimbrel;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nimbrel"));
    QApplication::setWindowIcon(appIcon());
    QtHostServices host;

    AcornSetupDialog setup(MachineConfig{}, host);
    if (setup.exec() != QDialog::Accepted) return 0;

    MachineConfig config = setup.values();
    config.charDataPath = dataFileOrName("CharData");
    std::string error;
    std::unique_ptr<MainWindow> window = MainWindow::create(config, host, error);
    if (!window) {
        host.messageBox(error);
        return 0;
    }
    window->showMaximized();
    window->repaint();
    return app.exec();
}
