// The memory view: words and ASCII of an address or of a register, lines
// beyond the block, and writing a word only while the processor is paused.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "shell/MemoryDump.h"
#include "shell/gui/MainWindow.h"
#include "shell/gui/MemoryView.h"
#include "shell/gui/MenuTable.h"
#include "tests/gui/GuiTest.h"

namespace nimbrel::test {
namespace {

// Empty parts are skipped, so a line break at the end does not count as one more line.
QStringList lines(const MemoryView& v) { return v.dumpView()->toPlainText().split('\n', Qt::SkipEmptyParts); }

TEST(MemoryDump, WordsAsciiAndTheEndOfTheBlock) {
    // One and a half lines of 16 bytes. Words are little-endian: 'N', 'i', 'm', 'b' are 4E 69 6D
    // 62 and show as 626D694E.
    uint8_t bytes[24] = {'N', 'i', 'm', 'b', 0x00, 0x00, 0xA0, 0xE3, 1, 2, 3, 4,
                         5,   6,   7,   8,   'a',  'b',  'c',  'd',  0, 0, 0, 0};
    std::vector<std::string> d = memoryDump(bytes, 24, 2, 3);  // from 0: the address rounds down
    ASSERT_EQ(d.size(), 2u) << "the third line lies wholly beyond the block";
    EXPECT_EQ(d[0], "00000000  626D694E E3A00000 04030201 08070605  Nimb............");
    // Words beyond the block show as dashes, and their places in the ASCII column as spaces.
    EXPECT_EQ(d[1], "00000010  64636261 00000000 -------- --------  abcd....        ");
    // Four lines from here would run past the 32-bit range; they must not wrap round to address 0.
    EXPECT_TRUE(memoryDump(bytes, 24, 0xFFFFFFF0, 4).empty());
    uint32_t a;
    EXPECT_TRUE(parseHexAddress("0x8000", a));
    EXPECT_EQ(a, 0x8000u);
    EXPECT_TRUE(parseHexAddress("ffffffff", a));
    // No digits, a prefix alone, a letter that is no hex digit, and nine digits, more than 32 bits
    // hold.
    for (const char* bad : {"", "0x", "8000g", "123456789"}) EXPECT_FALSE(parseHexAddress(bad, a)) << bad;
}

TEST(MemoryView, OpensFromTheMenuFollowsARegisterAndWritesWhilePaused) {
    GuiMachine gui;
    Machine& m = gui.machine();
    // `words()` is indexed by word, so a byte address is divided by 4.
    m.words()[0x8000 / 4] = 0xE3A00000;
    m.words()[0x9000 / 4] = 0x64636261;
    Processor& p = m.processor(1);  // Paused: its thread leaves the record alone
    p.userBank[1] = 0x9000;
    gui.window->runCommand(command::MemoryView);  // the menu item
    MemoryView* v = gui.window->memoryView();
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(v->windowTitle(), "Memory");
    ASSERT_EQ(lines(*v).size(), MemoryViewLines);
    EXPECT_TRUE(lines(*v)[0].startsWith("00008000  E3A00000 ")) << lines(*v)[0].toStdString();

    v->followBox()->setCurrentIndex(2);  // R1
    EXPECT_TRUE(lines(*v)[0].startsWith("00009000  64636261 ")) << lines(*v)[0].toStdString();
    EXPECT_TRUE(lines(*v)[0].endsWith("abcd............"));

    // Entry 0 goes back to the address typed in the edit.
    v->followBox()->setCurrentIndex(0);
    v->addressEdit()->clear();
    // The block ends at 0x400000, so this types 3ffff8, which rounds down to 3FFFF0, the last line
    // there is.
    QTest::keyClicks(v->addressEdit(), QString::number(m.memorySize() - 8, 16));
    EXPECT_EQ(lines(*v).size(), 1) << "nothing read beyond the block";

    EXPECT_TRUE(v->writeButton()->isEnabled());
    v->writeAddressEdit()->setText("9004");
    v->writeValueEdit()->setText("0x11223344");
    v->writeButton()->click();
    EXPECT_EQ(m.words()[0x9004 / 4], 0x11223344u);

    m.continueAll();
    ASSERT_TRUE(waitFor([&] {
        // The button changes only on a refresh, so each try refreshes first.
        v->refresh();
        return !v->writeButton()->isEnabled();
    })) << "no writing while it runs";
    m.pauseAll();
    v->refresh();
    EXPECT_TRUE(v->writeButton()->isEnabled());
}

}  // namespace
}  // namespace nimbrel::test
