// The main window: its menu, refresh rates, screen sizes, painting, BMP
// files and the dialogs whose values it keeps.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <cstdio>

#include "diagnostics/ExtendedInstructions.h"
#include "diagnostics/TraceLog.h"
#include "diagnostics/TraceWindow.h"
#include "platform/qt/RepeatingTimer.h"
#include "shell/gui/MenuTable.h"
#include "shell/gui/ScreenView.h"
#include "shell/gui/SystemInfo.h"
#include "shell/ScreenImage.h"
#include "tests/gui/GuiTest.h"

namespace nimbrel::test {
namespace {

// One menu entry as the user sees it, under the title of its menu. The defaulted comparison lets a
// whole menu bar be checked against a table with a single EXPECT_EQ.
struct ShownItem {
    std::string menu;
    int command;  // 0: separator
    std::string text;
    bool enabled;
    bool operator==(const ShownItem&) const = default;
};

// GoogleTest finds this operator by itself and uses it to print the entries when a comparison
// fails.
std::ostream& operator<<(std::ostream& os, const ShownItem& i) {
    return os << i.menu << " " << i.command << " \"" << i.text << "\" " << (i.enabled ? "on" : "off");
}

// Flattens the bar into one list, menu by menu in display order. Separators are reduced to command
// 0, no text and disabled, so whatever Qt keeps in them cannot upset the comparison. Each action
// on the bar must own a menu, as its pointer is used unchecked.
std::vector<ShownItem> shownMenu(QMenuBar* bar) {
    std::vector<ShownItem> items;
    for (QAction* menuAction : bar->actions())
        for (QAction* a : menuAction->menu()->actions())
            items.push_back({menuAction->text().toStdString(), a->isSeparator() ? 0 : a->data().toInt(),
                             a->isSeparator() ? "" : a->text().toStdString(),
                             a->isSeparator() ? false : a->isEnabled()});
    return items;
}

TEST(MainWindow, MenuOptionsAsTheTableSays) {
    // The vectors are compared entry by entry, so order and separators count as much as the texts.
    // The '&' marks the keyboard mnemonic and is part of the text. The numbers are the ones the
    // other tests pass to runCommand().
    const std::vector<ShownItem> expected = {
        {"&File", 1124, "&Load image", true},
        {"&File", 40014, "&Save Image", true},
        {"&File", 0, "", false},
        {"&File", 40015, "E&xit", true},
        {"&Control", 1125, "&Reset", true},
        {"&Control", 40019, "&Pause", true},
        {"&Control", 40020, "&Continue", true},
        {"&Screen", 40002, "320 by 256", true},
        {"&Screen", 40003, "640 by 512", true},
        {"&Screen", 40017, "768 by 576", true},
        {"&Screen", 40004, "800 by 600", true},
        {"&Screen", 40016, "832 by 640", true},
        {"&Screen", 40005, "1024 by 768", true},
        {"&Screen", 40006, "1280 by 1024", true},
        {"&Screen", 0, "", false},
        {"&Screen", 40023, "&Don't Refresh", true},
        {"&Screen", 40007, "10 Secs/Refresh", true},
        {"&Screen", 40008, "5 Secs/Refresh", true},
        {"&Screen", 40009, "2 Secs/Refresh", true},
        {"&Screen", 40010, "Every second", true},
        {"&Screen", 40011, "2 Refreshes/Sec", true},
        {"&Screen", 40012, "5 Refreshes/Sec", true},
        {"&Screen", 40013, "10 Refreshes/Sec", true},
        {"&Screen", 40022, "50 Refreshes/Sec", true},
        {"&Screen", 0, "", false},
        {"&Screen", 40018, "&Save as BMP", true},
        {"&Screen", 40021, "&Refresh Now", true},
        {"&Windows", 40025, "&Extended Instructions", true},
        {"&Windows", 40027, "&System Info", true},
        {"&Windows", 40028, "&Trace Window", true},
        {"&Windows", 40049, "&Debug Window", true},
        {"&Windows", 40050, "&Memory Window", false},
        {"&Help", 40032, "&Contents", false},
        {"&Help", 40033, "&Search", false},
        {"&Help", 0, "", false},
        {"&Help", 40035, "&About Nimbrel ...", true},
    };
    GuiMachine gui;
    EXPECT_EQ(shownMenu(gui.window->menuBar()), expected);
    EXPECT_EQ(gui.window->windowTitle(), "Nimbrel");
    EXPECT_FALSE(gui.window->windowIcon().isNull());
}

TEST(MainWindow, StartsIdleWithTheDefaultRomTableAndRefreshTimer) {
    GuiMachine gui;
    Machine& m = gui.machine();
    EXPECT_EQ(m.processor(1).runState.load(), Paused);
    // The three memory sizes in KB add up to this: 3104 + 480 + 512 = 4096 KB, or 4194304 bytes.
    EXPECT_EQ(m.memorySize(), 4194304u);
    // Only the end of the path is compared, because what comes before it depends on where the
    // program is.
    EXPECT_TRUE(m.romRows[0].path.ends_with("ROMs/OS.arm"));
    EXPECT_EQ(m.romRows[0].address, 0);
    EXPECT_TRUE(m.romRows[1].path.ends_with("ROMs/Basic.arm"));
    EXPECT_EQ(m.romRows[1].address, 2000000);
    EXPECT_TRUE(m.romRows[0].enabled && m.romRows[1].enabled && !m.romRows[2].enabled);
    EXPECT_EQ(m.startAddress, 2000000);
    // 200 ms is five refreshes a second, the same as command 40012 sets.
    EXPECT_EQ(gui.window->refreshInterval(), 200);
    EXPECT_EQ(gui.window->refreshTimer().identifier(), 1126);
    EXPECT_TRUE(gui.window->refreshTimer().isActive());
    EXPECT_EQ(gui.window->refreshTimer().period(), 200);
    EXPECT_FALSE(gui.window->traceWindow().isVisible());
}

TEST(MainWindow, RefreshRateCommands) {
    struct Rate {
        int command, intervalMs;
    };
    // Commands with the interval each gives in milliseconds, for example 5 refreshes a second as
    // 1000 / 5 = 200. An interval of 0 means that the timer does not run at all.
    const Rate rates[] = {{40023, 0},   {40007, 10000}, {40008, 5000}, {40009, 2000}, {40010, 1000},
                          {40011, 500}, {40012, 200},   {40013, 100},  {40022, 20}};
    GuiMachine gui;
    RepeatingTimer& timer = gui.window->refreshTimer();
    for (const Rate& r : rates) {
        SCOPED_TRACE(r.command);
        gui.window->runCommand(r.command);
        EXPECT_EQ(gui.window->refreshInterval(), r.intervalMs);
        EXPECT_EQ(timer.isActive(), r.intervalMs != 0);
        // With refreshing off, the timer only has to be stopped; the period it keeps is left open.
        if (r.intervalMs != 0) {
            EXPECT_EQ(timer.period(), r.intervalMs);
        }
        // Choosing the current rate again leaves the timer as it runs.
        int starts = timer.starts();
        // A restart would begin the current interval anew and put off the next refresh, so the
        // count of starts must not move. For the first row this also shows that a stopped timer
        // stays stopped.
        gui.window->runCommand(r.command);
        EXPECT_EQ(timer.starts(), starts);
        EXPECT_EQ(timer.isActive(), r.intervalMs != 0);
    }
}

TEST(MainWindow, ScreenSizeCommandsGiveTheClientAreaThatSize) {
    GuiMachine gui;
    // The window has to be on screen first, since the sizes checked below are those the layout
    // gives to a visible window.
    gui.window->show();
    for (const ScreenSizeCommand& s : screenSizeCommands()) {
        SCOPED_TRACE(s.command);
        gui.window->runCommand(s.command);
        // The new size may take effect only after events have been processed, so the test waits
        // for it. ASSERT ends the test at the first size that never comes.
        ASSERT_TRUE(waitFor([&] { return gui.window->screenView()->size() == QSize(s.width, s.height); }))
            << gui.window->screenView()->width() << " x " << gui.window->screenView()->height();
    }
}

TEST(MainWindow, PaintsScreenMemoryUnscaledThroughThePalette) {
    GuiMachine gui;
    gui.window->show();
    Machine& m = gui.machine();
    uint8_t* frame = m.screenMemory();
    // Bytes and the colours they must show as, in pairs. Bits 2 and 4 (0x14) give red 192, bits 5
    // and 6 (0x60) green 192, and bits 3 and 7 (0x88) blue 192. The low two bits raise all three
    // channels together, by 48 when both are set, so 0xFF comes to 192 + 48 = 240 in each.
    const uint8_t bytes[] = {0x00, 0x03, 0x14, 0x60, 0x88, 0xFF};
    const QRgb shown[] = {qRgb(0, 0, 0),   qRgb(48, 48, 48), qRgb(192, 0, 0),
                          qRgb(0, 192, 0), qRgb(0, 0, 192),  qRgb(240, 240, 240)};
    for (int i = 0; i < 6; ++i) frame[i] = bytes[i];
    // The frame is 640 bytes wide and 512 rows high with one byte a pixel, so this is offset
    // 327679, the last of 327680.
    frame[511 * 640 + 639] = 0xFF;  // bottom-right pixel of the frame

    gui.window->runCommand(40002);  // 320 by 256: only the top-left quarter shows
    ASSERT_TRUE(waitFor([&] { return gui.window->screenView()->size() == QSize(320, 256); }));
    QImage small = gui.window->screenView()->grab().toImage();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(small.pixel(i, 0), shown[i]) << "byte " << int(bytes[i]);
    // This pixel is byte 255 * 640 + 319 of the frame, which was never set. Had the frame been
    // scaled down to fit, the white pixel from its far corner would be here instead.
    EXPECT_EQ(small.pixel(319, 255), qRgb(0, 0, 0));

    gui.window->runCommand(40005);  // 1024 by 768: the whole frame in the top-left corner
    ASSERT_TRUE(waitFor([&] { return gui.window->screenView()->size() == QSize(1024, 768); }));
    QImage large = gui.window->screenView()->grab().toImage();
    EXPECT_EQ(large.pixel(2, 0), shown[2]);
    EXPECT_EQ(large.pixel(639, 511), shown[5]);
    // One step to the right of the frame and, on the next line, one below it. What the frame does
    // not cover is painted black, and the picture is not stretched to fill the view.
    EXPECT_EQ(large.pixel(640, 511), qRgb(0, 0, 0));
    EXPECT_EQ(large.pixel(639, 512), qRgb(0, 0, 0));
}

TEST(MainWindow, SavesTheScreenAsBmpAndNamesAFileItCannotCreate) {
    GuiMachine gui;
    gui.machine().screenMemory()[0] = 0x10;
    QTemporaryDir dir;
    QString path = dir.filePath("shot.bmp");
    ASSERT_TRUE(gui.window->saveScreenTo(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bmp = file.readAll();
    // The headers take 14 + 40 bytes and the palette 256 * 4, so the pixels start at 1078. With
    // 640 * 512 = 327680 bytes of pixels the file comes to 328758.
    ASSERT_EQ(bmp.size(), 328758);
    // A BMP normally stores its rows from the bottom up, so the top-left pixel opens the last row,
    // at 1078 + 327040 = 328118.
    EXPECT_EQ(uint8_t(bmp[1078 + 511 * 640]), 0x10);  // top row stored last
    EXPECT_TRUE(gui.host.messages().empty());

    // The folder does not exist, so the file cannot be created. The user must get exactly one
    // message, and it has to name the path.
    QString bad = dir.filePath("missing/dir/shot.bmp");
    EXPECT_FALSE(gui.window->saveScreenTo(bad));
    ASSERT_EQ(gui.host.messages().size(), 1u);
    EXPECT_NE(gui.host.messages()[0].find(bad.toStdString()), std::string::npos);
    EXPECT_FALSE(QFile::exists(bad));
}

// Picks `name` in the file dialog the next command opens.
void chooseInNextFileDialog(const QString& name, std::string* filters = nullptr) {
    // This must be called before the command that opens the dialog, because the command returns
    // only after the dialog has closed. The name is copied into the handler, but filters is a
    // plain pointer, so the string has to live until the dialog has been handled.
    onNextModal([name, filters](QWidget* w) {
        // The cast gives null for any other kind of window, and the ASSERT then leaves just this
        // handler, not the test that installed it.
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        if (filters) *filters = dialog->nameFilters().join(";;").toStdString();
        dialog->selectFile(name);
        // QFileDialog declares accept() protected while QDialog has it public. The call through
        // the base compiles and, being virtual, still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();  // as the Open or Save button does
    });
}

TEST(MainWindow, FileCommandsReportTheChosenPath) {
    GuiMachine gui;
    QTemporaryDir dir;
    std::string filters;

    // Save as BMP: the path on the debug output, then the file.
    QString bmp = dir.filePath("screen.bmp");
    chooseInNextFileDialog(bmp, &filters);
    // The host's debug output builds up over commands, so it is cleared before each one to leave
    // only what that command writes.
    gui.host.clear();
    gui.window->runCommand(40018);
    EXPECT_EQ(filters, "Bitmap files (*.bmp)");
    EXPECT_NE(gui.host.debug().find(bmp.toStdString() + "\n"), std::string::npos);
    // The same size as in the test above: the path chosen in the dialog receives a complete
    // bitmap.
    EXPECT_EQ(QFile(bmp).size(), 328758);

    // Save Image: a name without extension comes back with ".acn"; nothing
    // is written.
    chooseInNextFileDialog(dir.filePath("machine"), &filters);
    gui.host.clear();
    gui.window->runCommand(40014);
    EXPECT_EQ(filters, "Acorn Images (*.acn)");
    // An exact match this time: the path with its added extension is all that the command puts
    // out.
    EXPECT_EQ(gui.host.debug(), dir.filePath("machine.acn").toStdString() + "\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("machine.acn")));

    // Load image: an existing file of any content leaves memory alone.
    QString image = dir.filePath("old.acn");
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xEA\x00\x00\x00 not an image");
    file.close();
    chooseInNextFileDialog(image);
    gui.host.clear();
    gui.window->runCommand(1124);
    EXPECT_EQ(gui.host.debug(), image.toStdString() + "\n");
    // Memory started as zeros, and a first word of zero shows that nothing was loaded at address
    // 0.
    EXPECT_EQ(gui.machine().words()[0], 0u);

    // Cancelled: nothing at all.
    onNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    gui.host.clear();
    gui.window->runCommand(40018);
    EXPECT_EQ(gui.host.debug(), "");
}

TEST(MainWindow, SystemInfoBrowseKeepsEditsMadeSoFar) {
    GuiMachine gui;
    QTemporaryDir dir;
    QString rom = dir.filePath("third.arm");
    QFile file(rom);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    onNextModal([rom](QWidget* w) {
        auto* d = qobject_cast<SystemInfoDialog*>(w);
        ASSERT_NE(d, nullptr);
        // An edit made before browsing. It has to survive the nested dialog and end up in the
        // machine's table.
        d->row(0).address->setText("64");
        // The handler for the file dialog has to be set here, inside the first dialog's handler,
        // because click() returns only after the file dialog has closed.
        chooseInNextFileDialog(rom);
        d->row(2).browse->click();
        EXPECT_EQ(d->row(2).path->text(), rom);
        EXPECT_EQ(d->row(0).address->text(), "64");
        // Browsing fills in the path but does not enable the row; ticking it is left to the user.
        EXPECT_FALSE(d->row(2).enabled->isChecked());
        d->reject();
    });
    gui.window->runCommand(40027);
    // The dialog was closed with reject(), yet both the path and the address have reached the
    // machine. Closing it in that way does not discard edits.
    EXPECT_EQ(gui.machine().romRows[2].path, rom.toStdString());
    EXPECT_EQ(gui.machine().romRows[0].address, 64);
}

TEST(MainWindow, ExtendedInstructionsKeepWhatTheDialogClosedWith) {
    GuiMachine gui;
    // One flag for each box, in the order that onBox() and traceBox() index them. At the start
    // everything is on and only entry 4 is traced.
    EXPECT_EQ(gui.window->extendedOn(), (ExtendedFlags{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(gui.window->extendedTrace(), (ExtendedFlags{0, 0, 0, 0, 1, 0}));
    onNextModal([](QWidget* w) {
        auto* d = qobject_cast<ExtendedInstructionsDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->onBox(4)->isEnabled());
        d->onBox(0)->click();     // untick "Geometry drawing functions"
        d->traceBox(5)->click();  // trace "Emulator detection codes"
        // Qt ignores click() on a disabled button, so entry 4 must still be 1 afterwards.
        d->onBox(4)->click();     // disabled: stays ticked
        d->reject();              // Escape
    });
    gui.window->runCommand(40025);
    // Escape keeps the changes just as Enter does. Only entry 0 of this set and entry 5 of the
    // trace set differ from the defaults.
    EXPECT_EQ(gui.window->extendedOn(), (ExtendedFlags{0, 1, 1, 1, 1, 1}));
    EXPECT_EQ(gui.window->extendedTrace(), (ExtendedFlags{0, 0, 0, 0, 1, 1}));

    onNextModal([](QWidget* w) {
        auto* d = qobject_cast<ExtendedInstructionsDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->onBox(0)->isChecked());  // as it was left
        EXPECT_TRUE(d->traceBox(5)->isChecked());
        // Box 4 is locked in the first column only; its trace box can be changed.
        d->traceBox(4)->click();
        d->accept();  // Enter
    });
    gui.window->runCommand(40025);
    EXPECT_EQ(gui.window->extendedTrace(), (ExtendedFlags{0, 0, 0, 0, 0, 1}));
}

TEST(MainWindow, SystemInfoChangesTheRomTableForTheNextReset) {
    GuiMachine gui;
    onNextModal([](QWidget* w) {
        auto* d = qobject_cast<SystemInfoDialog*>(w);
        ASSERT_NE(d, nullptr);
        // The sizes of the default machine: three amounts of memory in KB, then the number of
        // processors. They are shown but cannot be edited here.
        const char* sizes[] = {"3104", "480", "512", "1"};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(d->sizeEdit(i)->text(), sizes[i]);
            EXPECT_FALSE(d->sizeEdit(i)->isEnabled());
        }
        EXPECT_EQ(d->row(1).address->text(), "2000000");
        EXPECT_EQ(d->startAddressEdit()->text(), "2000000");
        // Rows are indexed from 0, so row(1) is the second row of the ROM table. The third gets a
        // path and an address but stays unticked.
        d->row(1).enabled->click();  // untick row 2
        d->row(2).path->setText("extra.arm");
        d->row(2).address->setText("4096");
        d->startAddressEdit()->setText("0");
        d->reject();  // the close box
    });
    gui.window->runCommand(40027);
    Machine& m = gui.machine();
    EXPECT_FALSE(m.romRows[1].enabled);
    EXPECT_EQ(m.romRows[2].path, "extra.arm");
    EXPECT_EQ(m.romRows[2].address, 4096);
    EXPECT_EQ(m.startAddress, 0);

    // Reset: only row 1 is tried (and disabled, the file being absent in
    // the working directory of this test or not).
    m.romRows[0].path = "no-such-rom.arm";
    // Row 1 is now the only one enabled. Its file cannot be opened, so the reset writes a line to
    // the trace log and switches the row off, and the dialog opened next must show it unticked.
    gui.window->runCommand(1125);
    std::vector<std::string> texts = gui.window->traceLog().texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Can't open rom 'no-such-rom.arm' for reading\n"),
              texts.end());
    EXPECT_FALSE(m.romRows[0].enabled);
    onNextModal([](QWidget* w) {
        auto* d = qobject_cast<SystemInfoDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->row(0).enabled->isChecked());
        d->reject();
    });
    gui.window->runCommand(40027);
}

TEST(MainWindow, ExitStopsEveryProcessorBeforeTheWindowCloses) {
    // Three processors, so that the exit has several threads to wait for. The first three numbers
    // are the default memory sizes.
    GuiMachine gui(MachineConfig{3104, 480, 512, 3});
    gui.window->show();
    gui.window->runCommand(40020);  // Continue: they run over zeroed memory
    gui.window->runCommand(40015);
    // The states are checked straight after the command without any waiting, because the exit must
    // not return before the processor threads have ended. A thread still running could go on using
    // a machine that is being torn down.
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(gui.machine().processor(n).runState.load(), Stopped);
    EXPECT_FALSE(gui.window->isVisible());
    std::string debug = gui.host.debug();
    // Looked up as one string, so the two messages must follow each other directly, with the wait
    // announced before the stop is reported.
    EXPECT_NE(debug.find("Waiting for processor threads to quit\nProcessors stopped\n"), std::string::npos);
}

} // namespace
} // namespace nimbrel::test
