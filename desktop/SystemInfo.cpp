#include "desktop/SystemInfo.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "desktop/toolkit/DialogExchange.h"
#include "desktop/toolkit/FileDialog.h"
#include "frontend/MachineSizes.h"
#include "platform/HostServices.h"

namespace nimbrel {

SystemInfoFields systemInfoOf(const Machine& m) {
    SystemInfoFields f;
    f.sizes.mainMemoryKB = int32_t((m.writableSize() - m.screenMemorySize()) / 1024);
    f.sizes.screenMemoryKB = int32_t(m.screenMemorySize() / 1024);
    f.sizes.highRomKB = int32_t((m.memorySize() - m.writableSize()) / 1024);
    f.sizes.processorCount = m.processorCount();
    f.rows = m.romRows;
    f.startAddress = m.startAddress;
    f.hostFilesFolder = m.hostFilesFolder();
    return f;
}

void applySystemInfo(const SystemInfoFields& fields, Machine& machine, HostServices& host) {
    for (int i = 0; i < RomRowCount; ++i) {
        const RomRow& in = fields.rows[i];
        RomRow& row = machine.romRows[i];
        if (in.path.size() > RomPathCapacity)
            host.messageBox("The ROM file path of row " + std::to_string(i + 1) + " is longer than " +
                            std::to_string(RomPathCapacity) + " characters; the row keeps its old path");
        else
            row.path = in.path;
        row.enabled = in.enabled;
        row.address = in.address;
    }
    // Only a start address the user changed is checked: the one the machine
    // holds may lie outside a small machine, and Reset reports that.
    const char* problem = fields.startAddress == machine.startAddress
                              ? nullptr
                              : startAddressProblem(fields.startAddress, machine.memorySize());
    if (problem)
        host.messageBox("The start address " + std::to_string(fields.startAddress) + " is refused: " + problem +
                        "; it stays " + std::to_string(machine.startAddress));
    else
        machine.startAddress = fields.startAddress;
    if (fields.hostFilesFolder != machine.hostFilesFolder()) {
        if (!fields.hostFilesFolder.empty() && isHostFilesFolder(fields.hostFilesFolder))
            machine.setHostFilesFolder(fields.hostFilesFolder);
        else
            host.messageBox("The host files folder '" + fields.hostFilesFolder + "' is not a folder; it stays '" +
                            machine.hostFilesFolder() + "'");
    }
}

namespace {

constexpr FileDialogSettings romFileDialog{FileDialogKind::Open, "arm", "*.arm", "Acorn ROM files (*.arm) | *.arm|"};

}  // namespace

SystemInfoDialog::SystemInfoDialog(const SystemInfoFields& initial, HostServices& hostServices, QWidget* parent)
    : QDialog(parent), fields(initial), host(hostServices) {
    setWindowTitle(QStringLiteral("System Info"));
    auto* layout = new QVBoxLayout(this);

    auto* hardware = new QGroupBox(QStringLiteral("Hardware Details"), this);
    auto* hardwareGrid = new QGridLayout(hardware);
    for (int i = 0; i < 4; ++i) {
        sizeEdits[i] = new QLineEdit(hardware);
        sizeEdits[i]->setEnabled(false);
        int r = i / 2, c = (i % 2) * 3;
        hardwareGrid->addWidget(new QLabel(QString::fromUtf8(machineSizes[i].infoLabel), hardware), r, c);
        hardwareGrid->addWidget(sizeEdits[i], r, c + 1);
        hardwareGrid->addWidget(new QLabel(QString::fromUtf8(machineSizes[i].unit), hardware), r, c + 2);
    }
    layout->addWidget(hardware);

    auto* software = new QGroupBox(QStringLiteral("Software Details"), this);
    auto* grid = new QGridLayout(software);
    grid->addWidget(new QLabel(QStringLiteral("ROM File"), software), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Address"), software), 0, 3);
    for (int i = 0; i < RomRowCount; ++i) {
        RowControls& r = rows[i];
        r.enabled = new QCheckBox(software);
        r.path = new QLineEdit(software);
        r.path->setMinimumWidth(280);
        r.browse = new QPushButton(QStringLiteral("Browse..."), software);
        r.browse->setAutoDefault(false);
        r.address = new QLineEdit(software);
        grid->addWidget(r.enabled, i + 1, 0);
        grid->addWidget(r.path, i + 1, 1);
        grid->addWidget(r.browse, i + 1, 2);
        grid->addWidget(r.address, i + 1, 3);
        connect(r.browse, &QPushButton::clicked, this, [this, i] { browse(i); });
    }
    startEdit = new QLineEdit(software);
    grid->addWidget(new QLabel(QStringLiteral("Start Address"), software), RomRowCount + 1, 2, Qt::AlignRight);
    grid->addWidget(startEdit, RomRowCount + 1, 3);
    // Where the emulated programs' files (OS_File) are kept.
    hostFiles = new QLineEdit(software);
    hostFilesBrowse = new QPushButton(QStringLiteral("Browse..."), software);
    hostFilesBrowse->setAutoDefault(false);
    grid->addWidget(new QLabel(QStringLiteral("Host Files"), software), RomRowCount + 2, 0);
    grid->addWidget(hostFiles, RomRowCount + 2, 1);
    grid->addWidget(hostFilesBrowse, RomRowCount + 2, 2);
    connect(hostFilesBrowse, &QPushButton::clicked, this, [this] { browseHostFiles(); });
    layout->addWidget(software);
    loadControls();
}

bool SystemInfoDialog::storeControls() {
    fields.hostFilesFolder = hostFiles->text().toStdString();
    for (int i = 0; i < RomRowCount; ++i) fields.rows[i].path = rows[i].path->text().toStdString();
    for (int i = 0; i < RomRowCount; ++i) fields.rows[i].enabled = rows[i].enabled->isChecked();
    for (int i = 0; i < RomRowCount; ++i)
        if (!storeSigned(rows[i].address, fields.rows[i].address, host)) return false;
    return storeSigned(startEdit, fields.startAddress, host);
}

void SystemInfoDialog::loadControls() {
    for (int i = 0; i < 4; ++i) loadSigned(sizeEdits[i], fields.sizes.*machineSizes[i].field);
    for (int i = 0; i < RomRowCount; ++i) {
        rows[i].path->setText(QString::fromStdString(fields.rows[i].path));
        rows[i].enabled->setChecked(fields.rows[i].enabled);
        loadSigned(rows[i].address, fields.rows[i].address);
    }
    loadSigned(startEdit, fields.startAddress);
    hostFiles->setText(QString::fromStdString(fields.hostFilesFolder));
}

void SystemInfoDialog::browse(int index) {
    std::optional<QString> path = runFileDialog(this, romFileDialog);
    if (!path) return;
    storeControls();
    fields.rows[index].path = path->toStdString();
    loadControls();
}

void SystemInfoDialog::browseHostFiles() {
    std::optional<QString> folder = runFolderDialog(this, hostFiles->text());
    if (!folder) return;
    storeControls();
    fields.hostFilesFolder = folder->toStdString();
    loadControls();
}

void SystemInfoDialog::accept() {
    if (storeControls()) QDialog::accept();
}

void SystemInfoDialog::reject() {
    storeControls();
    QDialog::reject();
}

void SystemInfoDialog::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

}  // namespace nimbrel
