#pragma once

#include <windows.h>

#include "base/UserModeLock.h"

// Where the library tells the host what happens to a playback: a window and a message that the
// host names (Telvoro_SetNotifyWindow for the classic playback, Telvoro_SetPlaybackNotifyWindow
// for one opened by handle). Each posted wParam carries the event in its low word and the
// playback's tag in its high word: 0 for the classic playback, so its events read as they always
// have, and the handle for the others. The host's threads set the target; the control thread and
// a recorder's thread post events to it. Posting never waits for the host: PostMessage only
// queues the message. The lock keeps window and message of one target together; no post is made
// while it is being replaced.
class HostNotifier {
 public:
  explicit HostNotifier(WORD tag) : tag(tag) {}
  HostNotifier(const HostNotifier&) = delete;
  HostNotifier& operator=(const HostNotifier&) = delete;

  // A null window turns the events off.
  void SetTarget(HWND window, UINT message);
  // Posts `message` with wParam (`event`, tag) and lParam `stream` (-1: the whole playback).
  void Post(WORD event, LPARAM stream);

 private:
  const WORD tag;
  UserModeLock lock;
  HWND window = nullptr;  // guarded by `lock`
  UINT message = 0;       // guarded by `lock`
};
