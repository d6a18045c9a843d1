#include "net/WakeSignal.h"

#ifndef _WIN32
#include <chrono>
#endif

WakeSignal::WakeSignal() = default;

// The fence orders the caller's change before the look at `waiting` (see WaitFor). A waiter
// seen here holds the lock until it sleeps, so the flag set under the lock cannot be missed.
void WakeSignal::Signal() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!waiting.load(std::memory_order_relaxed)) return;
  Lock();
  signalled = true;
  Unlock();
#ifdef _WIN32
  WakeConditionVariable(&woken);
#else
  woken.notify_one();
#endif
}

#ifdef _WIN32

void WakeSignal::Lock() { AcquireSRWLockExclusive(&lock); }

void WakeSignal::Unlock() { ReleaseSRWLockExclusive(&lock); }

void WakeSignal::Sleep(int32_t milliseconds) {
  SleepConditionVariableSRW(&woken, &lock, static_cast<DWORD>(milliseconds), 0);
}

#else

void WakeSignal::Lock() { mutex.lock(); }

void WakeSignal::Unlock() { mutex.unlock(); }

void WakeSignal::Sleep(int32_t milliseconds) {
  std::unique_lock<std::mutex> asleep(mutex, std::adopt_lock);
  woken.wait_for(asleep, std::chrono::milliseconds(milliseconds), [this] { return signalled; });
  asleep.release();
}

#endif
