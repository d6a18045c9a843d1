#pragma once

#include <atomic>
#include <cstdint>

#include "base/UserModeCondition.h"
#include "base/UserModeLock.h"

// A wake-up for one side of a single-writer, single-reader exchange that waits for a condition
// on shared atomics: the waiting side calls WaitFor with the condition, the other side calls
// Signal after it has changed what the condition reads. Signal costs a fence and a load unless
// the other side waits, and a wait sleeps in user mode (UserModeCondition), so neither makes a
// system call while the exchange keeps up. A Signal while nobody waits is not kept: the waiter
// tests its condition after announcing its wait, and the fences between each side's change and its
// look at the other's make at least one of them see the other. A wait still ends after its time at
// the latest, so a caller that tests its condition again in a loop is never held by a lost wake-up.
// One thread at a time waits; any thread may signal.
class WakeSignal {
 public:
  WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Returns at once when `ready()` holds; otherwise once signalled, or after `milliseconds`.
  // `ready` reads only atomics, and is called with the wake-up's lock held.
  template <class Ready>
  void WaitFor(int32_t milliseconds, Ready ready) {
    UserModeLock::Hold hold(&lock);
    // Written only here, under the lock; Signal reads it without.
    waiting.store(true, std::memory_order_relaxed);
    // Pairs with Signal's fence: either Signal sees `waiting`, or `ready` sees its change.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!signalled && !ready()) Sleep(milliseconds);
    signalled = false;
    waiting.store(false, std::memory_order_relaxed);
  }

  void Signal();

 private:
  // With the lock held: sleeps until signalled or for `milliseconds`, whichever comes first.
  void Sleep(int32_t milliseconds);

  std::atomic<bool> waiting{false};
  bool signalled = false;  // guarded by the lock: a Signal came since the waiter announced itself
  UserModeLock lock;
  UserModeCondition woken;
};
