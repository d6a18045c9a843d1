/*
 * Forwards exclusive and shared locking to the platform's reader-writer lock. Release must match
 * the mode taken, and a thread that takes it again while holding it can deadlock.
 */
#include "base/UserModeLock.h"

#ifdef _WIN32

void UserModeLock::Lock() { AcquireSRWLockExclusive(&lock); }

void UserModeLock::Unlock() { ReleaseSRWLockExclusive(&lock); }

void UserModeLock::LockShared() { AcquireSRWLockShared(&lock); }

void UserModeLock::UnlockShared() { ReleaseSRWLockShared(&lock); }

#else

void UserModeLock::Lock() { lock.lock(); }

void UserModeLock::Unlock() { lock.unlock(); }

void UserModeLock::LockShared() { lock.lock_shared(); }

void UserModeLock::UnlockShared() { lock.unlock_shared(); }

#endif
