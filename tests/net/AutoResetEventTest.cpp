#include "net/AutoResetEvent.h"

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

// A signal given before anyone waits is kept for the next wait, and that wait takes it: a
// second wait sleeps its whole time instead of returning at once (which would make a waiting
// ring side spin).
TEST(AutoResetEvent, SignalIsKeptForOneWait) {
  AutoResetEvent event;
  event.Signal();
  event.Signal();
  Clock::time_point begin = Clock::now();
  event.WaitFor(kHangLimitMs);
  EXPECT_LT(MillisecondsSince(begin), kHangLimitMs / 2);

  begin = Clock::now();
  event.WaitFor(kShortWaitMs);
  EXPECT_GE(MillisecondsSince(begin), kShortWaitMs * 0.9);
}

TEST(AutoResetEvent, SignalFromAnotherThreadEndsAWait) {
  AutoResetEvent event;
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    event.Signal();
  });
  const Clock::time_point begin = Clock::now();
  event.WaitFor(kHangLimitMs);
  EXPECT_LT(MillisecondsSince(begin), kHangLimitMs / 2);
  signaller.join();
}

}  // namespace
