#pragma once

#include <cstdint>

#include "base/UserModeLock.h"

#ifndef _WIN32
#include <condition_variable>
#endif

// A condition variable for a UserModeLock held exclusively: a CONDITION_VARIABLE on Windows, a
// std::condition_variable_any elsewhere. Waiting and waking make no system call beyond the one that
// puts a thread to sleep or wakes a sleeping one, so a wake-up given while nobody sleeps is
// free. Callers test their condition in a loop: a sleep may end early and without cause.
class UserModeCondition {
 public:
  static constexpr uint32_t kForever = 0xFFFFFFFFu;

  UserModeCondition() = default;
  UserModeCondition(const UserModeCondition&) = delete;
  UserModeCondition& operator=(const UserModeCondition&) = delete;

  // With `lock` held: leaves it while asleep, until woken or after `milliseconds` (kForever:
  // no bound), and holds it again on return.
  void Sleep(UserModeLock* lock, uint32_t milliseconds);
  void WakeOne();
  void WakeAll();

 private:
#ifdef _WIN32
  CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
#else
  std::condition_variable_any condition;
#endif
};
