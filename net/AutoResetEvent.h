#pragma once

#include <cstdint>

#ifdef _WIN32
#include "base/UniqueHandle.h"
#else
#include <condition_variable>
#include <mutex>
#endif

// A wake-up that one thread gives and another waits for: a Windows auto-reset event, or a
// mutex, a condition variable and a flag elsewhere (so that ThreadSanitizer sees the hand-over).
// A Signal given while nobody waits is kept for the next wait; several are kept as one. A wait
// that takes the signal clears it. Any thread may signal; one thread at a time waits.
class AutoResetEvent {
 public:
  AutoResetEvent();
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Signal();
  // Returns once signalled, or after `milliseconds` at the latest. Without an event (the system
  // refused one) it only sleeps that long, so a waiter that re-checks its condition still works.
  void WaitFor(int32_t milliseconds);

 private:
#ifdef _WIN32
  UniqueHandle event;
#else
  std::mutex mutex;
  std::condition_variable signalledChanged;
  bool signalled = false;  // guarded by `mutex`
#endif
};
