#include "api/Telvoro.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>

#include "api/HostNotifier.h"
#include "api/PlaybackControl.h"
#include "api/PlaybackState.h"
#include "base/DiagnosticChannel.h"
#include "base/Diagnostics.h"
#include "source/StreamSourceFilter.h"

// The exports. The host calls them on its window's thread; each checks its arguments and the
// playback's state, hands the work to the playback control, and records why it failed for
// Telvoro_GetLastError. Calls out of order or with bad arguments return -1 and change nothing.

static_assert(sizeof(TelvoroStreamStats) == TELVORO_STREAM_STATS_V2_SIZE,
              "the second version of the statistics record is 96 bytes on every host");
static_assert(offsetof(TelvoroStreamStats, packetsReceived) == 8 &&
                  offsetof(TelvoroStreamStats, framesPerSecond) == 56 &&
                  offsetof(TelvoroStreamStats, connectionOpen) == 68 &&
                  offsetof(TelvoroStreamStats, framesDecoded) == TELVORO_STREAM_STATS_V1_SIZE &&
                  offsetof(TelvoroStreamStats, decoderDelayFrames) == 88,
              "32-bit and 64-bit hosts see the same layout");

namespace {

// How long an export that printed waits for its lines to be written, and, in Telvoro_Uninit,
// for a write that was cancelled to return. The lines never hold up the caller for longer.
constexpr std::chrono::milliseconds kFlushTime(200);
constexpr std::chrono::milliseconds kCancelTime(100);

// The reason the most recent call failed; the host's thread alone reads and writes it.
int lastError = TELVORO_OK;

// Records `code` and returns what the export returns for it: `success` or -1.
int Finish(int code, int success = 0) {
  lastError = code;
  return code == TELVORO_OK ? success : -1;
}

bool AddressFits(const char* address) {
  return strnlen(address, kMaxAddressLength + 1) <= kMaxAddressLength;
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

extern "C" int __cdecl Telvoro_Init(void) {
  CoInitialize(nullptr);
  ConfigureDiagnosticsFromEnvironment();
  return Finish(TELVORO_OK, 1);
}

// A playback that is prepared, failed to start or ended by itself is taken down first; one
// that is running, or about to, must be stopped before.
extern "C" int __cdecl Telvoro_InitStream(int* streams, int* count, const char* address, int port) {
  if (streams == nullptr || count == nullptr || address == nullptr) {
    return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  }
  if (!AddressFits(address)) return Finish(TELVORO_ERROR_BAD_ARGUMENT);
  if (ControlThreadLive()) return Finish(TELVORO_ERROR_OUT_OF_ORDER);
  ProcessDiagnostics().StartWriter();
  if (HasPlayback()) TearDownPlayback();
  const int code = PreparePlayback(streams, count, address, port);
  StopDiagnosticWriter();
  return Finish(code);
}

extern "C" int __cdecl Telvoro_Start(int* streams, int count, HWND owner, int width, int height) {
  if (streams == nullptr || count < 0 || count > kMaxStreams) {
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
  CoUninitialize();
  return Finish(TELVORO_OK);
}

extern "C" int __cdecl Telvoro_SetSize(int width, int height) {
  if (playbackState.running.load(std::memory_order_acquire)) ResizeVideoWindows(width, height);
  return Finish(TELVORO_OK);
}

extern "C" int __cdecl Telvoro_GetLastError(void) { return lastError; }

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
