#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#endif

// A lock that the thread holding it may take again: a critical section on Windows, a
// std::recursive_mutex elsewhere. For state whose calls come back in on the same thread, as the
// filter graph does with a filter's state lock; everything else takes a UserModeLock. Taken for
// a scope through Hold, the library's one way of taking it; TryLock is for a caller that must
// keep answering messages while it waits.
class ReentrantLock {
 public:
  ReentrantLock();
  ~ReentrantLock();
  ReentrantLock(const ReentrantLock&) = delete;
  ReentrantLock& operator=(const ReentrantLock&) = delete;

  void Lock();
  void Unlock();
  // True when the calling thread now holds the lock (once more).
  bool TryLock();

  // Holds the lock for a scope.
  class Hold {
   public:
    explicit Hold(ReentrantLock* lock) : lock(lock) { lock->Lock(); }
    ~Hold() { lock->Unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    ReentrantLock* const lock;
  };

 private:
#ifdef _WIN32
  CRITICAL_SECTION section;
#else
  std::recursive_mutex section;
#endif
};
