#include "api/PlaybackControl.h"

#include "api/Diagnostics.h"
#include "api/PlaybackState.h"
#include "source/StreamOutputPin.h"
#include "source/StreamSourceFilter.h"

namespace {

constexpr long kVideoWindowStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;  // 0x46000000
constexpr DWORD kPollMs = 10;
// A filter name has at most 128 wide characters; a multibyte code page needs up to four bytes
// for each.
constexpr int kAnsiNameSize = 4 * MAX_FILTER_NAME;

template <class Interface>
void ReleaseAndEmpty(Interface** slot) {
  if (*slot == nullptr) return;
  (*slot)->Release();
  *slot = nullptr;
}

bool RenderPins() {
  StreamSourceFilter* filter = playbackState.sourceFilter;
  for (int32_t index = 0; index < filter->SelectedCount(); ++index) {
    IPin* pin = filter->SelectedPin(index)->Pin();
    if (FAILED(playbackState.graphBuilder->Render(pin))) return false;
  }
  return true;
}

// The results are not looked at: a window that cannot be placed does not stop the playback.
void PlaceVideoWindow(HWND owner, int width, int height) {
  playbackState.filterGraph->QueryInterface(IID_IVideoWindow,
                                            reinterpret_cast<void**>(&playbackState.videoWindow));
  IVideoWindow* window = playbackState.videoWindow;
  if (window == nullptr) return;
  window->put_Owner(reinterpret_cast<OAHWND>(owner));
  window->put_WindowStyle(kVideoWindowStyle);
  window->SetWindowPosition(0, 0, width, height);
  // The video window's mouse and keyboard messages go to the host's window.
  window->put_MessageDrain(reinterpret_cast<OAHWND>(owner));
}

bool StartControlThread() {
  // Relaxed is enough: creating the thread makes every earlier write visible to it.
  playbackState.controlDone.store(0, std::memory_order_relaxed);
  playbackState.controlThread = CreateThread(nullptr, 0, RunGraph, nullptr, 0, nullptr);
  if (playbackState.controlThread != nullptr) return true;
  playbackState.controlDone.store(1, std::memory_order_relaxed);
  return false;
}

bool EndsTheGraph(long code) {
  return code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT;
}

// What WaitForCompletion(INFINITE) does, on the event handle: reads and frees events until one
// says the graph has completed or aborted. GetEvent answers E_ABORT once the queue is empty; any
// other failure ends the wait rather than spinning on a handle that stays signalled.
HRESULT WaitForGraphEnd(IMediaEvent* events, OAEVENT eventHandle) {
  for (;;) {
    if (WaitForSingleObject(reinterpret_cast<HANDLE>(eventHandle), INFINITE) != WAIT_OBJECT_0) {
      return E_FAIL;
    }
    long code = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    HRESULT read;
    while ((read = events->GetEvent(&code, &first, &second, 0)) == S_OK) {
      events->FreeEventParams(code, first, second);
      if (EndsTheGraph(code)) return S_OK;
    }
    if (read != E_ABORT) return read;
  }
}

// Raised first so that a worker waiting in its ring for packets that no longer come leaves
// that wait, and the graph's stop, which waits for every worker, can finish.
void RaisePinStopFlags(StreamSourceFilter* filter) {
  for (int32_t index = 0; index < filter->SelectedCount(); ++index) {
    filter->SelectedPin(index)->Ring().RaiseStop();
  }
}

// Gives back the reference held here, which is the filter's last once the graph has let it go;
// that release destroys it, which waits for its receive thread and every pin's buffer loop.
void DestroySourceFilter() {
  playbackState.sourceFilter->BaseFilter()->Release();
  playbackState.sourceFilter = nullptr;
}

void ReleaseFilterGraph() {
  if (playbackState.filterGraph == nullptr) return;
  ULONG count = playbackState.filterGraph->Release();
  playbackState.filterGraph = nullptr;
  if (count != 0) PrintDiagnostic("Filter graph count not 0!  was %d\n", static_cast<int>(count));
}

void JoinControlThread() {
  if (playbackState.controlThread == nullptr) return;
  while (playbackState.controlDone.load(std::memory_order_acquire) == 0) Sleep(kPollMs);
  // controlDone is the thread's last act, so this wait is short.
  WaitForSingleObject(playbackState.controlThread, INFINITE);
  CloseHandle(playbackState.controlThread);
  playbackState.controlThread = nullptr;
}

void PrintRemoval(const WCHAR* name, HRESULT removed) {
  char ansiName[kAnsiNameSize];
  int converted =
      WideCharToMultiByte(CP_THREAD_ACP, 0, name, -1, ansiName, sizeof ansiName, nullptr, nullptr);
  PrintDiagnostic("remove filter %s", converted != 0 ? ansiName : "(null)");
  PrintDiagnostic(SUCCEEDED(removed) ? " release ok\n" : " release fail\n");
}

// The graph's Run may wait for the host's thread to answer window messages, so a wait on that
// thread for the control thread keeps them flowing. A quit message is left for the host.
void PumpMessagesFor(DWORD milliseconds) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLINPUT);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace

int StartPlayback(HWND owner, int width, int height) {
  if (!RenderPins()) {
    PrintDiagnostic("render error");
    return -1;
  }
  PlaceVideoWindow(owner, width, height);
  return StartControlThread() ? 0 : -1;
}

DWORD WINAPI RunGraph(void*) {
  PlaybackState& state = playbackState;
  HRESULT result = state.filterGraph->QueryInterface(IID_IMediaControl,
                                                     reinterpret_cast<void**>(&state.mediaControl));
  if (FAILED(result)) {
    state.mediaControl = nullptr;
    state.controlDone.store(1, std::memory_order_release);
    return result;
  }
  IMediaEvent* events = nullptr;  // this thread's own reference
  result = state.filterGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  if (FAILED(result)) {
    ReleaseAndEmpty(&state.mediaControl);
    state.controlDone.store(1, std::memory_order_release);
    return result;
  }
  OAEVENT eventHandle = 0;
  result = events->GetEventHandle(&eventHandle);
  bool waiting = SUCCEEDED(result);
  if (waiting) {
    result = state.mediaControl->Run();
    waiting = SUCCEEDED(result);
  }
  state.running.store(true, std::memory_order_release);
  if (waiting) result = WaitForGraphEnd(events, eventHandle);
  state.running.store(false, std::memory_order_release);
  events->Release();
  state.controlDone.store(1, std::memory_order_release);
  return result;
}

void ResizeVideoWindow(int width, int height) {
  IVideoWindow* window = playbackState.videoWindow;
  if (window == nullptr) return;
  window->put_WindowStyle(kVideoWindowStyle);
  window->SetWindowPosition(0, 0, width, height);
}

// A filter whose removal fails stays in the graph and leaves the set unchanged, so the walk goes
// on past it instead of starting over; it is met again only after a later removal succeeded.
// Every pass removes a filter or steps forward, so the walk ends.
void RemoveAllFilters() {
  IFilterGraph* graph = playbackState.filterGraph;
  IEnumFilters* filters = nullptr;
  if (FAILED(graph->EnumFilters(&filters))) return;
  IBaseFilter* filter = nullptr;
  while (filters->Next(1, &filter, nullptr) == S_OK) {
    FILTER_INFO info = {};
    filter->QueryFilterInfo(&info);
    HRESULT removed = graph->RemoveFilter(filter);
    if (SUCCEEDED(removed)) filters->Reset();
    filter->Release();
    if (info.pGraph != nullptr) info.pGraph->Release();
    PrintRemoval(info.achName, removed);
  }
  filters->Release();
}

bool HasPlayback() {
  return playbackState.sourceFilter != nullptr || playbackState.filterGraph != nullptr ||
         playbackState.controlThread != nullptr;
}

bool ControlThreadLive() {
  return playbackState.controlThread != nullptr &&
         playbackState.controlDone.load(std::memory_order_acquire) == 0;
}

void WaitUntilControlSettled() {
  while (ControlThreadLive() && !playbackState.running.load(std::memory_order_acquire)) {
    PumpMessagesFor(kPollMs);
  }
}

void TearDownPlayback() {
  PlaybackState& state = playbackState;
  StreamSourceFilter* filter = state.sourceFilter;
  if (filter != nullptr) RaisePinStopFlags(filter);
  if (state.mediaControl != nullptr) state.mediaControl->Stop();
  if (filter != nullptr) {
    // Ends the control thread's wait.
    filter->NotifyGraph(EC_ERRORABORT, 0, 0);
    // The pins' flags again, then the socket: the receive thread ends.
    filter->StopStreams();
    if (state.filterGraph != nullptr) state.filterGraph->RemoveFilter(filter->BaseFilter());
    DestroySourceFilter();
  }
  if (state.filterGraph != nullptr) RemoveAllFilters();
  ReleaseAndEmpty(&state.mediaControl);
  ReleaseAndEmpty(&state.videoWindow);
  ReleaseAndEmpty(&state.graphBuilder);
  ReleaseFilterGraph();
  JoinControlThread();
  PrintDiagnostic("stop ok\n");
}
