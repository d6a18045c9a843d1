#include "api/Telvoro.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "api/DiagnosticWriterUse.h"
#include "api/HostComEntries.h"
#include "api/HostNotifier.h"
#include "api/Playback.h"
#include "api/PlaybackRegistry.h"
#include "api/ThreadValue.h"

// The exports: each checks its arguments, finds its playback (the classic one, or the one a
// handle names) and hands it the work, and records why it failed for Telvoro_GetLastError.
// Calls out of order or with bad arguments return -1 and change nothing.

static_assert(sizeof(TelvoroStreamStats) == TELVORO_STREAM_STATS_V3_SIZE &&
                  offsetof(TelvoroStreamStats, millisecondsWithoutConnection) ==
                      TELVORO_STREAM_STATS_V2_SIZE &&
                  offsetof(TelvoroStreamStats, framesRecorded) == TELVORO_STREAM_STATS_V1_SIZE,
              "the statistics record is 128 bytes on every host, its earlier versions 72 and 112");
static_assert(offsetof(TelvoroStreamStats, packetsReceived) == 8 &&
                  offsetof(TelvoroStreamStats, framesPerSecond) == 56 &&
                  offsetof(TelvoroStreamStats, connectionOpen) == 68 &&
                  offsetof(TelvoroStreamStats, framesDecoded) == 88 &&
                  offsetof(TelvoroStreamStats, decoderDelayFrames) == 104 &&
                  offsetof(TelvoroStreamStats, reconnects) == 120,
              "32-bit and 64-bit hosts see the same layout");

namespace {

constexpr int kMaxPort = 65535;

// The reason the most recent call on each thread failed, read by Telvoro_GetLastError on the
// same thread.
ThreadValue lastError;
HostComEntries hostComEntries;
DiagnosticWriterUse diagnosticWriter;
// Where the classic playback's events go; kept across its playbacks.
HostNotifier classicEvents(0);
// How the classic playback comes back to its server; kept across its playbacks, off until the
// host turns it on. Guarded by classicReconnectLock.
SRWLOCK classicReconnectLock = SRWLOCK_INIT;
Playback::Reconnect classicReconnect = [] {
  Playback::Reconnect off;
  off.attempts.enabled = false;
  return off;
}();
PlaybackRegistry playbacks;

// Records `code` and returns what the export returns for it: `success` or -1.
int Finish(int code, int success = 0) {
  lastError.Set(code);
  return code == TELVORO_OK ? success : -1;
}

bool AddressFits(const char* address) {
  return strnlen(address, kMaxAddressLength + 1) <= kMaxAddressLength;
}

bool PortFits(int port) { return port >= 1 && port <= kMaxPort; }

// The owner must be a window now; the library never creates a top-level one of its own.
bool IsOwnerWindow(HWND owner) { return owner != nullptr && IsWindow(owner) != FALSE; }

bool SizeFits(int width, int height) { return width >= 1 && height >= 1; }

bool SelectionFits(const int* streams, int count) {
  return streams != nullptr && count >= 0 && count <= kMaxStreams;
}

// The failures of Telvoro_InitStream for which the server could not be asked (or the filter not
// made): they undo the host's Telvoro_Init.
bool LeavesCom(int code) {
  return code == TELVORO_ERROR_CONNECTION || code == TELVORO_ERROR_TIMED_OUT ||
         code == TELVORO_ERROR_MALFORMED_REPLY || code == TELVORO_ERROR_OUT_OF_MEMORY;
}

// TELVORO_LOG chooses where the lines go; see Telvoro.h. Null when it is not set.
void ConfigureDiagnosticsFromEnvironment() {
  const DWORD size = GetEnvironmentVariableA("TELVORO_LOG", nullptr, 0);
  if (size == 0) {
    diagnosticWriter.Configure(nullptr);
    return;
  }
  std::string setting(size, '\0');
  const DWORD length = GetEnvironmentVariableA("TELVORO_LOG", &setting[0], size);
  setting.resize(length < size ? length : 0);
  diagnosticWriter.Configure(setting.c_str());
}

// Takes the playback down; 1 when it had been started (it played, for the writer's count).
int TakeDown(Playback& playback) {
  const int played = playback.Started() ? 1 : 0;
  playback.TearDown();
  return played;
}

// What a close does inside the playback's call: whatever is left goes.
int TakeDownWhatIsLeft(Playback& playback) {
  playback.WaitUntilControlSettled();
  return playback.HasGraph() ? TakeDown(playback) : 0;
}

// The playback of `handle` for a call that drives it: TELVORO_OK, TELVORO_ERROR_BAD_ARGUMENT
// when the handle names none, TELVORO_ERROR_WRONG_THREAD on a thread other than its own.
int FindDriven(TelvoroPlayback handle, std::shared_ptr<Playback>* playback) {
  *playback = playbacks.Find(handle);
  if (!*playback) return TELVORO_ERROR_BAD_ARGUMENT;
  if ((*playback)->DrivingThread() != GetCurrentThreadId()) return TELVORO_ERROR_WRONG_THREAD;
  return TELVORO_OK;
}

// Runs `steps` as the playback's call while the diagnostics' writer runs for its lines. The
// steps add to *playing 1 for a playback they started and -1 for one they took down after it
// had played, so that the writer keeps running while any playback plays.
template <class Steps>
int CallWithLines(Playback& playback, Steps steps) {
  int playing = 0;
  diagnosticWriter.Begin();
  const int code = playback.Exclusively([&] { return steps(&playing); });
  diagnosticWriter.End(playing);
  return code;
}

// The steps of a start: 1 playing when it succeeds.
int StartSteps(Playback& playback, const int* streams, int count, HWND owner, int width, int height,
               int* playing) {
  if (!playback.Prepared() || playback.Started()) return TELVORO_ERROR_OUT_OF_ORDER;
  const int code = playback.Start(streams, count, owner, width, height);
  if (code == TELVORO_OK) *playing += 1;
  return code;
}

Playback::Reconnect ClassicReconnect() {
  AcquireSRWLockShared(&classicReconnectLock);
  const Playback::Reconnect now = classicReconnect;
  ReleaseSRWLockShared(&classicReconnectLock);
  return now;
}

constexpr int kLeastDelayMs = 10;
constexpr int kMostFirstDelayMs = 600000;
constexpr int kMostDelayMs = 3600000;
constexpr int kLeastSilenceMs = 100;

bool ReconnectFits(int enabled, int firstDelayMs, int longestDelayMs, int silenceLimitMs) {
  return (enabled == 0 || enabled == 1) && firstDelayMs >= kLeastDelayMs &&
         firstDelayMs <= kMostFirstDelayMs && longestDelayMs >= firstDelayMs &&
         longestDelayMs <= kMostDelayMs && silenceLimitMs >= kLeastSilenceMs &&
         silenceLimitMs <= kMostDelayMs;
}

bool OwnedByThisThread(HWND window) {
  return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

}  // namespace

// The per-thread values live in slots of the thread-local storage that exist while the module
// is loaded.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) return lastError.Allocate() && hostComEntries.Allocate();
  if (reason == DLL_PROCESS_DETACH) {
    hostComEntries.Free();
    lastError.Free();
  }
  return TRUE;
}

extern "C" int __cdecl Telvoro_Init(void) {
  hostComEntries.Enter();
  ConfigureDiagnosticsFromEnvironment();
  return Finish(TELVORO_OK, 1);
}

// A classic playback that is prepared, failed to start or ended by itself is taken down first;
// one that is running, or about to, must be stopped before.
extern "C" int __cdecl Telvoro_InitStream(int* streams, int* count, const char* address, int port) {
  if (streams == nullptr || count == nullptr || address == nullptr) {
    return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  }
  if (!AddressFits(address) || !PortFits(port)) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  if (!hostComEntries.Entered()) return Finish(TELVORO_ERROR_OUT_OF_ORDER);
  const std::shared_ptr<Playback> playback =
      playbacks.ClassicOr(Playback::Classic(&classicEvents, ClassicReconnect()));
  const int code = CallWithLines(*playback, [&](int* playing) {
    if (playback->ControlThreadLive()) return TELVORO_ERROR_OUT_OF_ORDER;
    if (playback->HasGraph()) *playing -= TakeDown(*playback);
    return playback->Prepare(streams, count, address, port);
  });
  if (LeavesCom(code)) hostComEntries.Leave();
  return Finish(code);
}

extern "C" int __cdecl Telvoro_Start(int* streams, int count, HWND owner, int width, int height) {
  if (!SelectionFits(streams, count) || !IsOwnerWindow(owner) || !SizeFits(width, height)) {
    return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  }
  const std::shared_ptr<Playback> playback = playbacks.Classic();
  if (!playback) return Finish(TELVORO_ERROR_OUT_OF_ORDER);
  return Finish(CallWithLines(*playback, [&](int* playing) {
    return StartSteps(*playback, streams, count, owner, width, height, playing);
  }));
}

extern "C" int __cdecl Telvoro_Stop(void) {
  const std::shared_ptr<Playback> playback = playbacks.Classic();
  if (!playback || !playback->Running()) return Finish(TELVORO_ERROR_OUT_OF_ORDER);
  return Finish(CallWithLines(*playback, [&](int* playing) {
    if (!playback->Running()) return TELVORO_ERROR_OUT_OF_ORDER;
    *playing -= TakeDown(*playback);
    return TELVORO_OK;
  }));
}

// The playbacks go before COM is left, so that no thread, graph or socket of the library
// outlives them: the classic one and this thread's, and with the host's last Telvoro_Uninit
// every other too. Another thread's playbacks live in that thread's apartment and windows, and
// stay while it has a Telvoro_Init of its own.
extern "C" int __cdecl Telvoro_Uninit(void) {
  const DWORD whose = hostComEntries.OthersEntered() ? GetCurrentThreadId() : 0;
  int played = 0;
  diagnosticWriter.Begin();
  for (const std::shared_ptr<Playback>& playback : playbacks.RemoveClassicAnd(whose)) {
    playback->Exclusively([&] {
      played += TakeDownWhatIsLeft(*playback);
      return TELVORO_OK;
    });
  }
  diagnosticWriter.EndForUninit(-played);
  hostComEntries.Leave();
  return Finish(TELVORO_OK);
}

extern "C" int __cdecl Telvoro_SetSize(int width, int height) {
  if (!SizeFits(width, height)) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  const std::shared_ptr<Playback> playback = playbacks.Classic();
  if (playback && playback->Running()) {
    playback->Exclusively([&] {
      if (playback->Running()) playback->Resize(width, height);
      return TELVORO_OK;
    });
  }
  return Finish(TELVORO_OK);
}

extern "C" int __cdecl Telvoro_GetLastError(void) { return lastError.Get(); }

extern "C" int __cdecl Telvoro_GetStreamStats(int streamNumber, TelvoroStreamStats* stats) {
  if (stats == nullptr || stats->cbSize < TELVORO_STREAM_STATS_V1_SIZE) {
    return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  }
  const std::shared_ptr<Playback> playback = playbacks.Classic();
  if (!playback) return Finish(TELVORO_ERROR_STREAM_NOT_OFFERED);
  return Finish(playback->ReadStreamStats(streamNumber, stats));
}

extern "C" int __cdecl Telvoro_SetNotifyWindow(HWND window, UINT message) {
  if (window != nullptr && !IsWindow(window)) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  classicEvents.SetTarget(window, message);
  return Finish(TELVORO_OK);
}

extern "C" int __cdecl Telvoro_SaveSnapshot(int streamNumber, const char* path) {
  if (path == nullptr) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  const std::shared_ptr<Playback> playback = playbacks.Classic();
  if (!playback) return Finish(TELVORO_ERROR_STREAM_NOT_OFFERED);
  return Finish(playback->SaveStreamSnapshot(streamNumber, path));
}

extern "C" int __cdecl Telvoro_StartRecording(int streamNumber, const char* path) {
  if (path == nullptr || path[0] == '\0') return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  const std::shared_ptr<Playback> playback = playbacks.Classic();
  if (!playback) return Finish(TELVORO_ERROR_STREAM_NOT_OFFERED);
  return Finish(
      playback->Exclusively([&] { return playback->StartRecording(streamNumber, path); }));
}

extern "C" int __cdecl Telvoro_StopRecording(int streamNumber) {
  const std::shared_ptr<Playback> playback = playbacks.Classic();
  if (!playback) return Finish(TELVORO_ERROR_STREAM_NOT_OFFERED);
  return Finish(playback->Exclusively([&] { return playback->StopRecording(streamNumber); }));
}

// A playback whose server could not be asked goes again at once; its handle was never told.
extern "C" int __cdecl Telvoro_OpenPlayback(const char* address, int port, int* streams, int* count,
                                            TelvoroPlayback* opened) {
  if (address == nullptr || streams == nullptr || count == nullptr || opened == nullptr) {
    return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  }
  if (!AddressFits(address) || !PortFits(port)) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  if (!hostComEntries.Entered()) return Finish(TELVORO_ERROR_OUT_OF_ORDER);
  std::shared_ptr<Playback> playback;
  const TelvoroPlayback handle = playbacks.Add(Playback::Opened, &playback);
  if (handle == 0) return Finish(TELVORO_ERROR_TOO_MANY_PLAYBACKS);
  const int code = CallWithLines(*playback, [&](int*) {
    const int prepared = playback->Prepare(streams, count, address, port);
    if (prepared != TELVORO_OK && playback->HasGraph()) playback->TearDown();
    return prepared;
  });
  if (code != TELVORO_OK) {
    playbacks.Remove(handle);
    return Finish(code);
  }
  *opened = handle;
  return Finish(TELVORO_OK);
}

extern "C" int __cdecl Telvoro_StartPlayback(TelvoroPlayback handle, int* streams, int count,
                                             HWND owner, int width, int height) {
  if (!SelectionFits(streams, count) || !IsOwnerWindow(owner) || !SizeFits(width, height)) {
    return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  }
  std::shared_ptr<Playback> playback;
  const int found = FindDriven(handle, &playback);
  if (found != TELVORO_OK) return Finish(found);
  if (!OwnedByThisThread(owner)) return Finish(TELVORO_ERROR_WRONG_THREAD);
  return Finish(CallWithLines(*playback, [&](int* playing) {
    return StartSteps(*playback, streams, count, owner, width, height, playing);
  }));
}

extern "C" int __cdecl Telvoro_ResizePlayback(TelvoroPlayback handle, int width, int height) {
  if (!SizeFits(width, height)) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  std::shared_ptr<Playback> playback;
  const int found = FindDriven(handle, &playback);
  if (found != TELVORO_OK) return Finish(found);
  return Finish(playback->Exclusively([&] {
    if (!playback->Started()) return TELVORO_ERROR_OUT_OF_ORDER;
    playback->Resize(width, height);
    return TELVORO_OK;
  }));
}

extern "C" int __cdecl Telvoro_StopPlayback(TelvoroPlayback handle) {
  std::shared_ptr<Playback> playback;
  const int found = FindDriven(handle, &playback);
  if (found != TELVORO_OK) return Finish(found);
  return Finish(CallWithLines(*playback, [&](int* playing) {
    if (!playback->Started()) return TELVORO_ERROR_OUT_OF_ORDER;
    *playing -= TakeDownWhatIsLeft(*playback);
    return TELVORO_OK;
  }));
}

// The handle is unknown from the moment it is taken out, before the teardown begins.
extern "C" int __cdecl Telvoro_ClosePlayback(TelvoroPlayback handle) {
  std::shared_ptr<Playback> playback;
  const int found = FindDriven(handle, &playback);
  if (found != TELVORO_OK) return Finish(found);
  if (!playbacks.Remove(handle)) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  return Finish(CallWithLines(*playback, [&](int* playing) {
    *playing -= TakeDownWhatIsLeft(*playback);
    return TELVORO_OK;
  }));
}

extern "C" int __cdecl Telvoro_GetPlaybackStreamStats(TelvoroPlayback handle, int streamNumber,
                                                      TelvoroStreamStats* stats) {
  if (stats == nullptr || stats->cbSize < TELVORO_STREAM_STATS_V1_SIZE) {
    return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  }
  const std::shared_ptr<Playback> playback = playbacks.Find(handle);
  if (!playback) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  return Finish(playback->ReadStreamStats(streamNumber, stats));
}

extern "C" int __cdecl Telvoro_SavePlaybackSnapshot(TelvoroPlayback handle, int streamNumber,
                                                    const char* path) {
  if (path == nullptr) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  const std::shared_ptr<Playback> playback = playbacks.Find(handle);
  if (!playback) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  return Finish(playback->SaveStreamSnapshot(streamNumber, path));
}

extern "C" int __cdecl Telvoro_SetPlaybackNotifyWindow(TelvoroPlayback handle, HWND window,
                                                       UINT message) {
  if (window != nullptr && !IsWindow(window)) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  const std::shared_ptr<Playback> playback = playbacks.Find(handle);
  if (!playback) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  playback->Events().SetTarget(window, message);
  return Finish(TELVORO_OK);
}

extern "C" int __cdecl Telvoro_StartPlaybackRecording(TelvoroPlayback handle, int streamNumber,
                                                      const char* path) {
  if (path == nullptr || path[0] == '\0') return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  const std::shared_ptr<Playback> playback = playbacks.Find(handle);
  if (!playback) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  return Finish(
      playback->Exclusively([&] { return playback->StartRecording(streamNumber, path); }));
}

extern "C" int __cdecl Telvoro_StopPlaybackRecording(TelvoroPlayback handle, int streamNumber) {
  const std::shared_ptr<Playback> playback = playbacks.Find(handle);
  if (!playback) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  return Finish(playback->Exclusively([&] { return playback->StopRecording(streamNumber); }));
}

// The classic playback's settings are kept for its later playbacks; the lock is held while they
// reach the current one, so a playback made meanwhile cannot miss them.
extern "C" int __cdecl Telvoro_SetPlaybackReconnect(TelvoroPlayback handle, int enabled,
                                                    int firstDelayMs, int longestDelayMs,
                                                    int silenceLimitMs) {
  if (!ReconnectFits(enabled, firstDelayMs, longestDelayMs, silenceLimitMs)) {
    return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  }
  Playback::Reconnect reconnect;
  reconnect.attempts.enabled = enabled == 1;
  reconnect.attempts.firstDelayMs = firstDelayMs;
  reconnect.attempts.longestDelayMs = longestDelayMs;
  reconnect.silenceLimitMs = silenceLimitMs;
  if (handle != 0) {
    const std::shared_ptr<Playback> playback = playbacks.Find(handle);
    if (!playback) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
    playback->SetReconnect(reconnect);
    return Finish(TELVORO_OK);
  }
  AcquireSRWLockExclusive(&classicReconnectLock);
  classicReconnect = reconnect;
  if (const std::shared_ptr<Playback> classic = playbacks.Classic())
    classic->SetReconnect(reconnect);
  ReleaseSRWLockExclusive(&classicReconnectLock);
  return Finish(TELVORO_OK);
}
