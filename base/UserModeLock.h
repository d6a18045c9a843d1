#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <shared_mutex>
#endif

class UserModeCondition;

// A plain (not re-entrant) lock whose waits stay in user mode while it is free or briefly held:
// an SRW lock on Windows, a std::shared_mutex elsewhere. The standard library's mutex and
// condition variable of this toolchain wait on kernel objects on Windows, each wait and wake-up
// a system call (under Wine a request to its server), which a lock taken for every frame cannot
// afford. It is held exclusively (Hold) or shared by readers (SharedHold), each for a scope;
// these holds are the library's one way of taking it.
class UserModeLock {
 public:
  UserModeLock() = default;
  UserModeLock(const UserModeLock&) = delete;
  UserModeLock& operator=(const UserModeLock&) = delete;

  void Lock();
  void Unlock();
  void LockShared();
  void UnlockShared();

  // Holds the lock exclusively for a scope; Unlock and Lock let the scope leave it for a while.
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

  // Holds the lock shared with other readers for a scope.
  class SharedHold {
   public:
    explicit SharedHold(UserModeLock* lock) : lock(lock) { lock->LockShared(); }
    ~SharedHold() { lock->UnlockShared(); }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;

   private:
    UserModeLock* const lock;
  };

 private:
  friend class UserModeCondition;
#ifdef _WIN32
  SRWLOCK lock = SRWLOCK_INIT;
#else
  std::shared_mutex lock;
#endif
};
