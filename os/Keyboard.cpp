#include "os/Keyboard.h"

#include "core/Processor.h"
#include "os/OsContext.h"
#include "os/OsWait.h"
#include "os/SharedOsState.h"
#include "os/VduDriver.h"
#include "platform/HostServices.h"

namespace nimbrel {

namespace {

constexpr uint32_t VkShift = 16;
constexpr int KeyWaitMs = 5;

struct KeyMapping {
    uint8_t from, to;
};

// Host keys whose code is not the character they carry (UK layout). The
// minus, slash, apostrophe and backquote keys are here too, so that they do
// not arrive as unrelated Latin-1 characters.
constexpr KeyMapping hostKeys[] = {
    {106, '*'}, {107, '+'}, {109, '-'},  {110, '.'}, {111, '/'},  {186, ';'}, {187, '='}, {188, ','}, {189, '-'},
    {190, '.'}, {191, '/'}, {192, '\''}, {219, '['}, {220, '\\'}, {221, ']'}, {222, '#'}, {223, '`'},
};

constexpr KeyMapping shifted[] = {
    {'#', '~'}, {',', '<'}, {'.', '>'}, {'0', ')'}, {'1', '!'}, {'2', '"'}, {'3', 163}, {'4', '$'},  {'5', '%'},
    {'6', '^'}, {'7', '&'}, {'8', '*'}, {'9', '('}, {';', ':'}, {'=', '+'}, {'[', '{'}, {'\\', '|'}, {']', '}'},
};

// Shifted forms of the main minus, slash, apostrophe and backquote keys (the
// keypad's minus and slash stay as they are).
constexpr KeyMapping shiftedMainKeys[] = {{189, '_'}, {191, '?'}, {192, '@'}, {223, 172}};

constexpr KeyMapping unshifted[] = {{':', ';'}, {'>', '.'}, {'|', '\\'}};

template <size_t N>
bool lookUp(const KeyMapping (&table)[N], uint8_t& ch) {
    for (const KeyMapping& m : table)
        if (m.from == ch) {
            ch = m.to;
            return true;
        }
    return false;
}

}  // namespace

uint8_t translateKey(uint32_t vk, bool shiftDown) {
    uint8_t ch = uint8_t(vk & 0xFF);
    if (shiftDown && lookUp(shiftedMainKeys, ch)) return ch;
    if (vk >= 96 && vk <= 105)
        ch = uint8_t('0' + (vk - 96));  // keypad digits
    else
        lookUp(hostKeys, ch);
    if (shiftDown) {
        lookUp(shifted, ch);
    } else if (!lookUp(unshifted, ch) && ch >= 'A' && ch <= 'Z') {
        ch = uint8_t(ch - 'A' + 'a');
    }
    return ch;
}

bool queueKeyCode(KeyBuffer& buffer, uint8_t code) {
    std::lock_guard lock(buffer.keyBuffer);
    if (buffer.count >= KeyBufferSize) return false;
    buffer.codes[buffer.count++] = code;
    return true;
}

int queuedKeyCount(KeyBuffer& buffer) {
    std::lock_guard lock(buffer.keyBuffer);
    return buffer.count;
}

void keyDown(KeyboardState& keyboard, KeyBuffer& buffer, uint32_t vk) {
    if (vk == VkShift) {
        keyboard.shiftDown.store(1, std::memory_order_relaxed);
        return;
    }
    queueKeyCode(buffer, translateKey(vk, keyboard.shiftDown.load(std::memory_order_relaxed) == 1));
}

void keyUp(KeyboardState& keyboard, uint32_t vk) {
    if (vk == VkShift) keyboard.shiftDown.store(0, std::memory_order_relaxed);
}

void mouseMove(MouseState& mouse, const ScreenGeometry& screen, int cx, int cy, int clientWidth, int clientHeight) {
    if (clientWidth <= 0 || clientHeight <= 0) return;  // minimised: nothing to map
    int64_t w = screen.w(), h = screen.h();
    mouse.x.store(int32_t(w * cx / clientWidth), std::memory_order_relaxed);
    mouse.y.store(int32_t(h - 1 - (h * cy / clientHeight)), std::memory_order_relaxed);
}

void mouseButton(MouseState& mouse, MouseButton button, bool down) {
    std::atomic<int32_t>& b = button == MouseButton::Left     ? mouse.left
                              : button == MouseButton::Middle ? mouse.middle
                                                              : mouse.right;
    b.store(down ? 1 : 0, std::memory_order_relaxed);
    uint32_t bit = button == MouseButton::Left ? 4u : button == MouseButton::Middle ? 2u : 1u;
    if (down) mouse.pressedSinceRead.fetch_or(bit, std::memory_order_relaxed);
}

uint32_t readMouseButtons(MouseState& mouse) {
    uint32_t held = uint32_t(mouse.left.load(std::memory_order_relaxed) != 0) * 4 +
                    uint32_t(mouse.middle.load(std::memory_order_relaxed) != 0) * 2 +
                    uint32_t(mouse.right.load(std::memory_order_relaxed) != 0);
    return held | mouse.pressedSinceRead.exchange(0, std::memory_order_relaxed);
}

namespace {

bool takeKey(KeyBuffer& buffer, int& code) {
    std::lock_guard lock(buffer.keyBuffer);
    if (buffer.count == 0) return false;
    code = buffer.codes[0];
    for (int i = 1; i < buffer.count; ++i) buffer.codes[i - 1] = buffer.codes[i];
    --buffer.count;
    return true;
}

// A key wait on a machine stepped on one thread, where keys come only
// between passes: as a host wait it gives up with 10 before taking a key
// once a reset is pending, and when a step finds the buffer empty; else,
// with no key, the call runs again, the processor executing an instruction
// a try (a pause or quit is answered in front of it), and the tries the
// rest of a pass on counted time would make, all failing alike, are counted
// at once.
int keyOrRunAgain(OsContext& os) {
    int code = 10;
    if (resetPending(os) || takeKey(os.shared->keys, code) || stepping(os)) return code;
    Processor& p = *os.processor;
    setPc(p, os.swiAddress());
    if (os.shared->clock.counted) p.runsAgain = runsLeftInPass(os);
    return KeyCallRunsAgain;
}

}  // namespace

// A queued code is delivered even during a single step; a wait for a code
// that is not there gives up (with 10) once the processor has been asked to
// do anything but run. With a reset pending no code is taken: it stays for
// the program after the reset, so no key is ever taken and then dropped.
int readKey(OsContext& os) {
    if (os.shared->keyWaitsRunAgain && !os.shared->pauseWhenKeysRunOut) return keyOrRunAgain(os);
    Processor& p = *os.processor;
    int code = 10;
    waitOnHost(os, [&] {
        if (takeKey(os.shared->keys, code)) return 0;
        if (os.shared->pauseWhenKeysRunOut) transition(p.runState, RunState::Running, RunState::PauseRequest);
        return KeyWaitMs;
    });
    return code;
}

void readLine(OsContext& os) {
    if (os.escapeFlag) {
        os.lineInProgress = 0;
        os.setCarry(true);
        os.reg(0) = 27;
        return;
    }
    uint32_t buffer = os.reg(0);
    int32_t maximum = int32_t(os.reg(1));
    int32_t lowest = int32_t(os.reg(2));
    int32_t highest = int32_t(os.reg(3));
    int32_t i = os.lineInProgress ? os.lineTaken : 0;
    os.lineInProgress = 0;
    auto rubOut = [&] {
        vduWrite(os, 8);
        vduWrite(os, 32);
        vduWrite(os, 8);
    };
    for (;;) {
        int ch = readKey(os);
        if (ch == KeyCallRunsAgain) {
            os.lineInProgress = 1;
            os.lineTaken = i;
            return;
        }
        if (ch == 3) {
            os.escapeFlag = 1;
            os.reg(1) = uint32_t(i);
            os.setCarry(true);
            return;
        }
        if (ch == 13 || ch == 10) {
            os.osWriteByte(uint64_t(buffer) + uint32_t(i), 13);
            vduWrite(os, 13);
            vduWrite(os, 10);
            os.reg(1) = uint32_t(i);
            os.setCarry(false);
            return;
        }
        if (ch == 127 || ch == 8) {
            if (i > 0) {
                --i;
                rubOut();
            }
        } else if (ch == 21) {
            while (i > 0) {
                rubOut();
                --i;
            }
        } else if (i < maximum) {
            vduWrite(os, uint32_t(ch));
            if (lowest <= ch && ch <= highest) os.osWriteByte(uint64_t(buffer) + uint32_t(i++), uint8_t(ch));
        } else {
            vduWrite(os, 7);
        }
    }
}

}  // namespace nimbrel
