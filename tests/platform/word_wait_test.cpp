// Waiting on a control word: a wake or a changed word ends the wait long
// before its period, and the period ends it when nothing happens.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/WordWait.h"

namespace nimbrel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int LongPeriodMs = 60000;  // a wait that ran its period would fail the checks below

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(WordWait, AWakeEndsTheWaitOfAnotherThread) {
    std::atomic<int32_t> word{7};
    std::atomic<int32_t> done{0};
    auto start = Clock::now();
    std::thread waiter([&] {
        waitForChange(word, 7, LongPeriodMs);  // the word never changes: only the wake ends it
        done.store(1);
    });
    while (done.load() == 0) {
        wakeWaiters(word);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_LT(secondsSince(start), 30.0);
}

TEST(WordWait, AChangedWordOrTheEndOfThePeriodEndsTheWait) {
    std::atomic<int32_t> word{1};
    auto start = Clock::now();
    waitForChange(word, 0, LongPeriodMs);  // already changed
    EXPECT_LT(secondsSince(start), 30.0);
    start = Clock::now();
    waitForChange(word, 1, 20);
    EXPECT_LT(secondsSince(start), 30.0);
}

}  // namespace
}  // namespace nimbrel
