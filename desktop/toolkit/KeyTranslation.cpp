#include "desktop/toolkit/KeyTranslation.h"

#include <array>

namespace nimbrel {

namespace {

using enum KeyPlace;

constexpr KeyRow namedKeys[] = {
    // Keypad
    {Qt::Key_0, Keypad, 96},
    {Qt::Key_1, Keypad, 97},
    {Qt::Key_2, Keypad, 98},
    {Qt::Key_3, Keypad, 99},
    {Qt::Key_4, Keypad, 100},
    {Qt::Key_5, Keypad, 101},
    {Qt::Key_6, Keypad, 102},
    {Qt::Key_7, Keypad, 103},
    {Qt::Key_8, Keypad, 104},
    {Qt::Key_9, Keypad, 105},
    {Qt::Key_Asterisk, Keypad, 106},
    {Qt::Key_Plus, Keypad, 107},
    {Qt::Key_Minus, Keypad, 109},
    {Qt::Key_Period, Keypad, 110},
    {Qt::Key_Comma, Keypad, 110},
    {Qt::Key_Slash, Keypad, 111},
    // Ctrl+Break
    {Qt::Key_Pause, WithControl, 3},
    {Qt::Key_Cancel, Anywhere, 3},
    // Symbols of the shifted digit keys
    {Qt::Key_ParenRight, Anywhere, '0'},
    {Qt::Key_Exclam, Anywhere, '1'},
    {Qt::Key_QuoteDbl, Anywhere, '2'},
    {Qt::Key_sterling, Anywhere, '3'},
    {Qt::Key_Dollar, Anywhere, '4'},
    {Qt::Key_Percent, Anywhere, '5'},
    {Qt::Key_AsciiCircum, Anywhere, '6'},
    {Qt::Key_Ampersand, Anywhere, '7'},
    {Qt::Key_Asterisk, Anywhere, '8'},
    {Qt::Key_ParenLeft, Anywhere, '9'},
    // Punctuation keys, both of their symbols
    {Qt::Key_Semicolon, Anywhere, 186},
    {Qt::Key_Colon, Anywhere, 186},
    {Qt::Key_Equal, Anywhere, 187},
    {Qt::Key_Plus, Anywhere, 187},
    {Qt::Key_Comma, Anywhere, 188},
    {Qt::Key_Less, Anywhere, 188},
    {Qt::Key_Minus, Anywhere, 189},
    {Qt::Key_Underscore, Anywhere, 189},
    {Qt::Key_Period, Anywhere, 190},
    {Qt::Key_Greater, Anywhere, 190},
    {Qt::Key_Slash, Anywhere, 191},
    {Qt::Key_Question, Anywhere, 191},
    {Qt::Key_Apostrophe, Anywhere, 192},
    {Qt::Key_At, Anywhere, 192},
    {Qt::Key_BracketLeft, Anywhere, 219},
    {Qt::Key_BraceLeft, Anywhere, 219},
    {Qt::Key_Backslash, Anywhere, 220},
    {Qt::Key_Bar, Anywhere, 220},
    {Qt::Key_BracketRight, Anywhere, 221},
    {Qt::Key_BraceRight, Anywhere, 221},
    {Qt::Key_NumberSign, Anywhere, 222},
    {Qt::Key_AsciiTilde, Anywhere, 222},
    {Qt::Key_QuoteLeft, Anywhere, 223},
    {Qt::Key_notsign, Anywhere, 223},
    // Editing and control keys (Alt is left to the menu bar)
    {Qt::Key_Backspace, Anywhere, 8},
    {Qt::Key_Tab, Anywhere, 9},
    {Qt::Key_Backtab, Anywhere, 9},
    {Qt::Key_Clear, Anywhere, 12},
    {Qt::Key_Return, Anywhere, 13},
    {Qt::Key_Enter, Anywhere, 13},
    {Qt::Key_Shift, Anywhere, 16},
    {Qt::Key_Control, Anywhere, 17},
    {Qt::Key_Pause, Anywhere, 19},
    {Qt::Key_CapsLock, Anywhere, 20},
    {Qt::Key_Escape, Anywhere, 27},
    {Qt::Key_Space, Anywhere, 32},
    {Qt::Key_PageUp, Anywhere, 33},
    {Qt::Key_PageDown, Anywhere, 34},
    {Qt::Key_End, Anywhere, 35},
    {Qt::Key_Home, Anywhere, 36},
    {Qt::Key_Left, Anywhere, 37},
    {Qt::Key_Up, Anywhere, 38},
    {Qt::Key_Right, Anywhere, 39},
    {Qt::Key_Down, Anywhere, 40},
    {Qt::Key_Print, Anywhere, 44},
    {Qt::Key_Insert, Anywhere, 45},
    {Qt::Key_Delete, Anywhere, 46},
    {Qt::Key_Meta, Anywhere, 91},
    {Qt::Key_Menu, Anywhere, 93},
    {Qt::Key_NumLock, Anywhere, 144},
    {Qt::Key_ScrollLock, Anywhere, 145},
};

constexpr size_t LetterCount = 26, DigitCount = 10, FunctionKeyCount = 12;
constexpr size_t NamedCount = std::size(namedKeys);
constexpr size_t RowCount = NamedCount + LetterCount + DigitCount + FunctionKeyCount;

consteval std::array<KeyRow, RowCount> buildKeyTable() {
    std::array<KeyRow, RowCount> t{};
    size_t i = 0;
    for (const KeyRow& row : namedKeys) t[i++] = row;
    for (uint32_t k = 0; k < LetterCount; ++k) t[i++] = {Qt::Key_A + int(k), Anywhere, 'A' + k};
    for (uint32_t k = 0; k < DigitCount; ++k) t[i++] = {Qt::Key_0 + int(k), Anywhere, '0' + k};
    for (uint32_t k = 0; k < FunctionKeyCount; ++k) t[i++] = {Qt::Key_F1 + int(k), Anywhere, 112 + k};
    return t;
}

constexpr std::array<KeyRow, RowCount> table = buildKeyTable();

bool applies(KeyPlace place, Qt::KeyboardModifiers modifiers) {
    switch (place) {
    case Keypad: return modifiers.testFlag(Qt::KeypadModifier);
    case WithControl: return modifiers.testFlag(Qt::ControlModifier);
    case Anywhere: return true;
    }
    return false;
}

}  // namespace

std::span<const KeyRow> keyTable() { return table; }

uint32_t virtualKeyFor(int qtKey, Qt::KeyboardModifiers modifiers) {
    for (const KeyRow& row : table)
        if (row.qtKey == qtKey && applies(row.place, modifiers)) return row.virtualKey;
    return 0;
}

}  // namespace nimbrel
