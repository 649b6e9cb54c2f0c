/*
 * Keeps four machine numbers and a history bound in config and historyMB, with the line edits as
 * their text. Go copies the text into these members, runs the checks on the members, and closes
 * the dialog only when they pass. Where a check corrects a member, loadControls() writes it back
 * so that text and members agree again.
 */
#include "desktop/AcornSetup.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "desktop/toolkit/DialogExchange.h"
#include "frontend/MachineSizes.h"
#include "platform/HostServices.h"

namespace nimbrel {

AcornSetupDialog::AcornSetupDialog(const MachineConfig& defaults, HostServices& hostServices, QWidget* parent)
    : QDialog(parent), config(defaults), host(hostServices), historyMB(int32_t(DefaultHistoryMB)) {
    setWindowTitle(QStringLiteral("Acorn Setup ..."));
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 4; ++i) {
        edits[i] = new QLineEdit(this);
        edits[i]->setMaxLength(11);
        grid->addWidget(new QLabel(QString::fromUtf8(machineSizes[i].setupLabel), this), i, 0);
        grid->addWidget(edits[i], i, 1);
        grid->addWidget(new QLabel(QString::fromUtf8(machineSizes[i].unit), this), i, 2);
    }
    historyBox = new QLineEdit(this);
    historyBox->setMaxLength(11);
    grid->addWidget(new QLabel(QStringLiteral("History kept by Record"), this), 4, 0);
    grid->addWidget(historyBox, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("MB"), this), 4, 2);
    go = new QPushButton(QStringLiteral("Go"), this);
    go->setDefault(true);
    grid->addWidget(go, 5, 1, 1, 2, Qt::AlignRight);
    connect(go, &QPushButton::clicked, this, &AcornSetupDialog::onGo);
    loadControls();
}

// Takes the value unchecked; one out of range is shown as it is and corrected on Go.
void AcornSetupDialog::setHistoryMegabytes(uint32_t megabytes) {
    historyMB = int32_t(megabytes);
    loadSigned(historyBox, historyMB);
}

// Stops at the first edit that storeSigned() refuses: the edits before it are already stored by
// then, those after it are not.
bool AcornSetupDialog::storeControls() {
    for (int i = 0; i < 4; ++i)
        if (!storeSigned(edits[i], config.*machineSizes[i].field, host)) return false;
    return storeSigned(historyBox, historyMB, host);
}

void AcornSetupDialog::loadControls() {
    for (int i = 0; i < 4; ++i) loadSigned(edits[i], config.*machineSizes[i].field);
    loadSigned(historyBox, historyMB);
}

void AcornSetupDialog::onGo() {
    if (!storeControls()) return;
    if (const SetupRule* rule = firstFailingSetupRule(config)) {
        host.messageBox(rule->message);
        // Only the first failing rule is handled on each press; another one shows up at the next
        // Go.
        rule->apply(config);
        loadControls();
        return;
    }
    // Compared as signed numbers, so that a negative entry such as -5 is raised to MinHistoryMB
    // and never reaches the unsigned historyMegabytes().
    if (historyMB < int32_t(MinHistoryMB) || historyMB > int32_t(MaxHistoryMB)) {
        host.messageBox("The history kept by Record must be 1 to 65536 MB");
        historyMB = std::clamp(historyMB, int32_t(MinHistoryMB), int32_t(MaxHistoryMB));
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
