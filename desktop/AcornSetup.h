#pragma once
// The setup dialog: the machine's memory sizes and processor count, asked
// for once at start-up, and the history Record keeps. "Go" (or Enter)
// accepts only values that pass the setup rules; a failing rule is
// reported, its value corrected in the dialog, and the dialog stays open.

#include <QDialog>
#include <array>

#include "desktop/DesktopOptions.h"
#include "machine/Machine.h"

class QLineEdit;
class QPushButton;

namespace nimbrel {

class HostServices;

class AcornSetupDialog : public QDialog {
    Q_OBJECT
public:
    AcornSetupDialog(const MachineConfig& defaults, HostServices& host, QWidget* parent = nullptr);

    // The values the dialog holds; after "Go" they pass every rule.
    const MachineConfig& values() const { return config; }
    // The history bound in MB; after "Go" within MinHistoryMB..MaxHistoryMB.
    uint32_t historyMegabytes() const { return uint32_t(historyMB); }
    void setHistoryMegabytes(uint32_t megabytes);
    QLineEdit* edit(int index) const { return edits[index]; }  // main, screen, high ROM, processors
    QLineEdit* historyEdit() const { return historyBox; }
    QPushButton* goButton() const { return go; }

private:
    void onGo();
    bool storeControls();
    void loadControls();

    MachineConfig config;
    HostServices& host;
    std::array<QLineEdit*, 4> edits{};
    QLineEdit* historyBox = nullptr;
    int32_t historyMB;
    QPushButton* go = nullptr;
};

}  // namespace nimbrel
