#include "api/Telvoro.h"

#include <cstddef>
#include <string>

#include "api/AnsiPath.h"
#include "api/DiagnosticWriterUse.h"
#include "api/HostComEntries.h"
#include "api/Playback.h"
#include "api/PlaybackCalls.h"
#include "api/PlaybackRegistry.h"
#include "api/ThreadValue.h"

// The exports: each finds its playback's entry (the classic one, or the one a handle names),
// hands it to the operation's one body in PlaybackCalls, and records why it failed for
// Telvoro_GetLastError. Calls out of order or with bad arguments return -1 and change nothing.

static_assert(sizeof(TelvoroStreamStats) == TELVORO_STREAM_STATS_V4_SIZE &&
                  offsetof(TelvoroStreamStats, framesToCallback) == TELVORO_STREAM_STATS_V3_SIZE &&
                  offsetof(TelvoroStreamStats, millisecondsWithoutConnection) ==
                      TELVORO_STREAM_STATS_V2_SIZE &&
                  offsetof(TelvoroStreamStats, framesRecorded) == TELVORO_STREAM_STATS_V1_SIZE,
              "the statistics record is 144 bytes on every host, its earlier versions 72, 112 "
              "and 128");
static_assert(offsetof(TelvoroFrame, pixels) == 8 &&
                  offsetof(TelvoroFrame, pixelFormat) == 8 + sizeof(void*),
              "a frame's 64-bit time comes first, so that no host pads it differently");
static_assert(offsetof(TelvoroStreamStats, packetsReceived) == 8 &&
                  offsetof(TelvoroStreamStats, framesPerSecond) == 56 &&
                  offsetof(TelvoroStreamStats, connectionOpen) == 68 &&
                  offsetof(TelvoroStreamStats, framesDecoded) == 88 &&
                  offsetof(TelvoroStreamStats, decoderDelayFrames) == 104 &&
                  offsetof(TelvoroStreamStats, reconnects) == 120,
              "32-bit and 64-bit hosts see the same layout");

static_assert(sizeof(TelvoroStreamState) == 48 && offsetof(TelvoroStreamState, subtype) == 8 &&
                  offsetof(TelvoroStreamState, framesPerSecond) == 32 &&
                  offsetof(TelvoroStreamState, decodedByLibrary) == 40,
              "a stream's state is 48 bytes on every host");
static_assert(sizeof(TelvoroPlaybackState) == TELVORO_PLAYBACK_STATE_V1_SIZE &&
                  offsetof(TelvoroPlaybackState, streams) == 16,
              "the playback's state is 400 bytes on every host");

namespace {

using Entry = PlaybackRegistry::Entry;

// The reason the most recent call on each thread failed, read by Telvoro_GetLastError on the
// same thread.
ThreadValue lastError;
HostComEntries hostComEntries;
DiagnosticWriterUse diagnosticWriter;
PlaybackRegistry playbacks;
PlaybackCalls calls(&hostComEntries, &diagnosticWriter);

// Records `code` and returns what the export returns for it: `success` or -1.
int Finish(int code, int success = 0) {
  lastError.Set(code);
  return code == TELVORO_OK ? success : -1;
}

// Handle 0 names the classic playback for the calls that take a handle for either kind; its
// settings are kept for its later playbacks.
Entry ClassicOrFound(TelvoroPlayback handle) {
  return handle == 0 ? playbacks.Classic() : playbacks.Find(handle);
}

// Runs `call` with the host's ANSI path widened, or with null for a null path, and records its
// code; a path that cannot be widened is refused like a missing one.
template <class Call>
int FinishWithWidePath(const char* path, Call call) {
  std::wstring wide;
  if (path != nullptr && !WidenAnsiPath(path, &wide)) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  return Finish(call(path != nullptr ? wide.c_str() : nullptr));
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

extern "C" int __cdecl Telvoro_InitStream(int* streams, int* count, const char* address, int port) {
  const int fits = calls.PrepareFits(streams, count, address, port);
  if (fits != TELVORO_OK) return Finish(fits);
  return Finish(calls.Prepare(playbacks.Classic(), streams, count, address, port));
}

extern "C" int __cdecl Telvoro_Start(int* streams, int count, HWND owner, int width, int height) {
  return Finish(calls.Start(playbacks.Classic(), streams, count, owner, width, height));
}

extern "C" int __cdecl Telvoro_Stop(void) { return Finish(calls.Stop(playbacks.Classic())); }

// The playbacks go before COM is left, so that no thread, graph or socket of the library
// outlives them: the classic one and this thread's, and with the host's last Telvoro_Uninit
// every other too. Another thread's playbacks live in that thread's apartment and windows, and
// stay while it has a Telvoro_Init of its own.
extern "C" int __cdecl Telvoro_Uninit(void) {
  const DWORD whose = hostComEntries.OthersEntered() ? GetCurrentThreadId() : 0;
  calls.TakeDownForUninit(playbacks.ClassicAndRemoved(whose));
  hostComEntries.Leave();
  return Finish(TELVORO_OK);
}

extern "C" int __cdecl Telvoro_SetSize(int width, int height) {
  return Finish(calls.Resize(playbacks.Classic(), width, height));
}

extern "C" int __cdecl Telvoro_GetLastError(void) { return lastError.Get(); }

extern "C" int __cdecl Telvoro_GetStreamStats(int streamNumber, TelvoroStreamStats* stats) {
  return Finish(calls.ReadStats(playbacks.Classic(), streamNumber, stats));
}

extern "C" int __cdecl Telvoro_SetNotifyWindow(HWND window, UINT message) {
  return Finish(calls.SetNotifyWindow(playbacks.Classic(), window, message));
}

extern "C" int __cdecl Telvoro_SaveSnapshot(int streamNumber, const char* path) {
  return FinishWithWidePath(path, [&](const wchar_t* wide) {
    return calls.SaveSnapshot(playbacks.Classic(), streamNumber, wide);
  });
}

extern "C" int __cdecl Telvoro_StartRecording(int streamNumber, const char* path) {
  return FinishWithWidePath(path, [&](const wchar_t* wide) {
    return calls.StartRecording(playbacks.Classic(), streamNumber, wide);
  });
}

extern "C" int __cdecl Telvoro_StopRecording(int streamNumber) {
  return Finish(calls.StopRecording(playbacks.Classic(), streamNumber));
}

// A playback whose server could not be asked goes again at once; its handle was never told.
extern "C" int __cdecl Telvoro_OpenPlayback(const char* address, int port, int* streams, int* count,
                                            TelvoroPlayback* opened) {
  if (opened == nullptr) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  const int fits = calls.PrepareFits(streams, count, address, port);
  if (fits != TELVORO_OK) return Finish(fits);
  Entry entry;
  const TelvoroPlayback handle = playbacks.Add(Playback::Opened, &entry);
  if (handle == 0) return Finish(TELVORO_ERROR_TOO_MANY_PLAYBACKS);
  const int code = calls.Prepare(entry, streams, count, address, port);
  if (code != TELVORO_OK) {
    playbacks.Remove(handle);
    return Finish(code);
  }
  *opened = handle;
  return Finish(TELVORO_OK);
}

extern "C" int __cdecl Telvoro_StartPlayback(TelvoroPlayback handle, int* streams, int count,
                                             HWND owner, int width, int height) {
  return Finish(calls.Start(playbacks.Find(handle), streams, count, owner, width, height));
}

extern "C" int __cdecl Telvoro_ResizePlayback(TelvoroPlayback handle, int width, int height) {
  return Finish(calls.Resize(playbacks.Find(handle), width, height));
}

extern "C" int __cdecl Telvoro_StopPlayback(TelvoroPlayback handle) {
  return Finish(calls.Stop(playbacks.Find(handle)));
}

// The handle is unknown from the moment it is taken out, before the teardown begins.
extern "C" int __cdecl Telvoro_ClosePlayback(TelvoroPlayback handle) {
  const Entry entry = playbacks.Find(handle);
  const int drivable = calls.Drivable(entry);
  if (drivable != TELVORO_OK) return Finish(drivable);
  if (!playbacks.Remove(handle)) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  return Finish(calls.Close(entry));
}

extern "C" int __cdecl Telvoro_GetPlaybackStreamStats(TelvoroPlayback handle, int streamNumber,
                                                      TelvoroStreamStats* stats) {
  return Finish(calls.ReadStats(playbacks.Find(handle), streamNumber, stats));
}

extern "C" int __cdecl Telvoro_SavePlaybackSnapshot(TelvoroPlayback handle, int streamNumber,
                                                    const char* path) {
  return FinishWithWidePath(path, [&](const wchar_t* wide) {
    return calls.SaveSnapshot(playbacks.Find(handle), streamNumber, wide);
  });
}

extern "C" int __cdecl Telvoro_SetPlaybackNotifyWindow(TelvoroPlayback handle, HWND window,
                                                       UINT message) {
  return Finish(calls.SetNotifyWindow(playbacks.Find(handle), window, message));
}

extern "C" int __cdecl Telvoro_StartPlaybackRecording(TelvoroPlayback handle, int streamNumber,
                                                      const char* path) {
  return FinishWithWidePath(path, [&](const wchar_t* wide) {
    return calls.StartRecording(playbacks.Find(handle), streamNumber, wide);
  });
}

extern "C" int __cdecl Telvoro_StopPlaybackRecording(TelvoroPlayback handle, int streamNumber) {
  return Finish(calls.StopRecording(playbacks.Find(handle), streamNumber));
}

extern "C" int __cdecl Telvoro_SetPlaybackReconnect(TelvoroPlayback handle, int enabled,
                                                    int firstDelayMs, int longestDelayMs,
                                                    int silenceLimitMs) {
  return Finish(calls.SetReconnect(ClassicOrFound(handle), enabled, firstDelayMs, longestDelayMs,
                                   silenceLimitMs));
}

extern "C" int __cdecl Telvoro_SaveSnapshotW(int streamNumber, const wchar_t* path) {
  return Finish(calls.SaveSnapshot(playbacks.Classic(), streamNumber, path));
}

extern "C" int __cdecl Telvoro_StartRecordingW(int streamNumber, const wchar_t* path) {
  return Finish(calls.StartRecording(playbacks.Classic(), streamNumber, path));
}

extern "C" int __cdecl Telvoro_SavePlaybackSnapshotW(TelvoroPlayback handle, int streamNumber,
                                                     const wchar_t* path) {
  return Finish(calls.SaveSnapshot(playbacks.Find(handle), streamNumber, path));
}

extern "C" int __cdecl Telvoro_StartPlaybackRecordingW(TelvoroPlayback handle, int streamNumber,
                                                       const wchar_t* path) {
  return Finish(calls.StartRecording(playbacks.Find(handle), streamNumber, path));
}

extern "C" int __cdecl Telvoro_GetPlaybackState(TelvoroPlayback handle,
                                                TelvoroPlaybackState* state) {
  return Finish(calls.ReadState(ClassicOrFound(handle), state));
}

extern "C" int __cdecl Telvoro_SetPlaybackKeepAspect(TelvoroPlayback handle, int keep) {
  return Finish(calls.SetKeepAspect(ClassicOrFound(handle), keep));
}

extern "C" int __cdecl Telvoro_SetPlaybackStreamMute(TelvoroPlayback handle, int streamNumber,
                                                     int muted) {
  return Finish(calls.SetStreamMute(ClassicOrFound(handle), streamNumber, muted));
}

extern "C" int __cdecl Telvoro_SetPlaybackStreamVolume(TelvoroPlayback handle, int streamNumber,
                                                       int volume) {
  return Finish(calls.SetStreamVolume(ClassicOrFound(handle), streamNumber, volume));
}

extern "C" int __cdecl Telvoro_GetPlaybackStreamSound(TelvoroPlayback handle, int streamNumber,
                                                      int* muted, int* volume) {
  return Finish(calls.ReadStreamSound(ClassicOrFound(handle), streamNumber, muted, volume));
}

extern "C" int __cdecl Telvoro_SetPlaybackFrameCallback(TelvoroPlayback handle, int streamNumber,
                                                        TelvoroFrameCallback callback,
                                                        void* context, int planar) {
  return Finish(
      calls.SetFrameCallback(ClassicOrFound(handle), streamNumber, callback, context, planar));
}

extern "C" int __cdecl Telvoro_GetPlaybackSnapshotSize(TelvoroPlayback handle, int streamNumber,
                                                       int* width, int* height, int* bufferBytes) {
  return Finish(
      calls.ReadSnapshotSize(ClassicOrFound(handle), streamNumber, width, height, bufferBytes));
}

extern "C" int __cdecl Telvoro_CopyPlaybackSnapshot(TelvoroPlayback handle, int streamNumber,
                                                    void* buffer, int bufferBytes, int* width,
                                                    int* height) {
  return Finish(
      calls.CopySnapshot(ClassicOrFound(handle), streamNumber, buffer, bufferBytes, width, height));
}
