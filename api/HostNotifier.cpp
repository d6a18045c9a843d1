#include "api/HostNotifier.h"

void HostNotifier::SetTarget(HWND newWindow, UINT newMessage) {
  UserModeLock::Hold hold(&lock);
  window = newWindow;
  message = newMessage;
}

void HostNotifier::Post(WORD event, LPARAM stream) {
  UserModeLock::SharedHold hold(&lock);
  if (window != nullptr) PostMessageW(window, message, MAKEWPARAM(event, tag), stream);
}
