#pragma once
// The System Info dialog: shows the machine's sizes and edits the ROM table
// and the start address that the next Reset uses. It has no buttons of its
// own: Escape, the close box and Enter close it, each first reading the
// controls back (Enter stays open when a number cannot be read).

#include <QDialog>
#include <array>

#include "machine/Machine.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace nimbrel {

class HostServices;

struct SystemInfoFields {
    MachineConfig sizes;  // only the four sizes are shown
    std::array<RomRow, RomRowCount> rows;
    int32_t startAddress = 0;
    std::string hostFilesFolder;  // where OS_File keeps the programs' files
};

SystemInfoFields systemInfoOf(const Machine& machine);

// Copies the ROM rows, the start address and the host files folder back
// into the machine. A path too long for a ROM row (RomPathCapacity), a start
// address Reset cannot branch to and a folder that is not one are each
// refused with a message and keep their old values; the rest is taken as
// usual.
void applySystemInfo(const SystemInfoFields& fields, Machine& machine, HostServices& host);

class SystemInfoDialog : public QDialog {
    Q_OBJECT
public:
    SystemInfoDialog(const SystemInfoFields& fields, HostServices& host, QWidget* parent = nullptr);

    const SystemInfoFields& values() const { return fields; }

    void accept() override;  // Enter
    void reject() override;  // Escape and the close box

    struct RowControls {
        QCheckBox* enabled;
        QLineEdit* path;
        QPushButton* browse;
        QLineEdit* address;
    };
    const RowControls& row(int index) const { return rows[index]; }
    QLineEdit* startAddressEdit() const { return startEdit; }
    QLineEdit* hostFilesEdit() const { return hostFiles; }
    QPushButton* hostFilesBrowseButton() const { return hostFilesBrowse; }
    QLineEdit* sizeEdit(int index) const { return sizeEdits[index]; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void browse(int index);
    void browseHostFiles();
    // In the order the fields are exchanged; stops at an edit that does not
    // hold a number, leaving it and the ones after it unread.
    bool storeControls();
    void loadControls();

    SystemInfoFields fields;
    HostServices& host;
    std::array<QLineEdit*, 4> sizeEdits{};
    std::array<RowControls, RomRowCount> rows{};
    QLineEdit* startEdit = nullptr;
    QLineEdit* hostFiles = nullptr;
    QPushButton* hostFilesBrowse = nullptr;
};

}  // namespace nimbrel
