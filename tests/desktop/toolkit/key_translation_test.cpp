// Qt key events to virtual-key codes, and through the screen view into the
// machine's key buffer.

#include <gtest/gtest.h>

#include <QTest>
#include <set>

#include "desktop/ScreenView.h"
#include "desktop/toolkit/KeyTranslation.h"
#include "tests/desktop/GuiTest.h"

namespace nimbrel::test {
namespace {

// Follows input from Qt to the machine in two stages. The first tests check virtualKeyFor and the
// rows of keyTable on their own, without a window. The later ones send key and mouse events to the
// screen view of a GuiMachine and read what arrives in the machine's shared state: codes in the
// key buffer, the Shift flag, and the pointer and button values. takeKeys empties the buffer, so
// each check sees only the keys sent since the last one.
TEST(KeyTranslation, QtKeysToVirtualKeys) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        // 0 when the key has no virtual-key code, as for F13 or Alt alone.
        uint32_t vk;
    };
    const auto none = Qt::NoModifier, keypad = Qt::KeypadModifier, shift = Qt::ShiftModifier,
               control = Qt::ControlModifier;
    // Qt names the symbol typed, not the key pressed, so both symbols of one key must give one
    // code: semicolon and colon are both 186. The modifiers settle what the key alone cannot:
    // Key_0 is 48 on the main keys but 96 on the keypad, Key_Plus is 187 with Shift but 107 on the
    // keypad, and Pause is 3 with Control but 19 without.
    const Case cases[] = {
        {Qt::Key_A, none, 65},
        {Qt::Key_Z, shift, 90},
        {Qt::Key_0, none, 48},
        {Qt::Key_9, none, 57},
        {Qt::Key_0, keypad, 96},
        {Qt::Key_5, keypad, 101},
        {Qt::Key_9, keypad, 105},
        {Qt::Key_Asterisk, keypad, 106},
        {Qt::Key_Plus, keypad, 107},
        {Qt::Key_Minus, keypad, 109},
        {Qt::Key_Period, keypad, 110},
        {Qt::Key_Slash, keypad, 111},
        {Qt::Key_Enter, keypad, 13},
        {Qt::Key_Up, keypad, 38},
        {Qt::Key_Semicolon, none, 186},
        {Qt::Key_Colon, shift, 186},
        {Qt::Key_Equal, none, 187},
        {Qt::Key_Plus, shift, 187},
        {Qt::Key_Comma, none, 188},
        {Qt::Key_Less, shift, 188},
        {Qt::Key_Period, none, 190},
        {Qt::Key_Greater, shift, 190},
        {Qt::Key_BracketLeft, none, 219},
        {Qt::Key_BraceLeft, shift, 219},
        {Qt::Key_Backslash, none, 220},
        {Qt::Key_Bar, shift, 220},
        {Qt::Key_BracketRight, none, 221},
        {Qt::Key_BraceRight, shift, 221},
        {Qt::Key_NumberSign, none, 222},
        {Qt::Key_AsciiTilde, shift, 222},
        {Qt::Key_Minus, none, 189},
        {Qt::Key_Slash, none, 191},
        {Qt::Key_Exclam, shift, 49},
        {Qt::Key_QuoteDbl, shift, 50},
        {Qt::Key_sterling, shift, 51},
        {Qt::Key_ParenLeft, shift, 57},
        {Qt::Key_ParenRight, shift, 48},
        {Qt::Key_Asterisk, shift, 56},
        {Qt::Key_Return, none, 13},
        {Qt::Key_Backspace, none, 8},
        {Qt::Key_Tab, none, 9},
        {Qt::Key_Backtab, shift, 9},
        {Qt::Key_Escape, none, 27},
        {Qt::Key_Space, none, 32},
        {Qt::Key_Shift, shift, 16},
        {Qt::Key_Control, control, 17},
        {Qt::Key_CapsLock, none, 20},
        {Qt::Key_Left, none, 37},
        {Qt::Key_Up, none, 38},
        {Qt::Key_Right, none, 39},
        {Qt::Key_Down, none, 40},
        {Qt::Key_F1, none, 112},
        {Qt::Key_F12, none, 123},
        {Qt::Key_Delete, none, 46},
        {Qt::Key_Pause, control, 3},
        {Qt::Key_Pause, none, 19},
        {Qt::Key_A, control, 65},
        {Qt::Key_F13, none, 0},
        {Qt::Key_VolumeUp, none, 0},
        {Qt::Key_Alt, Qt::AltModifier, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(virtualKeyFor(c.key, c.modifiers), c.vk) << "Qt key 0x" << std::hex << c.key;
}

// A set refuses a pair it already holds, so two rows with the same key and place fail here. The
// same key in different places is allowed.
TEST(KeyTranslation, EveryRowIsReachable) {
    std::set<std::pair<int, KeyPlace>> seen;
    for (const KeyRow& row : keyTable())
        EXPECT_TRUE(seen.insert({row.qtKey, row.place}).second)
            << "Qt key 0x" << std::hex << row.qtKey << " listed twice";
}

// Copies the first count codes and resets the count under one lock, so no key queued in between
// can be lost.
std::vector<int> takeKeys(Machine& m) {
    KeyBuffer& keys = m.shared().keys;
    std::lock_guard lock(keys.keyBuffer);
    std::vector<int> codes(keys.codes, keys.codes + keys.count);
    keys.count = 0;
    return codes;
}

TEST(ScreenView, KeyEventsQueueTheMachinesCodes) {
    GuiMachine gui;
    QWidget* view = gui.window->screenView();
    Machine& m = gui.machine();

    QTest::keyClick(view, Qt::Key_A);
    QTest::keyClick(view, Qt::Key_5, Qt::KeypadModifier);
    QTest::keyClick(view, Qt::Key_Tab);
    QTest::keyPress(view, Qt::Key_Control);
    QTest::keyRelease(view, Qt::Key_Control);
    // The queue holds characters where there are any: unshifted A gives 97, and keypad 5 gives 53,
    // the digit, not its virtual key 101. Control queues its own code, 17. Four presses give four
    // codes, so releases add nothing.
    EXPECT_EQ(takeKeys(m), (std::vector<int>{97, 53, 9, 17}));

    // With Shift held the host reports the shifted symbols. (Given a
    // modifier, QTest presses and releases its key around each click.)
    QTest::keyPress(view, Qt::Key_Shift);
    // Shift is kept as a state beside the queue, set for as long as the key is held.
    EXPECT_EQ(m.shared().keyboard.shiftDown.load(), 1);
    QTest::keyClick(view, Qt::Key_A, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_sterling, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_AsciiTilde, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Colon, Qt::ShiftModifier);
    QTest::keyRelease(view, Qt::Key_Shift);
    EXPECT_EQ(m.shared().keyboard.shiftDown.load(), 0);
    // Only the four symbols appear: unlike Control, Shift queues no code of its own, however often
    // it is pressed.
    EXPECT_EQ(takeKeys(m), (std::vector<int>{65, 163, 126, 58}));

    QTest::keyClick(view, Qt::Key_Semicolon);
    QTest::keyClick(view, Qt::Key_NumberSign);
    QTest::keyClick(view, Qt::Key_VolumeUp);  // no code: nothing queued
    // The keys that gave 58 and 126 with Shift now give 59 and 35.
    EXPECT_EQ(takeKeys(m), (std::vector<int>{59, 35}));
}

TEST(ScreenView, MouseEventsMoveTheMachinesPointer) {
    GuiMachine gui;
    gui.window->show();
    gui.window->runCommand(40003);  // 640 by 512
    QWidget* view = gui.window->screenView();
    // The positions below assume a view of exactly 640 by 512, so the test waits until the resize
    // has taken effect.
    ASSERT_TRUE(waitFor([&] { return view->size() == QSize(640, 512); }));
    MouseState& mouse = gui.machine().shared().mouse;
    // Qt counts y down from the top, the machine up from the bottom: row 511 of 512 becomes 0, and
    // row 0 becomes 511. x is passed on unchanged.
    QTest::mouseMove(view, QPoint(0, 511));
    EXPECT_EQ(mouse.x.load(), 0);
    EXPECT_EQ(mouse.y.load(), 0);
    QTest::mouseMove(view, QPoint(639, 0));
    QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, QPoint(639, 0));
    EXPECT_EQ(mouse.x.load(), 639);
    EXPECT_EQ(mouse.y.load(), 511);
    EXPECT_EQ(mouse.right.load(), 1);
    QTest::mouseRelease(view, Qt::RightButton, Qt::NoModifier, QPoint(639, 0));
    EXPECT_EQ(mouse.right.load(), 0);
}

}  // namespace
}  // namespace nimbrel::test
