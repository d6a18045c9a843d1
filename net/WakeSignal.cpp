#include "net/WakeSignal.h"

#include <chrono>

WakeSignal::WakeSignal() = default;

// The fence orders the caller's change before the look at `waiting` (see WaitFor). A waiter
// seen here holds the lock until it sleeps, so the flag set under the lock cannot be missed.
void WakeSignal::Signal() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!waiting.load(std::memory_order_relaxed)) return;
  {
    UserModeLock::Hold hold(&lock);
    signalled = true;
  }
  woken.WakeOne();
}

// A sleep that ends without a Signal before its time sleeps again for the rest.
void WakeSignal::Sleep(int32_t milliseconds) {
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!signalled) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    woken.Sleep(&lock, static_cast<uint32_t>(left.count()));
  }
}
