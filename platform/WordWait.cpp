#include "platform/WordWait.h"

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#else
#include <thread>
#endif

namespace nimbrel {

#if defined(__linux__)

namespace {
// The futex call on the word's own storage; private: the word is never
// shared with another process.
long futex(const void* word, int op, uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, const_cast<void*>(word), op | FUTEX_PRIVATE_FLAG, value, timeout, nullptr, 0);
}
}  // namespace

void waitOnWord(const void* word, uint32_t seen, std::chrono::microseconds timeout) {
    if (timeout.count() <= 0) return;
    timespec period{time_t(timeout.count() / 1000000), long(timeout.count() % 1000000) * 1000L};
    // Returns at once (EAGAIN) when the word no longer holds `seen`.
    futex(word, FUTEX_WAIT, seen, &period);
}

void wakeWord(const void* word) { futex(word, FUTEX_WAKE, INT32_MAX, nullptr); }

#else

// Without a futex: the poll's sleep, unless the word changed already.
void waitOnWord(const void* word, uint32_t seen, std::chrono::microseconds timeout) {
    if (static_cast<const std::atomic<uint32_t>*>(word)->load(std::memory_order_relaxed) != seen ||
        timeout.count() <= 0)
        return;
    std::this_thread::sleep_for(timeout);
}

void wakeWord(const void*) {}

#endif

}  // namespace nimbrel
