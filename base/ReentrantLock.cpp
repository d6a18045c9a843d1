/*
 * Passes each call straight to the platform's own recursive lock, which counts entries by owning
 * thread: two Locks and one TryLock that succeeded need three Unlocks on that thread before
 * another can enter.
 */
#include "base/ReentrantLock.h"

#ifdef _WIN32

ReentrantLock::ReentrantLock() { InitializeCriticalSection(&section); }

ReentrantLock::~ReentrantLock() { DeleteCriticalSection(&section); }

void ReentrantLock::Lock() { EnterCriticalSection(&section); }

void ReentrantLock::Unlock() { LeaveCriticalSection(&section); }

bool ReentrantLock::TryLock() { return TryEnterCriticalSection(&section) != FALSE; }

#else

ReentrantLock::ReentrantLock() = default;

ReentrantLock::~ReentrantLock() = default;

void ReentrantLock::Lock() { section.lock(); }

void ReentrantLock::Unlock() { section.unlock(); }

bool ReentrantLock::TryLock() { return section.try_lock(); }

#endif
