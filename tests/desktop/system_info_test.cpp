// The System Info dialog on its own: what it reads back when a number is
// bad, how Enter differs from Escape, and paths too long for a ROM row.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "desktop/SystemInfo.h"
#include "desktop/toolkit/DialogExchange.h"
#include "tests/desktop/GuiTest.h"

namespace nimbrel::test {
namespace {

SystemInfoFields sampleFields() {
    SystemInfoFields f;
    f.sizes.mainMemoryKB = 3104;
    f.sizes.screenMemoryKB = 480;
    f.sizes.highRomKB = 512;
    f.sizes.processorCount = 2;
    f.rows = {{{"a.arm", 0, true}, {"b.arm", 2000000, true}, {"", 0, false}}};
    f.startAddress = 2000000;
    return f;
}

TEST(SystemInfoDialog, ABadAddressStopsTheReadingWhereItStands) {
    CapturingHost host;
    SystemInfoDialog dialog(sampleFields(), host);
    dialog.show();
    dialog.row(0).path->setText("new.arm");
    dialog.row(2).enabled->setChecked(true);
    dialog.row(0).address->setText("16");
    dialog.row(1).address->setText("two");
    dialog.row(2).address->setText("32");
    dialog.startAddressEdit()->setText("64");

    // Enter: the prompt, and the dialog stays open.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0], integerPrompt);

    // Escape closes all the same; what came before the bad edit is taken.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(host.messages().size(), 2u);
    const SystemInfoFields& v = dialog.values();
    EXPECT_EQ(v.rows[0].path, "new.arm");
    EXPECT_TRUE(v.rows[2].enabled);
    EXPECT_EQ(v.rows[0].address, 16);
    EXPECT_EQ(v.rows[1].address, 2000000);
    EXPECT_EQ(v.rows[2].address, 0);
    EXPECT_EQ(v.startAddress, 2000000);
}

TEST(SystemInfoDialog, EnterClosesWhenEveryNumberReads) {
    CapturingHost host;
    SystemInfoDialog dialog(sampleFields(), host);
    dialog.show();
    dialog.row(1).enabled->setChecked(false);
    dialog.startAddressEdit()->setText("-4");
    QTest::keyClick(dialog.startAddressEdit(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.values().rows[1].enabled);
    EXPECT_EQ(dialog.values().startAddress, -4);
    EXPECT_TRUE(host.messages().empty());
}

TEST(SystemInfo, APathTooLongForARomRowIsRefused) {
    GuiMachine gui;
    Machine& m = gui.machine();
    SystemInfoFields f = systemInfoOf(m);
    std::string oldPath = m.romRows[0].path;
    f.rows[0].path = std::string(RomPathCapacity + 1, 'x');
    f.rows[0].address = 1024;
    f.rows[1].path = std::string(RomPathCapacity, 'y');  // just fits
    applySystemInfo(f, m, gui.host);
    ASSERT_EQ(gui.host.messages().size(), 1u);
    EXPECT_NE(gui.host.messages()[0].find("row 1"), std::string::npos);
    EXPECT_EQ(m.romRows[0].path, oldPath);
    EXPECT_EQ(m.romRows[0].address, 1024);
    EXPECT_EQ(m.romRows[1].path, f.rows[1].path);
}

// A start address Reset cannot branch to is refused with a message and the
// old one kept; 0 (leave word 0 alone) and a word inside memory are taken.
TEST(SystemInfo, AStartAddressResetCannotBranchToIsRefused) {
    GuiMachine gui;
    Machine& m = gui.machine();
    struct Case {
        int32_t address;
        bool taken;
    } cases[] = {{-4, false}, {32770, false}, {int32_t(m.memorySize()), false}, {0, true}, {32768, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        m.startAddress = 2000000;
        gui.host.clear();
        SystemInfoFields f = systemInfoOf(m);
        f.startAddress = c.address;
        applySystemInfo(f, m, gui.host);
        EXPECT_EQ(m.startAddress, c.taken ? c.address : 2000000);
        EXPECT_EQ(gui.host.messages().size(), c.taken ? 0u : 1u);
    }
}

// The host files folder is shown, chosen with Browse and taken when it is a
// folder; anything else keeps the old one, with a message.
TEST(SystemInfo, TheHostFilesFolder) {
    GuiMachine gui;
    Machine& m = gui.machine();
    QTemporaryDir dir;
    onNextModal([&](QWidget* w) {
        auto* d = qobject_cast<SystemInfoDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->hostFilesEdit()->text().toStdString(), m.hostFilesFolder());
        onNextModal([&](QWidget* folderDialog) {
            auto* f = qobject_cast<QFileDialog*>(folderDialog);
            ASSERT_NE(f, nullptr);
            f->setDirectory(dir.path());
            f->selectFile(dir.path());
            static_cast<QDialog*>(f)->accept();
        });
        d->hostFilesBrowseButton()->click();
        d->reject();
    });
    gui.window->runCommand(40027);
    EXPECT_EQ(std::filesystem::path(m.hostFilesFolder()), std::filesystem::path(dir.path().toStdString()));
    EXPECT_TRUE(gui.host.messages().empty());

    SystemInfoFields f = systemInfoOf(m);
    f.hostFilesFolder = dir.filePath("missing").toStdString();
    applySystemInfo(f, m, gui.host);
    EXPECT_EQ(std::filesystem::path(m.hostFilesFolder()), std::filesystem::path(dir.path().toStdString()));
    ASSERT_EQ(gui.host.messages().size(), 1u);
    EXPECT_NE(gui.host.messages()[0].find("is not a folder"), std::string::npos);
}

}  // namespace
}  // namespace nimbrel::test
