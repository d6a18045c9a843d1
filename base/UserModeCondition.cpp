/*
 * Puts the caller to sleep on a condition while its lock is let go, with the lock held again on
 * return. A timeout and a wake-up look alike to the caller, which has to test its own state.
 */
#include "base/UserModeCondition.h"

#ifndef _WIN32
#include <chrono>
#endif

#ifdef _WIN32

void UserModeCondition::Sleep(UserModeLock* lock, uint32_t milliseconds) {
  const DWORD limit = milliseconds == kForever ? INFINITE : static_cast<DWORD>(milliseconds);
  // The final 0 says the lock is held exclusively; a shared holder would need another flag.
  SleepConditionVariableSRW(&condition, &lock->lock, limit, 0);
}

void UserModeCondition::WakeOne() { WakeConditionVariable(&condition); }

void UserModeCondition::WakeAll() { WakeAllConditionVariable(&condition); }

#else

// The caller holds the mutex; the unique_lock borrows it for the wait and gives it back.
void UserModeCondition::Sleep(UserModeLock* lock, uint32_t milliseconds) {
  std::unique_lock<std::shared_mutex> asleep(lock->lock, std::adopt_lock);
  if (milliseconds == kForever) {
    condition.wait(asleep);
  } else {
    condition.wait_for(asleep, std::chrono::milliseconds(milliseconds));
  }
  // Without this the unique_lock's destructor would unlock a mutex the caller still counts as
  // held.
  asleep.release();
}

void UserModeCondition::WakeOne() { condition.notify_one(); }

void UserModeCondition::WakeAll() { condition.notify_all(); }

#endif
