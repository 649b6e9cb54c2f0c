// The System Info dialog on its own: what it reads back when a number is
// bad, how Enter differs from Escape, and paths too long for a ROM row.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "platform/qt/DialogExchange.h"
#include "shell/gui/SystemInfo.h"
#include "tests/gui/GuiTest.h"

namespace nimbrel::test {
namespace {

SystemInfoFields sampleFields() {
    SystemInfoFields f;
    f.mainMemoryKB = 3104;
    f.screenMemoryKB = 480;
    f.highRomKB = 512;
    f.processorCount = 2;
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

}  // namespace
}  // namespace nimbrel::test
