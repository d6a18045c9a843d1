#include "api/Telvoro.h"

#include <chrono>
#include <cstring>
#include <string>

#include "api/PlaybackControl.h"
#include "api/PlaybackState.h"
#include "base/DiagnosticChannel.h"
#include "base/Diagnostics.h"
#include "source/StreamSourceFilter.h"

// The six exports. The host calls them on its window's thread; each checks its arguments and
// the playback's state, and hands the work to the playback control. Calls out of order or with
// bad arguments return -1 and change nothing.

namespace {

// How long an export that printed waits for its lines to be written, and, in Telvoro_Uninit,
// for a write that was cancelled to return. The lines never hold up the caller for longer.
constexpr std::chrono::milliseconds kFlushTime(200);
constexpr std::chrono::milliseconds kCancelTime(100);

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
  return 1;
}

// A playback that is prepared, failed to start or ended by itself is taken down first; one
// that is running, or about to, must be stopped before.
extern "C" int __cdecl Telvoro_InitStream(int* streams, int* count, const char* address, int port) {
  if (streams == nullptr || count == nullptr || address == nullptr) return -1;
  if (!AddressFits(address) || ControlThreadLive()) return -1;
  ProcessDiagnostics().StartWriter();
  if (HasPlayback()) TearDownPlayback();
  const int result = PreparePlayback(streams, count, address, port);
  StopDiagnosticWriter();
  return result;
}

extern "C" int __cdecl Telvoro_Start(int* streams, int count, HWND owner, int width, int height) {
  if (streams == nullptr || count < 0 || count > kMaxStreams) return -1;
  if (playbackState.sourceFilter == nullptr || playbackState.controlThread) return -1;
  ProcessDiagnostics().StartWriter();
  const int result = StartPlayback(streams, count, owner, width, height);
  if (result != 0) StopDiagnosticWriter();
  return result;
}

extern "C" int __cdecl Telvoro_Stop(void) {
  if (!playbackState.running.load(std::memory_order_acquire)) return -1;
  ProcessDiagnostics().StartWriter();
  TearDownPlayback();
  StopDiagnosticWriter();
  return 0;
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
  return 0;
}

extern "C" int __cdecl Telvoro_SetSize(int width, int height) {
  if (playbackState.running.load(std::memory_order_acquire)) ResizeVideoWindows(width, height);
  return 0;
}
