/*
 * Pairs an atomic flag for quick checks with a condition variable for sleeps that can be cut
 * short.
 */
#include "tools/stream_server/StopSignal.h"

#include <chrono>

void StopSignal::Raise() {
  {
    // Without the lock, a waiter that has just found the flag down but is not yet asleep would
    // miss the notification.
    std::lock_guard<std::mutex> lock(mutex);
    raised.store(true, std::memory_order_release);
  }
  raisedChanged.notify_all();
}

bool StopSignal::IsRaised() const { return raised.load(std::memory_order_acquire); }

bool StopSignal::WaitFor(int milliseconds) const {
  std::unique_lock<std::mutex> lock(mutex);
  return !raisedChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [this] { return raised.load(std::memory_order_acquire); });
}
