#pragma once
// The setup dialog: the machine's memory sizes and processor count, asked
// for once at start-up. "Go" (or Enter) accepts only values that pass the
// setup rules; a failing rule is reported, its value corrected in the
// dialog, and the dialog stays open.

#include <QDialog>
#include <array>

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
    QLineEdit* edit(int index) const { return edits[index]; }  // main, screen, high ROM, processors
    QPushButton* goButton() const { return go; }

private:
    void onGo();
    bool storeControls();
    void loadControls();

    MachineConfig config;
    HostServices& host;
    std::array<QLineEdit*, 4> edits{};
    QPushButton* go = nullptr;
};

}  // namespace nimbrel
