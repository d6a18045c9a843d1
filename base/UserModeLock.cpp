/*
 * Forwards to the platform's lock, in exclusive mode; there is no shared locking.
 */
#include "base/UserModeLock.h"

#ifdef _WIN32

void UserModeLock::Lock() { AcquireSRWLockExclusive(&lock); }

void UserModeLock::Unlock() { ReleaseSRWLockExclusive(&lock); }

#else

void UserModeLock::Lock() { lock.lock(); }

void UserModeLock::Unlock() { lock.unlock(); }

#endif
