// The desktop program: asks for the machine's sizes, builds the machine and
// shows the main window.
//
//   nimbrel [--host-files DIR]

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <string>

#include "platform/qt/AppIcon.h"
#include "platform/qt/QtHostServices.h"
#include "shell/DataFiles.h"
#include "shell/gui/AcornSetup.h"
#include "shell/gui/MainWindow.h"

using namespace nimbrel;

namespace {

// The folder given with --host-files (empty when none); false, with a line
// on stderr, when it is missing or not a folder.
bool hostFilesOption(const QStringList& arguments, std::string& folder) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] != QStringLiteral("--host-files")) continue;
        if (i + 1 >= arguments.size()) {
            std::fprintf(stderr, "nimbrel: --host-files needs a folder\n");
            return false;
        }
        folder = arguments[++i].toStdString();
        if (folder.empty() || !isHostFilesFolder(folder)) {
            std::fprintf(stderr, "nimbrel: --host-files: '%s' is not a folder\n", folder.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nimbrel"));
    QApplication::setWindowIcon(appIcon());
    QtHostServices host;

    MachineConfig config;
    if (!hostFilesOption(QApplication::arguments(), config.hostFilesFolder)) return 2;

    AcornSetupDialog setup(config, host);
    if (setup.exec() != QDialog::Accepted) return 0;

    config = setup.values();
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
