/*
 * Posts share the lock and can run concurrently; SetTarget excludes them.
 */
#include "api/HostNotifier.h"

void HostNotifier::SetTarget(HWND newWindow, UINT newMessage) {
  AcquireSRWLockExclusive(&lock);
  window = newWindow;
  message = newMessage;
  ReleaseSRWLockExclusive(&lock);
}

void HostNotifier::Post(WORD event, LPARAM stream) {
  AcquireSRWLockShared(&lock);
  // Event 2 with tag 3 gives wParam 0x00030002.
  if (window != nullptr) PostMessageW(window, message, MAKEWPARAM(event, tag), stream);
  ReleaseSRWLockShared(&lock);
}
