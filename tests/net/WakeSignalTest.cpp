#include "net/WakeSignal.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kHangLimitMs = 10000;
constexpr int32_t kShortWaitMs = 100;

double MillisecondsSince(Clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// A condition that already holds ends the wait at once; a signal given while nobody waited is
// not kept, so a wait for a condition that does not hold sleeps its whole time instead of
// returning at once (which would make a waiting ring side spin).
TEST(WakeSignal, WaitsOnlyForAConditionThatDoesNotHold) {
  WakeSignal signal;
  Clock::time_point begin = Clock::now();
  signal.WaitFor(kHangLimitMs, [] { return true; });
  EXPECT_LT(MillisecondsSince(begin), kHangLimitMs / 2);

  signal.Signal();
  begin = Clock::now();
  signal.WaitFor(kShortWaitMs, [] { return false; });
  EXPECT_GE(MillisecondsSince(begin), kShortWaitMs * 0.9);
}

// Two threads hand a turn back and forth, each waiting for its turn with a wait far longer than
// the whole test: one wake-up lost between a side's look at the turn and its sleep would hold
// the test for the full wait.
TEST(WakeSignal, NoWakeUpIsLostInAQuickExchange) {
  constexpr int kRounds = 20000;
  std::atomic<int> turn{0};  // even: the first thread's turn, odd: the second's
  WakeSignal firstWakes;
  WakeSignal secondWakes;
  const Clock::time_point begin = Clock::now();
  std::thread second([&] {
    for (int i = 0; i < kRounds; ++i) {
      while (turn.load() % 2 == 0)
        secondWakes.WaitFor(kHangLimitMs, [&] { return turn.load() % 2 == 1; });
      turn.fetch_add(1);
      firstWakes.Signal();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    while (turn.load() % 2 == 1)
      firstWakes.WaitFor(kHangLimitMs, [&] { return turn.load() % 2 == 0; });
    turn.fetch_add(1);
    secondWakes.Signal();
  }
  second.join();
  EXPECT_EQ(turn.load(), 2 * kRounds);
  EXPECT_LT(MillisecondsSince(begin), kHangLimitMs);
}

}  // namespace
