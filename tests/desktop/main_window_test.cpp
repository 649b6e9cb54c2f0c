// The main window: its menu, refresh rates, screen sizes, painting, BMP and
// PNG files and the dialogs whose values it keeps.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <regex>
#include <set>

#include "desktop/CodeWindow.h"
#include "desktop/ExtendedInstructions.h"
#include "desktop/MemoryWindow.h"
#include "desktop/MenuTable.h"
#include "desktop/ScreenView.h"
#include "desktop/SystemInfo.h"
#include "desktop/TraceWindow.h"
#include "desktop/toolkit/RepeatingTimer.h"
#include "gdb/GdbPacket.h"
#include "gdb/GdbServer.h"
#include "machine/MachineImage.h"
#include "machine/ScreenImage.h"
#include "os/Keyboard.h"
#include "platform/TcpSocket.h"
#include "platform/TraceLog.h"
#include "tests/desktop/GuiTest.h"
#include "tests/support/BmpImage.h"
#include "tests/support/Loopback.h"
#include "tests/support/PngImage.h"

namespace nimbrel::test {
namespace {

// What choosing a menu item does, seen from outside the window.
enum class Effect {
    Disabled,         // shown disabled; choosing it does nothing
    OpensFileDialog,  // a modal file dialog
    OpensDialog,      // a modal dialog with the title in `detail`
    Traces,           // the trace log gains the line `detail`
    ShowsTraceWindow,
    ShowsMemoryWindow,
    ShowsCodeWindow,
    Repaints,  // the screen is painted at once
    Closes,    // the window closes with every processor stopped
    Scales,    // the view's scale becomes `detail` (0: fit), its item checked
    Paces,     // the machine's pace becomes `detail` instructions a second (0: full speed), its item checked
    Toggles,   // a checkable item: chosen twice, changed and then back again
    Types,     // the clipboard's text is typed into the key buffer
    Recent,    // a submenu of the recent files, enabled when there are some
};

struct ItemBehaviour {
    const char* text;
    Effect effect;
    const char* detail = "";
};

// Every item but the screen sizes and refresh rates, whose texts say what
// they do.
const ItemBehaviour behaviours[] = {
    {"&Load image", Effect::OpensFileDialog},
    {"&Save Image", Effect::OpensFileDialog},
    {"&Open Program...", Effect::OpensFileDialog},
    {"Open Re&cording...", Effect::OpensFileDialog},
    {"Save Recording &As...", Effect::Disabled},  // until Record is checked
    {"Recent &Files", Effect::Recent},
    {"E&xit", Effect::Closes},
    {"&Reset", Effect::Traces, "ROMS loaded"},
    {"&Pause", Effect::Traces, "Processors paused"},
    {"&Continue", Effect::Traces, "Processors continuing"},
    {"Recor&d", Effect::Toggles},
    {"Step &Back", Effect::Disabled},  // until Record is checked
    {"Run Bac&k", Effect::Disabled},
    {"Start &GDB Server", Effect::OpensDialog, "GDB Server"},
    {"&Translate ARM Code", Effect::Toggles},
    {"&Original Speed (4 MIPS)", Effect::Paces, "4000000"},
    {"&Full Speed", Effect::Paces, "0"},
    {"&Save as BMP", Effect::OpensFileDialog},
    {"Save as &PNG", Effect::OpensFileDialog},
    {"&Refresh Now", Effect::Repaints},
    {"&Extended Instructions", Effect::OpensDialog, "Extended Instructions"},
    {"&System Info", Effect::OpensDialog, "System Info"},
    {"&Trace Window", Effect::ShowsTraceWindow},
    {"&Debug Window", Effect::OpensDialog, "Debugger"},
    {"&Memory Window", Effect::ShowsMemoryWindow},
    {"&Code Window", Effect::ShowsCodeWindow},
    {"&Contents", Effect::Disabled},
    {"&Search", Effect::Disabled},
    {"&About Nimbrel ...", Effect::OpensDialog, "About Nimbrel ..."},
    {"&2x", Effect::Scales, "2"},
    {"&3x", Effect::Scales, "3"},
    {"&4x", Effect::Scales, "4"},
    {"&Fit to Window", Effect::Scales, "0"},
    {"&1x", Effect::Scales, "1"},
    {"Correct &Aspect", Effect::Toggles},
    {"F&ull Screen", Effect::Toggles},
    {"&Paste", Effect::Types},
};

// The refresh period a rate's text names, or -1 when it names none.
int periodNamedBy(const std::string& text) {
    std::smatch m;
    if (text == "&Don't Refresh") return 0;
    if (text == "Every second") return 1000;
    if (std::regex_match(text, m, std::regex("(\\d+) Secs/Refresh"))) return std::stoi(m[1]) * 1000;
    if (std::regex_match(text, m, std::regex("(\\d+) Refreshes/Sec"))) return 1000 / std::stoi(m[1]);
    return -1;
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void checkEffect(GuiMachine& gui, QAction* item, const ItemBehaviour& b) {
    MainWindow& window = *gui.window;
    switch (b.effect) {
    case Effect::Disabled: EXPECT_FALSE(item->isEnabled()); return;
    case Effect::OpensFileDialog:
    case Effect::OpensDialog: {
        bool opened = false;
        onNextModal([&](QWidget* w) {
            opened = b.effect == Effect::OpensFileDialog ? qobject_cast<QFileDialog*>(w) != nullptr
                                                         : w->windowTitle() == QString::fromUtf8(b.detail);
            qobject_cast<QDialog*>(w)->reject();
        });
        item->trigger();
        EXPECT_TRUE(opened);
        return;
    }
    case Effect::Traces: {
        // Counted, not taken from the end: running processors may trace too.
        auto lines = [&] {
            std::vector<std::string> texts = window.traceLog().texts();
            return std::count(texts.begin(), texts.end(), b.detail);
        };
        auto before = lines();
        item->trigger();
        EXPECT_EQ(lines(), before + 1);
        return;
    }
    case Effect::ShowsTraceWindow:
        window.traceWindow().hide();
        item->trigger();
        EXPECT_TRUE(window.traceWindow().isVisible());
        window.traceWindow().hide();
        return;
    case Effect::ShowsMemoryWindow:
        item->trigger();
        ASSERT_NE(window.memoryWindow(), nullptr);
        EXPECT_TRUE(window.memoryWindow()->isVisible());
        window.memoryWindow()->hide();
        return;
    case Effect::ShowsCodeWindow:
        item->trigger();
        ASSERT_NE(window.codeWindow(), nullptr);
        EXPECT_TRUE(window.codeWindow()->isVisible());
        window.codeWindow()->hide();
        return;
    case Effect::Repaints: {
        window.setRefreshInterval(0);
        QApplication::processEvents();
        PaintCounter counter;
        window.screenView()->installEventFilter(&counter);
        item->trigger();
        EXPECT_TRUE(waitFor([&] { return counter.paints > 0; }));
        window.screenView()->removeEventFilter(&counter);
        return;
    }
    case Effect::Scales:
        item->trigger();
        EXPECT_EQ(int(window.screenView()->scale()), std::stoi(b.detail));
        EXPECT_TRUE(item->isChecked());
        return;
    case Effect::Paces:
        item->trigger();
        EXPECT_EQ(window.machine().pace(), std::stoul(b.detail));
        EXPECT_TRUE(item->isChecked());
        return;
    case Effect::Toggles:
        ASSERT_TRUE(item->isCheckable());
        for (bool on : {!item->isChecked(), item->isChecked()}) {
            item->trigger();
            EXPECT_EQ(item->isChecked(), on);
        }
        return;
    case Effect::Recent:
        ASSERT_NE(item->menu(), nullptr);
        EXPECT_EQ(item->isEnabled(), !window.recentFiles().empty());
        return;
    case Effect::Types: {
        window.runCommand(40019);  // Pause: nothing reads the keys
        KeyBuffer& keys = gui.machine().shared().keys;
        keys.count = 0;
        QApplication::clipboard()->setText(QStringLiteral("ok\n"));
        item->trigger();
        EXPECT_EQ((std::vector<int>(keys.codes, keys.codes + keys.count)), (std::vector<int>{'o', 'k', 13}));
        return;
    }
    case Effect::Closes:
        item->trigger();
        EXPECT_FALSE(window.isVisible());
        for (int n = 1; n <= gui.machine().processorCount(); ++n)
            EXPECT_EQ(gui.machine().processor(n).runState.load(), RunState::Stopped);
        return;
    }
}

// Every item of the menu, chosen: the screen sizes give the client area
// their texts name and the rates the period theirs name; every other item
// does what the table of behaviours says, and every item the table names is
// there. Exit comes last.
TEST(MainWindow, MenuItemsDoWhatTheirTextsSay) {
    GuiMachine gui;
    MainWindow& window = *gui.window;
    window.show();
    std::vector<std::string> titles;
    std::set<std::string> seen;
    QAction* exit = nullptr;
    for (QAction* menu : window.menuBar()->actions()) {
        titles.push_back(menu->text().toStdString());
        for (QAction* item : menu->menu()->actions()) {
            if (item->isSeparator()) continue;
            std::string text = item->text().toStdString();
            SCOPED_TRACE(text);
            EXPECT_TRUE(seen.insert(text).second) << "twice in the menu";
            std::smatch size;
            if (std::regex_match(text, size, std::regex("(\\d+) by (\\d+)"))) {
                QSize wanted(std::stoi(size[1]), std::stoi(size[2]));
                item->trigger();
                EXPECT_TRUE(waitFor([&] { return window.clientArea()->size() == wanted; }))
                    << window.clientArea()->width() << " x " << window.clientArea()->height();
                continue;
            }
            if (int period = periodNamedBy(text); period >= 0) {
                item->trigger();
                EXPECT_EQ(window.refreshInterval(), period);
                EXPECT_EQ(window.refreshTimer().isActive(), period != 0);
                continue;
            }
            const ItemBehaviour* b = nullptr;
            for (const ItemBehaviour& candidate : behaviours)
                if (text == candidate.text) b = &candidate;
            if (!b) {
                ADD_FAILURE() << "an item without an expected behaviour";
                continue;
            }
            if (b->effect != Effect::Recent) {
                EXPECT_EQ(item->isEnabled(), b->effect != Effect::Disabled);
            }
            if (b->effect == Effect::Closes)
                exit = item;
            else
                checkEffect(gui, item, *b);
        }
    }
    EXPECT_EQ(titles,
              (std::vector<std::string>{"&File", "&Control", "&Screen", "&Windows", "&Help", "&View", "&Edit"}));
    for (const ItemBehaviour& b : behaviours) EXPECT_TRUE(seen.count(b.text)) << "missing: " << b.text;
    EXPECT_EQ(seen.size(), std::size(behaviours) + 7 + 9);  // and seven sizes, nine rates
    ASSERT_NE(exit, nullptr);
    checkEffect(gui, exit, {"E&xit", Effect::Closes});
    EXPECT_EQ(window.windowTitle(), "Nimbrel");
    EXPECT_FALSE(window.windowIcon().isNull());
}

// Commands are how items are told apart (runCommand, the shortcuts): no two
// items may share one.
TEST(MainWindow, EveryMenuItemHasACommandOfItsOwn) {
    std::set<int> commands;
    for (const OptionsItem& item : optionsMenu())
        if (item.command != 0) {
            EXPECT_TRUE(commands.insert(item.command).second) << item.text << " " << item.command;
        }
}

TEST(MainWindow, StartsIdleWithTheDefaultRomTableAndRefreshTimer) {
    GuiMachine gui;
    Machine& m = gui.machine();
    EXPECT_EQ(m.processor(1).runState.load(), RunState::Paused);
    EXPECT_EQ(m.memorySize(), 4194304u);
    EXPECT_TRUE(m.romRows[0].path.ends_with("ROMs/OS.arm"));
    EXPECT_EQ(m.romRows[0].address, 0);
    EXPECT_TRUE(m.romRows[1].path.ends_with("ROMs/Basic.arm"));
    EXPECT_EQ(m.romRows[1].address, 2000000);
    EXPECT_TRUE(m.romRows[0].enabled && m.romRows[1].enabled && !m.romRows[2].enabled);
    EXPECT_EQ(m.startAddress, 2000000);
    EXPECT_EQ(gui.window->refreshInterval(), 200);
    EXPECT_EQ(gui.window->refreshTimer().identifier(), 1126);
    EXPECT_TRUE(gui.window->refreshTimer().isActive());
    EXPECT_EQ(gui.window->refreshTimer().period(), 200);
    EXPECT_FALSE(gui.window->traceWindow().isVisible());
}

// Choosing the rate in use again leaves the timer running as it runs.
TEST(MainWindow, ChoosingTheCurrentRateAgainKeepsTheTimer) {
    GuiMachine gui;
    RepeatingTimer& timer = gui.window->refreshTimer();
    for (int command : {40013, 40023}) {  // 10 Refreshes/Sec, Don't Refresh
        SCOPED_TRACE(command);
        gui.window->runCommand(command);
        bool active = timer.isActive();
        int starts = timer.starts();
        gui.window->runCommand(command);
        EXPECT_EQ(timer.starts(), starts);
        EXPECT_EQ(timer.isActive(), active);
    }
}

TEST(MainWindow, PaintsScreenMemoryUnscaledThroughThePalette) {
    GuiMachine gui;
    gui.window->show();
    Machine& m = gui.machine();
    uint8_t* frame = m.screenMemory();
    const uint8_t bytes[] = {0x00, 0x03, 0x14, 0x60, 0x88, 0xFF};
    const QRgb shown[] = {qRgb(0, 0, 0),   qRgb(48, 48, 48), qRgb(192, 0, 0),
                          qRgb(0, 192, 0), qRgb(0, 0, 192),  qRgb(240, 240, 240)};
    for (int i = 0; i < 6; ++i) frame[i] = bytes[i];
    frame[511 * 640 + 639] = 0xFF;  // bottom-right pixel of the frame

    gui.window->runCommand(40002);  // 320 by 256: only the top-left quarter shows
    ASSERT_TRUE(waitFor([&] { return gui.window->clientArea()->size() == QSize(320, 256); }));
    QImage small = gui.window->screenView()->grab(QRect(0, 0, 320, 256)).toImage();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(small.pixel(i, 0), shown[i]) << "byte " << int(bytes[i]);
    EXPECT_EQ(small.pixel(319, 255), qRgb(0, 0, 0));

    gui.window->runCommand(40005);  // 1024 by 768: the whole frame in the top-left corner
    ASSERT_TRUE(waitFor([&] { return gui.window->clientArea()->size() == QSize(1024, 768); }));
    ASSERT_EQ(gui.window->screenView()->size(), QSize(1024, 768)) << "a view as large as the client";
    QImage large = gui.window->screenView()->grab().toImage();
    EXPECT_EQ(large.pixel(2, 0), shown[2]);
    EXPECT_EQ(large.pixel(639, 511), shown[5]);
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
    ASSERT_EQ(bmp.size(), 328758);
    EXPECT_EQ(uint8_t(bmp[1078 + 511 * 640]), 0x10);  // top row stored last
    EXPECT_TRUE(gui.host.messages().empty());

    QString bad = dir.filePath("missing/dir/shot.bmp");
    EXPECT_FALSE(gui.window->saveScreenTo(bad));
    ASSERT_EQ(gui.host.messages().size(), 1u);
    EXPECT_NE(gui.host.messages()[0].find(bad.toStdString()), std::string::npos);
    EXPECT_FALSE(QFile::exists(bad));
}

// The PNG holds the same picture as the BMP; a file it cannot create is
// named in the message.
TEST(MainWindow, SavesTheScreenAsPngWithTheBmpsPixels) {
    GuiMachine gui;
    uint8_t* screen = gui.machine().screenMemory();
    for (int i = 0; i < 640 * 512; ++i) screen[i] = uint8_t(i * 31 + i / 640);
    QTemporaryDir dir;
    ASSERT_TRUE(gui.window->saveScreenTo(dir.filePath("shot.png"), ScreenFileFormat::Png));
    ASSERT_TRUE(gui.window->saveScreenTo(dir.filePath("shot.bmp"), ScreenFileFormat::Bmp));
    RgbImage png, bmp;
    std::string error;
    ASSERT_TRUE(readPngRgb(dir.filePath("shot.png").toStdString(), png, error)) << error;
    ASSERT_TRUE(readBmpRgb(dir.filePath("shot.bmp").toStdString(), bmp, error)) << error;
    EXPECT_EQ(png.width, 640);
    EXPECT_EQ(png.height, 512);
    EXPECT_TRUE(png.rgb == bmp.rgb);
    EXPECT_TRUE(gui.host.messages().empty());

    QString bad = dir.filePath("missing/shot.png");
    EXPECT_FALSE(gui.window->saveScreenTo(bad, ScreenFileFormat::Png));
    EXPECT_EQ(gui.host.messages(), std::vector<std::string>{"Can't create the PNG image '" + bad.toStdString() + "'"});
}

// Picks `name` in the file dialog the next command opens.
void chooseInNextFileDialog(const QString& name, std::string* filters = nullptr) {
    onNextModal([name, filters](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        if (filters) *filters = dialog->nameFilters().join(";;").toStdString();
        dialog->selectFile(name);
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
    gui.host.clear();
    gui.window->runCommand(40018);
    EXPECT_EQ(filters, "Bitmap files (*.bmp)");
    EXPECT_NE(gui.host.debug().find(bmp.toStdString() + "\n"), std::string::npos);
    EXPECT_EQ(QFile(bmp).size(), 328758);

    // Save as PNG: a name without extension comes back with ".png".
    chooseInNextFileDialog(dir.filePath("screen"), &filters);
    gui.host.clear();
    gui.window->runCommand(command::SaveAsPng);
    EXPECT_EQ(filters, "PNG images (*.png)");
    EXPECT_EQ(gui.host.debug(), dir.filePath("screen.png").toStdString() + "\n");
    RgbImage png;
    EXPECT_TRUE(readPngRgb(dir.filePath("screen.png").toStdString(), png, filters)) << filters;

    // Save Image: a name without extension comes back with ".acn"; the
    // image is written there. (The name is none of the build folder's
    // folders: the dialog would take a folder of the working directory.)
    chooseInNextFileDialog(dir.filePath("session"), &filters);
    gui.host.clear();
    gui.window->runCommand(40014);
    EXPECT_EQ(filters, "Acorn Images (*.acn)");
    EXPECT_EQ(gui.host.debug(), dir.filePath("session.acn").toStdString() + "\n");
    MachineImage saved;
    std::string error;
    EXPECT_TRUE(readImageFile(gui.host, dir.filePath("session.acn").toStdString(), saved, error)) << error;

    // Load image: a file that is not an image is refused with a message and
    // leaves memory alone.
    QString image = dir.filePath("old.acn");
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xEA\x00\x00\x00 not an image");
    file.close();
    chooseInNextFileDialog(image);
    gui.host.clear();
    gui.window->runCommand(1124);
    EXPECT_EQ(gui.host.debug(), image.toStdString() + "\n");
    EXPECT_EQ(gui.host.messages(), std::vector<std::string>{"Can't load the machine image '" + image.toStdString() +
                                                            "': it is not a machine image"});
    EXPECT_EQ(gui.machine().words()[0], 0u);

    // Cancelled: nothing at all.
    onNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    gui.host.clear();
    gui.window->runCommand(40018);
    EXPECT_EQ(gui.host.debug(), "");
}

// An image of the same machine is put back at once, paused; one of another
// processor count only once the user agrees, into a rebuilt machine shown
// in a new view.
TEST(MainWindow, LoadingAnImagePutsTheMachineBackAndRebuildsAfterAsking) {
    GuiMachine gui;
    QTemporaryDir dir;
    QString same = dir.filePath("same.acn");
    gui.machine().words()[100] = 0x1234;
    ASSERT_TRUE(gui.window->saveImageTo(same));
    gui.machine().words()[100] = 0;
    gui.machine().processor(1).userBank[3] = 99;
    ASSERT_TRUE(gui.window->loadImageFrom(same));
    EXPECT_EQ(gui.machine().words()[100], 0x1234u);
    EXPECT_EQ(gui.machine().processor(1).userBank[3], 0u);
    EXPECT_EQ(gui.machine().processor(1).runState.load(), RunState::Paused);

    MachineConfig two;
    two.processorCount = 2;
    two.charDataPath = charDataPath();
    TestMachine other(two);
    other.machine->words()[7] = 77;
    other.cpu(2).userBank[0] = 22;
    MachineImage image = captureImage(*other.machine, {{0, 0, 1, 1, 1, 1}, {1, 0, 0, 0, 0, 0}});
    QString larger = dir.filePath("two.acn");
    std::vector<uint8_t> bytes = encodeImage(image);
    ASSERT_TRUE(gui.host.writeFile(larger.toStdString(), bytes.data(), bytes.size()));

    auto answer = [](QMessageBox::StandardButton button) {
        onNextModal([button](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(),
                      "The image is of a machine with 3104k main memory, 480k screen memory, 512k high ROM and 2 "
                      "processors; this one has 3104k main memory, 480k screen memory, 512k high ROM and 1 "
                      "processor. Rebuild the machine to match?");
            box->button(button)->click();
        });
    };
    // Cut short it is refused before any question, and nothing changes.
    QString cut = dir.filePath("cut.acn");
    ASSERT_TRUE(gui.host.writeFile(cut.toStdString(), bytes.data(), bytes.size() - 1));
    gui.host.clear();
    EXPECT_FALSE(gui.window->loadImageFrom(cut));
    ASSERT_EQ(gui.host.messages().size(), 1u);
    EXPECT_NE(gui.host.messages()[0].find("': it is truncated: section 'MEMO' is longer than the file"),
              std::string::npos)
        << gui.host.messages()[0];
    EXPECT_EQ(gui.machine().words()[100], 0x1234u);

    answer(QMessageBox::No);
    EXPECT_FALSE(gui.window->loadImageFrom(larger));
    EXPECT_EQ(gui.machine().processorCount(), 1);
    EXPECT_EQ(gui.machine().words()[100], 0x1234u);

    ScreenView* oldView = gui.window->screenView();
    answer(QMessageBox::Yes);
    ASSERT_TRUE(gui.window->loadImageFrom(larger));
    EXPECT_EQ(gui.machine().processorCount(), 2);
    EXPECT_EQ(gui.machine().words()[7], 77u);
    EXPECT_EQ(gui.machine().processor(2).userBank[0], 22u);
    EXPECT_NE(gui.window->screenView(), oldView);
    EXPECT_EQ(gui.window->extendedOn(), (ExtendedFlags{0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(gui.window->extendedTrace(), (ExtendedFlags{1, 0, 0, 0, 0, 0}));
    gui.window->runCommand(40020);  // Continue: the rebuilt machine runs
    EXPECT_TRUE(waitFor([&] { return gui.machine().processor(2).runState.load() == RunState::Running; }));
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
        d->row(0).address->setText("64");
        chooseInNextFileDialog(rom);
        d->row(2).browse->click();
        EXPECT_EQ(d->row(2).path->text(), rom);
        EXPECT_EQ(d->row(0).address->text(), "64");
        EXPECT_FALSE(d->row(2).enabled->isChecked());
        d->reject();
    });
    gui.window->runCommand(40027);
    EXPECT_EQ(gui.machine().romRows[2].path, rom.toStdString());
    EXPECT_EQ(gui.machine().romRows[0].address, 64);
}

TEST(MainWindow, ExtendedInstructionsKeepWhatTheDialogClosedWith) {
    GuiMachine gui;
    EXPECT_EQ(gui.window->extendedOn(), (ExtendedFlags{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(gui.window->extendedTrace(), (ExtendedFlags{0, 0, 0, 0, 1, 0}));
    onNextModal([](QWidget* w) {
        auto* d = qobject_cast<ExtendedInstructionsDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->onBox(4)->isEnabled());
        d->onBox(0)->click();     // untick "Geometry drawing functions"
        d->traceBox(5)->click();  // trace "Emulator detection codes"
        d->onBox(4)->click();     // disabled: stays ticked
        d->reject();              // Escape
    });
    gui.window->runCommand(40025);
    EXPECT_EQ(gui.window->extendedOn(), (ExtendedFlags{0, 1, 1, 1, 1, 1}));
    EXPECT_EQ(gui.window->extendedTrace(), (ExtendedFlags{0, 0, 0, 0, 1, 1}));

    onNextModal([](QWidget* w) {
        auto* d = qobject_cast<ExtendedInstructionsDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->onBox(0)->isChecked());  // as it was left
        EXPECT_TRUE(d->traceBox(5)->isChecked());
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
        const char* sizes[] = {"3104", "480", "512", "1"};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(d->sizeEdit(i)->text(), sizes[i]);
            EXPECT_FALSE(d->sizeEdit(i)->isEnabled());
        }
        EXPECT_EQ(d->row(1).address->text(), "2000000");
        EXPECT_EQ(d->startAddressEdit()->text(), "2000000");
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
    gui.window->runCommand(1125);
    std::vector<std::string> texts = gui.window->traceLog().texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Can't open rom 'no-such-rom.arm' for reading\n"), texts.end());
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
    GuiMachine gui(MachineConfig{3104, 480, 512, 3});
    gui.window->show();
    gui.window->runCommand(40020);  // Continue: they run over zeroed memory
    gui.window->runCommand(40015);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(gui.machine().processor(n).runState.load(), RunState::Stopped);
    EXPECT_FALSE(gui.window->isVisible());
    std::string debug = gui.host.debug();
    EXPECT_NE(debug.find("Waiting for processor threads to quit\nProcessors stopped\n"), std::string::npos);
}

// The menu's GDB server on a port the system picks: it says where, and a
// client there is answered.
TEST(MainWindow, StartGdbServerServesTheMachine) {
    GuiMachine gui;
    onNextModal([](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        ASSERT_TRUE(dialog);
        dialog->setIntValue(0);
        dialog->accept();
    });
    gui.window->runCommand(command::GdbServer);
    GdbServer* server = gui.window->gdbServer();
    ASSERT_TRUE(server);
    ASSERT_EQ(gui.host.messages().size(), 1u);
    EXPECT_EQ(gui.host.messages()[0], "GDB server listening on 127.0.0.1:" + std::to_string(server->port()));
    std::unique_ptr<TcpConnection> client = connectLoopback(server->port());
    ASSERT_TRUE(client);
    client->send(gdb::framePacket("qC"));
    std::string got;
    uint8_t buffer[64];
    for (int i = 0; i < 100 && got.find('#') == std::string::npos; ++i)
        if (long n = client->receive(buffer, sizeof buffer, 50); n > 0) got.append(reinterpret_cast<char*>(buffer), n);
    EXPECT_EQ(got.substr(0, 5), "+$QC1");
}

}  // namespace
}  // namespace nimbrel::test
