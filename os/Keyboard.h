#pragma once
// Keyboard and mouse: host key events (Windows virtual-key numbering) become
// key codes in the machine-wide buffer; processors take them with readKey and
// the line editor; the mouse position and buttons are kept for OS_Mouse.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace nimbrel {

struct OsContext;
struct ScreenGeometry;

constexpr int KeyBufferSize = 256;

struct KeyBuffer {
    std::mutex keyBuffer;  // held only while count and codes are read or changed
    int count = 0;
    int codes[KeyBufferSize] = {};
};

struct MouseState {
    std::atomic<int32_t> x{0}, y{0};                    // pixels; y from the bottom
    std::atomic<int32_t> left{0}, middle{0}, right{0};  // 1 while held
    // The buttons pressed since the program last read them (OS_Mouse's
    // bits: left 4, middle 2, right 1), so that a click released before the
    // next read is still seen once.
    std::atomic<uint32_t> pressedSinceRead{0};
};

enum class MouseButton { Left, Middle, Right };

// Host-side state of the keyboard that translation depends on.
struct KeyboardState {
    std::atomic<int32_t> shiftDown{0};
};

uint8_t translateKey(uint32_t vk, bool shiftDown);

// GUI thread.
void keyDown(KeyboardState& keyboard, KeyBuffer& buffer, uint32_t vk);
void keyUp(KeyboardState& keyboard, uint32_t vk);
// Queues a key code as a key press would; false when the buffer is full.
bool queueKeyCode(KeyBuffer& buffer, uint8_t code);
// How many codes wait in the buffer.
int queuedKeyCount(KeyBuffer& buffer);
void mouseMove(MouseState& mouse, const ScreenGeometry& screen, int cx, int cy, int clientWidth, int clientHeight);
void mouseButton(MouseState& mouse, MouseButton button, bool down);

// Processor threads: the buttons held now or pressed since the last read, in
// OS_Mouse's bits; the presses kept for this read are then forgotten.
uint32_t readMouseButtons(MouseState& mouse);

// readKey's answer when its call is to run again for the key.
constexpr int KeyCallRunsAgain = -1;

// Processor threads. readKey waits for a code and gives up with 10 as soon as
// the processor's runState leaves Running or a reset is pending. With
// keyWaitsRunAgain (and not pauseWhenKeysRunOut) it does not wait: with the
// buffer empty it sets the call to run again and answers KeyCallRunsAgain,
// unless a reset is pending or the processor is asked to step (10 then).
int readKey(OsContext& os);
// OS_ReadLine: R0 buffer, R1 maximum length, R2..R3 accepted character range.
// A call that runs again for its keys goes on with the line where it was.
void readLine(OsContext& os);

}  // namespace nimbrel
