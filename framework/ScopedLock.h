#pragma once

#include "framework/RuntimeServices.h"

// Holds a critical section for the life of a scope. Critical sections are re-entrant, so a
// thread that already holds the lock may take it again.
class ScopedLock {
 public:
  explicit ScopedLock(CRITICAL_SECTION* section) : section(section) {
    EnterCriticalSection(section);
  }
  ~ScopedLock() { LeaveCriticalSection(section); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CRITICAL_SECTION* const section;
};
