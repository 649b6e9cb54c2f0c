// Host keys to key codes, the key buffer's limits, and the mouse mapping.

#include <gtest/gtest.h>

#include "os/Keyboard.h"
#include "os/ScreenModes.h"

namespace nimbrel {
namespace {

struct KeyRow {
    uint32_t vk;
    bool shift;
    int code;
};

TEST(TranslateKey, Table) {
    // The keys are given as host codes, so a letter is its capital and comes out small without
    // Shift. Code 101 gives '5' alone but '%' with Shift, while 109 gives '-' either way. The last
    // row, 0x141, is 'A' (0x41) with a higher bit set and must still read as 'a'.
    const KeyRow rows[] = {
        {'A', false, 'a'}, {'A', true, 'A'},   {'3', true, 163},  {'3', false, '3'}, {101, false, '5'},
        {101, true, '%'},  {96, false, '0'},   {106, false, '*'}, {107, true, '+'},  {109, false, '-'},
        {109, true, '-'},  {110, false, '.'},  {111, true, '/'},  {186, false, ';'}, {186, true, ':'},
        {187, false, '='}, {187, true, '+'},   {188, true, '<'},  {190, true, '>'},  {190, false, '.'},
        {219, true, '{'},  {220, false, '\\'}, {220, true, '|'},  {221, true, '}'},  {222, false, '#'},
        {222, true, '~'},  {'0', true, ')'},   {'9', true, '('},  {'2', true, '"'},  {13, false, 13},
        {8, false, 8},     {27, false, 27},    {32, true, 32},    {37, false, 37},   {112, false, 112},
        {17, false, 17},   {20, false, 20},    {189, false, '-'}, {189, true, '_'},  {191, false, '/'},
        {191, true, '?'},  {192, false, '\''}, {192, true, '@'},  {223, false, '`'}, {0x141, false, 'a'},
    };
    for (const KeyRow& r : rows)
        EXPECT_EQ(translateKey(r.vk, r.shift), r.code) << "vk " << r.vk << (r.shift ? " with Shift" : "");
}

// Removes the oldest code under the buffer's lock and moves the others down one place, so index 0
// is again the next to come out. An empty buffer gives -1.
int take(KeyBuffer& b) {
    std::lock_guard lock(b.keyBuffer);
    if (b.count == 0) return -1;
    int code = b.codes[0];
    for (int i = 1; i < b.count; ++i) b.codes[i - 1] = b.codes[i];
    --b.count;
    return code;
}

TEST(KeyDown, ShiftQueuesNothingAndTheBufferDropsThe257thKey) {
    KeyboardState keyboard;
    KeyBuffer buffer;
    keyDown(keyboard, buffer, 16);
    keyDown(keyboard, buffer, '3');
    // Shift is remembered between calls: held, it turns '3' into 163, and once released 'Q' comes
    // out small. The final -1 shows that Shift itself was not queued.
    keyUp(keyboard, 16);
    keyDown(keyboard, buffer, 'Q');
    EXPECT_EQ(take(buffer), 163);
    EXPECT_EQ(take(buffer), 'q');
    EXPECT_EQ(take(buffer), -1);

    // The 257th key would be '6' (256 % 10). Taking 256 codes that start at '0' and run in order
    // shows that the newest key is dropped, not the oldest.
    for (int i = 0; i < 257; ++i) keyDown(keyboard, buffer, '0' + i % 10);
    EXPECT_EQ(buffer.count, 256);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(take(buffer), '0' + i % 10) << i;
}

TEST(MouseMove, MapsTheClientAreaOntoTheScreen) {
    ScreenGeometry screen;  // 640 x 512
    MouseState mouse;
    // Client rows count down from the top but the mouse's y counts up from the bottom, so row 511
    // gives 0 and row 0 gives 511.
    mouseMove(mouse, screen, 0, 511, 640, 512);
    EXPECT_EQ(mouse.x.load(), 0);
    EXPECT_EQ(mouse.y.load(), 0);
    mouseMove(mouse, screen, 639, 0, 640, 512);
    EXPECT_EQ(mouse.x.load(), 639);
    EXPECT_EQ(mouse.y.load(), 511);
    mouseMove(mouse, screen, 100, 100, 0, 0);  // minimised: nothing changes
    EXPECT_EQ(mouse.x.load(), 639);
    // Positions are scaled by screen over client size and rounded down: 1279 * 640 / 1280 is 639.5
    // and gives 639. The bottom row, 1023, gives y 0.
    mouseMove(mouse, screen, 1279, 1023, 1280, 1024);  // a client twice the screen
    EXPECT_EQ(mouse.x.load(), 639);
    EXPECT_EQ(mouse.y.load(), 0);
    mouseButton(mouse, MouseButton::Middle, true);
    EXPECT_EQ(mouse.middle.load(), 1);
    mouseButton(mouse, MouseButton::Middle, false);
    EXPECT_EQ(mouse.middle.load(), 0);
}

}  // namespace
}  // namespace nimbrel
