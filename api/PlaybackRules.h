#pragma once

// Where the classic exports answer otherwise than their by-handle twins, as data the one body of
// each operation reads. Which thread may drive a playback is not here: the playback itself knows
// it (Playback::DrivingThread, 0 for the classic one). The registry hands each entry's rules out
// with its playback; they are constants, read by any thread.
struct PlaybackRules {
  // Telvoro_Stop and Telvoro_SetSize act on a running graph only, and refuse one that is not at
  // once, without waiting for another thread's call; Telvoro_StopPlayback and
  // Telvoro_ResizePlayback act on any started playback, also before its graph runs or after it
  // ended by itself.
  bool needsRunningGraph;
  // Telvoro_SetSize returns 0 also when there is nothing to lay out.
  bool resizeNeverFails;
  // What a failed Telvoro_InitStream made stays, for the next Telvoro_InitStream or
  // Telvoro_Uninit to take down; a playback opened by handle that fails to prepare goes at once.
  bool keepsFailedPrepare;
  // A Telvoro_InitStream for which the server could not be asked undoes the thread's
  // Telvoro_Init; Telvoro_OpenPlayback never enters or leaves COM.
  bool failedAskLeavesCom;
  // Telvoro_StartPlayback answers the thread's sent messages until its graph runs (or a bound
  // passes), so that a host may start one playback after another without pumping between them;
  // Telvoro_Start returns once the graph is built, and its graph runs once the host pumps.
  bool startWaitsForRun;
};

constexpr PlaybackRules kClassicRules{true, true, true, true, false};
constexpr PlaybackRules kOpenedRules{false, false, false, false, true};
