#pragma once

#include <windows.h>

// Where the library tells the host what happens to its playback: a window and a message that
// Telvoro_SetNotifyWindow names. The host's thread sets the target; the control thread posts
// events to it. Posting never waits for the host: PostMessage only queues the message. The
// lock keeps window and message of one target together; no post is made while it is being
// replaced.
class HostNotifier {
 public:
  // A null window turns the events off.
  void SetTarget(HWND window, UINT message);
  // Posts `message` with wParam `event` and lParam `stream` (-1: the whole playback).
  void Post(WPARAM event, LPARAM stream);

 private:
  SRWLOCK lock = SRWLOCK_INIT;
  HWND window = nullptr;  // guarded by `lock`
  UINT message = 0;       // guarded by `lock`
};

extern HostNotifier hostNotifier;
