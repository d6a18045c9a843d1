#include "api/Telvoro.h"

#include <cstring>
#include <new>

#include "api/Diagnostics.h"
#include "api/PlaybackControl.h"
#include "api/PlaybackState.h"
#include "source/StreamSourceFilter.h"

// The six exports. The host calls them on its window's thread; calls out of order or with bad
// arguments return -1 and change nothing.

namespace {

const WCHAR kSourceFilterName[] = L"Telvoro Source";

bool AddressFits(const char* address) {
  return strnlen(address, kMaxAddressLength + 1) <= kMaxAddressLength;
}

void ReleaseGraphInterfaces() {
  if (playbackState.graphBuilder != nullptr) playbackState.graphBuilder->Release();
  playbackState.graphBuilder = nullptr;
  if (playbackState.filterGraph != nullptr) playbackState.filterGraph->Release();
  playbackState.filterGraph = nullptr;
}

// The server could not be asked: the graph goes, and so does the host's COM.
int GiveUpOnFilter(HRESULT reported) {
  PrintDiagnostic("Could not create filter HRESULT 0x%8.8X\n", static_cast<unsigned>(reported));
  ReleaseGraphInterfaces();
  CoUninitialize();
  return -1;
}

int PreparePlayback(int* streams, int* count, const char* address, int port) {
  PlaybackState& state = playbackState;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr,
                              CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IFilterGraph,
                              reinterpret_cast<void**>(&state.filterGraph)))) {
    state.filterGraph = nullptr;
    return -1;
  }
  HRESULT result = state.filterGraph->QueryInterface(IID_IGraphBuilder,
                                                     reinterpret_cast<void**>(&state.graphBuilder));
  if (FAILED(result)) {
    ReleaseGraphInterfaces();
    return -1;
  }
  int32_t queryFailed = 1;
  StreamSourceFilter* filter = new (std::nothrow) StreamSourceFilter(address, port, &queryFailed);
  if (filter == nullptr) return GiveUpOnFilter(result);
  if (queryFailed != 0) {
    delete filter;  // nobody holds a reference yet
    return GiveUpOnFilter(queryFailed);
  }
  filter->BaseFilter()->AddRef();
  state.sourceFilter = filter;
  // On failure the filter stays, with its reference, until the next teardown.
  if (FAILED(state.graphBuilder->AddFilter(filter->BaseFilter(), kSourceFilterName))) return -1;

  PrintDiagnostic("we have %d streamnum\n", filter->OfferedCount());
  for (int32_t index = 0; index < filter->OfferedCount(); ++index) {
    PrintDiagnostic("stream num=%d \n", filter->OfferedStreams()[index]);
  }
  *count = filter->OfferedCount();
  for (int slot = 0; slot < kMaxStreams; ++slot) streams[slot] = filter->OfferedStreams()[slot];
  return 0;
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
  StreamSourceFilter* filter = playbackState.sourceFilter;
  if (filter == nullptr || playbackState.controlThread != nullptr) return -1;
  int32_t selection[kMaxStreams];
  for (int slot = 0; slot < kMaxStreams; ++slot) selection[slot] = streams[slot];
  if (filter->StartStreams(selection, count) == -1) return -1;
  return StartPlayback(owner, width, height);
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
  if (playbackState.running.load(std::memory_order_acquire)) ResizeVideoWindow(width, height);
  return 0;
}
