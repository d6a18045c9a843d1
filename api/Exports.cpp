#include "api/Telvoro.h"

#include <cstring>

#include "api/PlaybackControl.h"
#include "api/PlaybackState.h"
#include "source/StreamSourceFilter.h"

// The six exports. The host calls them on its window's thread; each checks its arguments and
// the playback's state, and hands the work to the playback control. Calls out of order or with
// bad arguments return -1 and change nothing.

namespace {

bool AddressFits(const char* address) {
  return strnlen(address, kMaxAddressLength + 1) <= kMaxAddressLength;
}

}  // namespace

extern "C" int __cdecl Telvoro_Init(void) {
  CoInitialize(nullptr);
  return 1;
}

// A playback that is prepared, failed to start or ended by itself is taken down first; one
// that is running, or about to, must be stopped before.
extern "C" int __cdecl Telvoro_InitStream(int* streams, int* count, const char* address, int port) {
  if (streams == nullptr || count == nullptr || address == nullptr) return -1;
  if (!AddressFits(address) || ControlThreadLive()) return -1;
  if (HasPlayback()) TearDownPlayback();
  return PreparePlayback(streams, count, address, port);
}

extern "C" int __cdecl Telvoro_Start(int* streams, int count, HWND owner, int width, int height) {
  if (streams == nullptr || count < 0 || count > kMaxStreams) return -1;
  if (playbackState.sourceFilter == nullptr || playbackState.controlThread) return -1;
  return StartPlayback(streams, count, owner, width, height);
}

extern "C" int __cdecl Telvoro_Stop(void) {
  if (!playbackState.running.load(std::memory_order_acquire)) return -1;
  TearDownPlayback();
  return 0;
}

// Whatever playback is left is taken down before COM is left, so that no thread, graph or
// socket of the library outlives it.
extern "C" int __cdecl Telvoro_Uninit(void) {
  if (HasPlayback()) {
    WaitUntilControlSettled();
    TearDownPlayback();
  }
  CoUninitialize();
  return 0;
}

extern "C" int __cdecl Telvoro_SetSize(int width, int height) {
  if (playbackState.running.load(std::memory_order_acquire)) ResizeVideoWindows(width, height);
  return 0;
}
