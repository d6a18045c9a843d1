#pragma once

#include <atomic>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#endif

// A wake-up for one side of a single-writer, single-reader exchange that waits for a condition
// on shared atomics: the waiting side calls WaitFor with the condition, the other side calls
// Signal after it has changed what the condition reads. Signal costs a fence and a load unless
// the other side waits, and a wait sleeps in user mode (an SRW lock with a condition variable on
// Windows, a mutex with a condition variable elsewhere), so neither makes a system call while
// the exchange keeps up. A Signal while nobody waits is not kept: the waiter tests its condition
// after announcing its wait, and the fences between each side's change and its look at the
// other's make at least one of them see the other. A wait still ends after its time at the
// latest, so a caller that tests its condition again in a loop is never held by a lost wake-up.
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
    Lock();
    // Written only here, under the lock; Signal reads it without.
    waiting.store(true, std::memory_order_relaxed);
    // Pairs with Signal's fence: either Signal sees `waiting`, or `ready` sees its change.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!signalled && !ready()) Sleep(milliseconds);
    signalled = false;
    waiting.store(false, std::memory_order_relaxed);
    Unlock();
  }

  void Signal();

 private:
  void Lock();
  void Unlock();
  // Releases the lock while asleep and holds it again on return.
  void Sleep(int32_t milliseconds);

  std::atomic<bool> waiting{false};
  bool signalled = false;  // guarded by the lock: a Signal came since the waiter announced itself
#ifdef _WIN32
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE woken = CONDITION_VARIABLE_INIT;
#else
  std::mutex mutex;
  std::condition_variable woken;
#endif
};
