// The desktop program: reads its command line, asks for the machine's sizes
// (unless --go), builds the machine and shows the main window.
//
//   nimbrel [--main-kb M] [--screen-kb S] [--rom-kb R] [--processors N]
//           [--rom PATH[@ADDR]]... [--start ADDR] [--chardata PATH]
//           [--host-files DIR] [--core translator|interpreter] [--go]
//           [--gdb [HOST:]PORT] [--history-mb MB] [--help] [--version]

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/AcornSetup.h"
#include "desktop/DesktopOptions.h"
#include "desktop/MainWindow.h"
#include "desktop/toolkit/AppIcon.h"
#include "desktop/toolkit/QtHostServices.h"
#include "frontend/ProgramVersion.h"
#include "gdb/GdbServer.h"
#include "platform/HostFiles.h"

using namespace nimbrel;

namespace {

constexpr int BadArguments = 2;

int refuse(const std::string& error) {
    std::fprintf(stderr, "nimbrel: %s\n", error.c_str());
    return BadArguments;
}

int printVersion() {
    std::fputs(versionLine("nimbrel").c_str(), stdout);
    return 0;
}

int printUsage() {
    std::fputs(desktopUsage().c_str(), stdout);
    return 0;
}

std::vector<std::string> argumentsAfterName(const QStringList& arguments) {
    std::vector<std::string> args;
    for (const QString& a : arguments.mid(1)) args.push_back(a.toStdString());
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    ignoreFileSizeSignal();
    // Read before Qt starts, so that --help and --version need no display.
    // Should the command line not parse, it may hold Qt's own options: read
    // again once Qt has taken them.
    std::string error;
    std::optional<DesktopOptions> options = parseDesktopOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (options && options->help) return printUsage();
    if (options && options->version) return printVersion();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nimbrel"));
    QApplication::setWindowIcon(appIcon());
    QtHostServices host;

    if (!options) {
        options = parseDesktopOptions(argumentsAfterName(QApplication::arguments()), error);
        if (!options) return refuse(error);
        if (options->help) return printUsage();
    }
    if (options->version) return printVersion();
    MachineConfig config;
    if (!machineConfigFrom(*options, config, error)) return refuse(error);

    if (options->go) {
        if (const SetupRule* rule = firstFailingSetupRule(config)) return refuse(rule->message);
    } else {
        AcornSetupDialog setup(config, host);
        setup.setHistoryMegabytes(options->historyMB);
        if (setup.exec() != QDialog::Accepted) return 0;
        options->historyMB = setup.historyMegabytes();
        const MachineConfig& chosen = setup.values();
        config.mainMemoryKB = chosen.mainMemoryKB;
        config.screenMemoryKB = chosen.screenMemoryKB;
        config.highRomKB = chosen.highRomKB;
        config.processorCount = chosen.processorCount;
    }

    std::unique_ptr<MainWindow> window = MainWindow::create(config, host, error, options->core);
    if (!window) {
        if (options->go) return refuse(error);
        host.messageBox(error);
        return 0;
    }
    window->setHistoryMegabytes(options->historyMB);
    // A --start the machine cannot use, said where the user is looking.
    if (!applyRomOptions(*options, window->machine(), error)) {
        host.messageBox(error);
        return BadArguments;
    }
    if (options->gdb) {
        if (!window->serveGdb(options->gdbHost, options->gdbPort, error)) return refuse("--gdb: " + error);
        std::fprintf(stderr, "nimbrel: GDB server listening on %s\n", window->gdbServer()->where().c_str());
    }
    window->showAsRemembered();
    window->repaint();
    if (options->go) window->resetAndContinue(!options->gdb);
    return app.exec();
}
