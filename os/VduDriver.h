#pragma once
// The VDU byte stream: printable bytes become 8x8 glyphs at the caller's text
// cursor, control codes gather their parameters in the machine-wide queue and
// run once complete.

#include <atomic>
#include <cstdint>

namespace nimbrel {

struct OsContext;

// The pending control sequence, shared by every processor. `guard` is a small
// spin lock held only while a byte is appended and a complete sequence taken
// out, so `count` never exceeds the length of the pending sequence.
struct VduQueue {
    std::atomic_flag guard = ATOMIC_FLAG_INIT;
    int count = 0;
    uint8_t bytes[10] = {};
};

// Length of the sequence (code byte included) that starts with `code`.
int vduSequenceLength(uint8_t code);

// Colour number (bits: red low, red high, green low, green high, blue
// low, blue high) to the pixel byte's colour bits; tint bits stay 0.
uint8_t colourBits(uint32_t n);

void vduWrite(OsContext& os, uint32_t value);
void printChar(OsContext& os, uint8_t b);
void setTextCursor(OsContext& os, int column, int row);

} // namespace nimbrel
