#include "desktop/AcornSetup.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "desktop/toolkit/DialogExchange.h"
#include "frontend/MachineSizes.h"
#include "platform/HostServices.h"

namespace nimbrel {

AcornSetupDialog::AcornSetupDialog(const MachineConfig& defaults, HostServices& hostServices, QWidget* parent)
    : QDialog(parent), config(defaults), host(hostServices) {
    setWindowTitle(QStringLiteral("Acorn Setup ..."));
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 4; ++i) {
        edits[i] = new QLineEdit(this);
        edits[i]->setMaxLength(11);
        grid->addWidget(new QLabel(QString::fromUtf8(machineSizes[i].setupLabel), this), i, 0);
        grid->addWidget(edits[i], i, 1);
        grid->addWidget(new QLabel(QString::fromUtf8(machineSizes[i].unit), this), i, 2);
    }
    go = new QPushButton(QStringLiteral("Go"), this);
    go->setDefault(true);
    grid->addWidget(go, 4, 1, 1, 2, Qt::AlignRight);
    connect(go, &QPushButton::clicked, this, &AcornSetupDialog::onGo);
    loadControls();
}

bool AcornSetupDialog::storeControls() {
    for (int i = 0; i < 4; ++i)
        if (!storeSigned(edits[i], config.*machineSizes[i].field, host)) return false;
    return true;
}

void AcornSetupDialog::loadControls() {
    for (int i = 0; i < 4; ++i) loadSigned(edits[i], config.*machineSizes[i].field);
}

void AcornSetupDialog::onGo() {
    if (!storeControls()) return;
    if (const SetupRule* rule = firstFailingSetupRule(config)) {
        host.messageBox(rule->message);
        rule->apply(config);
        loadControls();
        return;
    }
    // Sizes whose memory block could not exist: said, and left to the user.
    if (const char* problem = sizeProblem(config)) {
        host.messageBox(problem);
        return;
    }
    accept();
}

}  // namespace nimbrel
