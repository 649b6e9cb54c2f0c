#pragma once
// Qt key events to the host virtual-key codes (Windows numbering) that the
// emulated keyboard translates. Symbols the host reports shifted (Qt gives
// '!' for Shift+1) map back to the key that carries them on the UK layout
// the emulated keyboard assumes, so the shift table is applied once, by the
// emulated side.

#include <Qt>
#include <cstdint>
#include <span>

namespace nimbrel {

enum class KeyPlace : uint8_t {
    Anywhere,     // main keyboard, or a keypad key with no row of its own
    Keypad,       // only with Qt::KeypadModifier
    WithControl,  // only with Qt::ControlModifier
};

struct KeyRow {
    int qtKey;
    KeyPlace place;
    uint32_t virtualKey;
};

// Keypad and control rows come before the rows they refine.
std::span<const KeyRow> keyTable();

// The virtual-key code, or 0 for a key the machine has no code for.
uint32_t virtualKeyFor(int qtKey, Qt::KeyboardModifiers modifiers);

}  // namespace nimbrel
