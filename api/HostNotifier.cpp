#include "api/HostNotifier.h"

// Constant-initialised: usable before any code of the library runs.
HostNotifier hostNotifier;

void HostNotifier::SetTarget(HWND newWindow, UINT newMessage) {
  AcquireSRWLockExclusive(&lock);
  window = newWindow;
  message = newMessage;
  ReleaseSRWLockExclusive(&lock);
}

void HostNotifier::Post(WPARAM event, LPARAM stream) {
  AcquireSRWLockShared(&lock);
  if (window != nullptr) PostMessageW(window, message, event, stream);
  ReleaseSRWLockShared(&lock);
}
