#include "api/Telvoro.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>

#include "api/HostComEntries.h"
#include "api/HostNotifier.h"
#include "api/PlaybackControl.h"
#include "api/PlaybackState.h"
#include "api/StreamRecording.h"
#include "api/ThreadValue.h"
#include "base/DiagnosticChannel.h"
#include "base/Diagnostics.h"
#include "source/StreamSourceFilter.h"

// The exports. The host calls them on its window's thread; each checks its arguments and the
// playback's state, hands the work to the playback control, and records why it failed for
// Telvoro_GetLastError. Calls out of order or with bad arguments return -1 and change nothing.

static_assert(sizeof(TelvoroStreamStats) == TELVORO_STREAM_STATS_V2_SIZE &&
                  offsetof(TelvoroStreamStats, framesRecorded) == TELVORO_STREAM_STATS_V1_SIZE,
              "the statistics record is 112 bytes on every host, its first version 72");
static_assert(offsetof(TelvoroStreamStats, packetsReceived) == 8 &&
                  offsetof(TelvoroStreamStats, framesPerSecond) == 56 &&
                  offsetof(TelvoroStreamStats, connectionOpen) == 68 &&
                  offsetof(TelvoroStreamStats, framesDecoded) == 88 &&
                  offsetof(TelvoroStreamStats, decoderDelayFrames) == 104,
              "32-bit and 64-bit hosts see the same layout");

namespace {

// How long an export that printed waits for its lines to be written, and, in Telvoro_Uninit,
// for a write that was cancelled to return. The lines never hold up the caller for longer.
constexpr std::chrono::milliseconds kFlushTime(200);
constexpr std::chrono::milliseconds kCancelTime(100);

constexpr int kMaxPort = 65535;

// The reason the most recent call on each thread failed, read by Telvoro_GetLastError on the
// same thread.
ThreadValue lastError;
HostComEntries hostComEntries;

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
    ProcessDiagnostics().Configure(nullptr);
    return;
  }
  std::string setting(size, '\0');
  const DWORD length = GetEnvironmentVariableA("TELVORO_LOG", &setting[0], size);
  setting.resize(length < size ? length : 0);
  ProcessDiagnostics().Configure(setting.c_str());
}

// The writer runs while an export prints and while a playback plays; every other export lets it
// write out what it has and end, so between playbacks the library keeps no thread.
void StopDiagnosticWriter() { ProcessDiagnostics().StopWriter(kFlushTime); }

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

// A playback that is prepared, failed to start or ended by itself is taken down first; one
// that is running, or about to, must be stopped before.
extern "C" int __cdecl Telvoro_InitStream(int* streams, int* count, const char* address, int port) {
  if (streams == nullptr || count == nullptr || address == nullptr) {
    return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  }
  if (!AddressFits(address) || !PortFits(port)) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  if (!hostComEntries.Entered() || ControlThreadLive()) return Finish(TELVORO_ERROR_OUT_OF_ORDER);
  ProcessDiagnostics().StartWriter();
  if (HasPlayback()) TearDownPlayback();
  const int code = PreparePlayback(streams, count, address, port);
  if (LeavesCom(code)) hostComEntries.Leave();
  StopDiagnosticWriter();
  return Finish(code);
}

extern "C" int __cdecl Telvoro_Start(int* streams, int count, HWND owner, int width, int height) {
  if (streams == nullptr || count < 0 || count > kMaxStreams || !IsOwnerWindow(owner) ||
      !SizeFits(width, height)) {
    return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  }
  if (playbackState.sourceFilter == nullptr || playbackState.controlThread) {
    return Finish(TELVORO_ERROR_OUT_OF_ORDER);
  }
  ProcessDiagnostics().StartWriter();
  const int code = StartPlayback(streams, count, owner, width, height);
  if (code != TELVORO_OK) StopDiagnosticWriter();
  return Finish(code);
}

extern "C" int __cdecl Telvoro_Stop(void) {
  if (!playbackState.running.load(std::memory_order_acquire)) {
    return Finish(TELVORO_ERROR_OUT_OF_ORDER);
  }
  ProcessDiagnostics().StartWriter();
  TearDownPlayback();
  StopDiagnosticWriter();
  return Finish(TELVORO_OK);
}

// Whatever playback is left is taken down before COM is left, so that no thread, graph or
// socket of the library outlives it. A writer stuck in a write that never completes has its
// write cancelled and is then let go; it holds its own reference on the module.
extern "C" int __cdecl Telvoro_Uninit(void) {
  if (HasPlayback()) {
    ProcessDiagnostics().StartWriter();
    WaitUntilControlSettled();
    TearDownPlayback();
  }
  ProcessDiagnostics().EndWriter(kFlushTime, kCancelTime);
  hostComEntries.Leave();
  return Finish(TELVORO_OK);
}

extern "C" int __cdecl Telvoro_SetSize(int width, int height) {
  if (!SizeFits(width, height)) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  if (playbackState.running.load(std::memory_order_acquire)) ResizeVideoWindows(width, height);
  return Finish(TELVORO_OK);
}

extern "C" int __cdecl Telvoro_GetLastError(void) { return lastError.Get(); }

extern "C" int __cdecl Telvoro_GetStreamStats(int streamNumber, TelvoroStreamStats* stats) {
  if (stats == nullptr || stats->cbSize < TELVORO_STREAM_STATS_V1_SIZE) {
    return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  }
  return Finish(ReadStreamStats(streamNumber, stats));
}

extern "C" int __cdecl Telvoro_SetNotifyWindow(HWND window, UINT message) {
  if (window != nullptr && !IsWindow(window)) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  hostNotifier.SetTarget(window, message);
  return Finish(TELVORO_OK);
}

extern "C" int __cdecl Telvoro_SaveSnapshot(int streamNumber, const char* path) {
  if (path == nullptr) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  return Finish(SaveStreamSnapshot(streamNumber, path));
}

extern "C" int __cdecl Telvoro_StartRecording(int streamNumber, const char* path) {
  if (path == nullptr || path[0] == '\0') return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  return Finish(StartStreamRecording(streamNumber, path));
}

extern "C" int __cdecl Telvoro_StopRecording(int streamNumber) {
  return Finish(StopStreamRecording(streamNumber));
}
