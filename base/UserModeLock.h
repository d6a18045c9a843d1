#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#endif

class UserModeCondition;

// A plain (not re-entrant) lock whose waits stay in user mode while it is free or briefly held:
// an SRW lock on Windows, a std::mutex elsewhere. The standard library's mutex and condition
// variable of this toolchain wait on kernel objects on Windows, each wait and wake-up a system
// call (under Wine a request to its server), which a lock taken for every frame cannot afford.
class UserModeLock {
 public:
  UserModeLock() = default;
  UserModeLock(const UserModeLock&) = delete;
  UserModeLock& operator=(const UserModeLock&) = delete;

  void Lock();
  void Unlock();

  // Holds the lock for a scope; Unlock and Lock let the scope leave it for a while.
  class Hold {
   public:
    explicit Hold(UserModeLock* lock) : lock(lock) { lock->Lock(); }
    ~Hold() { lock->Unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    void Unlock() { lock->Unlock(); }
    void Lock() { lock->Lock(); }

   private:
    UserModeLock* const lock;
  };

 private:
  friend class UserModeCondition;
#ifdef _WIN32
  SRWLOCK lock = SRWLOCK_INIT;
#else
  std::mutex lock;
#endif
};
