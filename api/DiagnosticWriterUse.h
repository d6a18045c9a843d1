#pragma once

#include <chrono>

#include "base/UserModeLock.h"

// Keeps the diagnostics' writer thread running while an export prints or a playback plays, and
// only then, so that between playbacks the library keeps no thread. The channel has one owner
// at a time: the exports of every host thread go through this class, whose lock hands that role
// to one of them in turn. The writer is asked to end only by the last user, so the flush it
// waits for under the lock never holds up an export while a playback plays.
class DiagnosticWriterUse {
 public:
  // Telvoro_Init: where the lines go (TELVORO_LOG).
  void Configure(const char* setting);
  // An export that may print begins: the writer runs.
  void Begin();
  // It ends, having started (+1), taken down (-1) or left (0) as many playbacks that played:
  // the writer writes what it has and ends when nothing else uses it.
  void End(int playbacksStarted);
  // Telvoro_Uninit's End: a writer stuck in a write that never completes has its write
  // cancelled and is then let go; it holds its own reference on the module.
  void EndForUninit(int playbacksStarted);

 private:
  // Under the lock: true when no export runs and no playback plays.
  bool Unused(int playbacksStarted);

  UserModeLock lock;
  int exports = 0;  // guarded by `lock`
  int playing = 0;  // guarded by `lock`
};
