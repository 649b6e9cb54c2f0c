#pragma once
// Waiting on a shared 32-bit control word: a thread that would otherwise
// poll it with sleeps blocks until the word changes, somebody wakes it or
// the poll's period has passed. The period bounds the wait, so that a write
// without a wake is still seen as late as a poll would see it; the wake only
// makes it sooner. The word's own loads and stores carry the ordering: the
// wait is a hint and orders nothing.

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>

namespace nimbrel {

// The two on the word's storage, its value as 32 bits.
void waitOnWord(const void* word, uint32_t seen, std::chrono::microseconds timeout);
void wakeWord(const void* word);

// Returns once `word` no longer reads `seen`, after a wakeWaiters on it, or
// after `timeout`, whichever comes first (or spuriously earlier).
template <typename T>
void waitForChange(const std::atomic<T>& word, T seen, std::chrono::microseconds timeout) {
    static_assert(sizeof(std::atomic<T>) == 4 && sizeof(T) == 4 && std::atomic<T>::is_always_lock_free);
    waitOnWord(&word, std::bit_cast<uint32_t>(seen), timeout);
}
template <typename T>
void waitForChange(const std::atomic<T>& word, T seen, int milliseconds) {
    waitForChange(word, seen, std::chrono::microseconds(std::chrono::milliseconds(milliseconds)));
}
// Wakes every thread in waitForChange on `word`.
template <typename T>
void wakeWaiters(const std::atomic<T>& word) {
    static_assert(sizeof(std::atomic<T>) == 4);
    wakeWord(&word);
}

}  // namespace nimbrel
