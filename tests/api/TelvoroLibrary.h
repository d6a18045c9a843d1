#pragma once

#include "api/Telvoro.h"

// Telvoro.dll as a host sees it: loaded from beside the test program with LoadLibrary, its
// functions looked up by name. Loaded once per process on first use and unloaded at exit; the
// tests' thread calls it.
class TelvoroLibrary {
 public:
  // The process's one instance; Module() is null when the DLL could not be loaded.
  static TelvoroLibrary& Get();

  ~TelvoroLibrary();
  TelvoroLibrary(const TelvoroLibrary&) = delete;
  TelvoroLibrary& operator=(const TelvoroLibrary&) = delete;

  HMODULE Module() const { return module; }
  FARPROC ByName(const char* name) const;
  FARPROC ByOrdinal(WORD ordinal) const;

  Telvoro_InitProc Init = nullptr;
  Telvoro_InitStreamProc InitStream = nullptr;
  Telvoro_StartProc Start = nullptr;
  Telvoro_StopProc Stop = nullptr;
  Telvoro_UninitProc Uninit = nullptr;
  Telvoro_SetSizeProc SetSize = nullptr;
  Telvoro_GetLastErrorProc GetLastError = nullptr;
  Telvoro_GetStreamStatsProc GetStreamStats = nullptr;
  Telvoro_SetNotifyWindowProc SetNotifyWindow = nullptr;
  Telvoro_SaveSnapshotProc SaveSnapshot = nullptr;
  Telvoro_StartRecordingProc StartRecording = nullptr;
  Telvoro_StopRecordingProc StopRecording = nullptr;
  Telvoro_OpenPlaybackProc OpenPlayback = nullptr;
  Telvoro_StartPlaybackProc StartPlayback = nullptr;
  Telvoro_ResizePlaybackProc ResizePlayback = nullptr;
  Telvoro_StopPlaybackProc StopPlayback = nullptr;
  Telvoro_ClosePlaybackProc ClosePlayback = nullptr;
  Telvoro_GetPlaybackStreamStatsProc GetPlaybackStreamStats = nullptr;
  Telvoro_SavePlaybackSnapshotProc SavePlaybackSnapshot = nullptr;
  Telvoro_SetPlaybackNotifyWindowProc SetPlaybackNotifyWindow = nullptr;
  Telvoro_StartPlaybackRecordingProc StartPlaybackRecording = nullptr;
  Telvoro_StopPlaybackRecordingProc StopPlaybackRecording = nullptr;
  Telvoro_SetPlaybackReconnectProc SetPlaybackReconnect = nullptr;
  Telvoro_SetPlaybackStreamMuteProc SetPlaybackStreamMute = nullptr;
  Telvoro_SetPlaybackStreamVolumeProc SetPlaybackStreamVolume = nullptr;
  Telvoro_GetPlaybackStreamSoundProc GetPlaybackStreamSound = nullptr;
  Telvoro_SetPlaybackFrameCallbackProc SetPlaybackFrameCallback = nullptr;
  Telvoro_GetPlaybackSnapshotSizeProc GetPlaybackSnapshotSize = nullptr;
  Telvoro_CopyPlaybackSnapshotProc CopyPlaybackSnapshot = nullptr;
  Telvoro_SaveSnapshotWProc SaveSnapshotW = nullptr;
  Telvoro_StartRecordingWProc StartRecordingW = nullptr;
  Telvoro_SavePlaybackSnapshotWProc SavePlaybackSnapshotW = nullptr;
  Telvoro_StartPlaybackRecordingWProc StartPlaybackRecordingW = nullptr;
  Telvoro_GetPlaybackStateProc GetPlaybackState = nullptr;
  Telvoro_SetPlaybackKeepAspectProc SetPlaybackKeepAspect = nullptr;

 private:
  TelvoroLibrary();

  HMODULE module = nullptr;
};
