#pragma once
// The VDU byte stream: printable bytes become 8x8 glyphs at the caller's text
// cursor, control codes gather their parameters in the machine-wide queue and
// run once complete.

#include <atomic>
#include <cstdint>

namespace nimbrel {

struct OsContext;

constexpr int VduQueueCapacity = 10;  // the longest sequence: VDU 23 and nine bytes

// The pending control sequence, shared by every processor. `guard` is a small
// spin lock held only while a byte is appended and a complete sequence taken
// out, so `count` never exceeds the length of the pending sequence.
struct VduQueue {
    std::atomic_flag guard = ATOMIC_FLAG_INIT;
    int count = 0;
    uint8_t bytes[VduQueueCapacity] = {};
};

// Holds the queue's guard for its lifetime.
class VduQueueLock {
public:
    explicit VduQueueLock(VduQueue& q) : queue(q) {
        while (queue.guard.test_and_set(std::memory_order_acquire))
            while (queue.guard.test(std::memory_order_relaxed)) {}
    }
    ~VduQueueLock() { queue.guard.clear(std::memory_order_release); }
    VduQueueLock(const VduQueueLock&) = delete;
    VduQueueLock& operator=(const VduQueueLock&) = delete;

private:
    VduQueue& queue;
};

// Length of the sequence (code byte included) that starts with `code`.
int vduSequenceLength(uint8_t code);

// Colour number (bits: red low, red high, green low, green high, blue
// low, blue high) to the pixel byte's colour bits; tint bits stay 0.
uint8_t colourBits(uint32_t n);

void vduWrite(OsContext& os, uint32_t value);
void printChar(OsContext& os, uint8_t b);
void setTextCursor(OsContext& os, int column, int row);

}  // namespace nimbrel
