#include "api/Playback.h"

#include <cstring>
#include <new>

#include "api/StreamRecording.h"
#include "api/TileLayout.h"
#include "base/Diagnostics.h"
#include "base/LibraryThread.h"
#include "framework/ComRef.h"
#include "graph/DirectRenderer.h"
#include "graph/FilterRemoval.h"
#include "graph/RendererSnapshot.h"
#include "graph/StreamChainRenderer.h"
#include "graph/StreamLookups.h"
#include "source/StreamOutputPin.h"
#include "source/StreamSourceFilter.h"

namespace {

const WCHAR kSourceFilterName[] = L"Telvoro Source";

constexpr long kVideoWindowStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;  // 0x46000000
constexpr DWORD kPollMs = 10;
// Posted to the rebuild window: wParam is the index of the pin whose chain is built anew.
constexpr UINT kRebuildMessage = WM_APP + 1;

// Gives back the reference a field of PlaybackState holds and empties the field, so that a later
// teardown cannot release it twice.
template <class Interface>
void ReleaseAndEmpty(Interface** slot) {
  if (*slot == nullptr) return;
  (*slot)->Release();
  *slot = nullptr;
}

int ErrorCodeOf(FailureReason reason) {
  switch (reason) {
    case FailureReason::None:
      return TELVORO_OK;
    case FailureReason::BadArgument:
      return TELVORO_ERROR_BAD_ARGUMENT;
    case FailureReason::OutOfOrder:
      return TELVORO_ERROR_OUT_OF_ORDER;
    case FailureReason::Connection:
      return TELVORO_ERROR_CONNECTION;
    case FailureReason::TimedOut:
      return TELVORO_ERROR_TIMED_OUT;
    case FailureReason::MalformedReply:
      return TELVORO_ERROR_MALFORMED_REPLY;
    case FailureReason::OutOfMemory:
      return TELVORO_ERROR_OUT_OF_MEMORY;
    case FailureReason::System:
      break;
  }
  return TELVORO_ERROR_SYSTEM;
}

void ReportOfferedStreams(const StreamSourceFilter& filter, int* streams, int* count) {
  PrintDiagnostic("we have %d streamnum\n", filter.OfferedCount());
  for (int32_t index = 0; index < filter.OfferedCount(); ++index) {
    PrintDiagnostic("stream num=%d \n", filter.OfferedStreams()[index]);
  }
  *count = filter.OfferedCount();
  for (int slot = 0; slot < kMaxStreams; ++slot) streams[slot] = filter.OfferedStreams()[slot];
}

int FillStreamStats(const StreamSourceFilter& filter, StreamOutputPin& pin,
                    const StreamReconnector* reconnector, TelvoroStreamStats* stats) {
  const StreamStatistics::Figures figures = pin.Statistics().Read();
  TelvoroStreamStats filled = {};
  filled.cbSize = stats->cbSize;
  filled.streamNumber = pin.StreamNumber();
  filled.packetsReceived = figures.packetsReceived;
  filled.packetsDropped = figures.packetsDropped;
  filled.payloadBytes = figures.payloadBytes;
  filled.framesDelivered = figures.framesDelivered;
  filled.frameGaps = figures.frameGaps;
  filled.lastFrameNumber = figures.lastFrameNumber;
  filled.packetsQueued = pin.Ring().QueuedPackets();
  filled.framesPerSecond = figures.framesPerSecond;
  filled.millisecondsSinceLastPacket = figures.millisecondsSinceLastPacket;
  filled.connectionOpen = filter.ConnectionOpen() ? 1 : 0;
  const StreamRecorder::Counters& recording = *pin.Recording().Counters();
  filled.framesRecorded = recording.framesRecorded.load(std::memory_order_relaxed);
  filled.recordingDrops = recording.framesDropped.load(std::memory_order_relaxed);
  if (const DecoderReadout* decoder = FindStreamDecoder(pin.Pin())) {
    const DecoderReadout::Figures decoding = decoder->Read();
    filled.framesDecoded = decoding.framesDecoded;
    filled.decodeErrors = decoding.decodeErrors;
    filled.decoderDelayFrames = decoding.decoderDelay;
  }
  if (reconnector != nullptr) {
    const StreamReconnector::Figures comeback = reconnector->Read();
    filled.reconnects = comeback.reconnects;
    filled.millisecondsSinceReconnect =
        comeback.reconnects == 0
            ? 0
            : static_cast<unsigned int>(StreamStatistics::NowMs() - comeback.lastReconnectMs);
    filled.millisecondsWithoutConnection = static_cast<unsigned long long>(comeback.disconnectedMs);
  }
  // A host built against a later, larger record keeps what lies past ours.
  const size_t copied = stats->cbSize < sizeof(filled) ? stats->cbSize : sizeof(filled);
  std::memcpy(stats, &filled, copied);
  return TELVORO_OK;
}

void PlaceInTile(IVideoWindow* window, const RECT& tile) {
  window->SetWindowPosition(tile.left, tile.top, tile.right - tile.left, tile.bottom - tile.top);
}

// A stream's video window becomes a child of the host's window in its tile.
void MakeChildInTile(IVideoWindow* window, HWND owner, const RECT& tile) {
  window->put_Owner(reinterpret_cast<OAHWND>(owner));
  window->put_WindowStyle(kVideoWindowStyle);
  PlaceInTile(window, tile);
  // The video window's mouse and keyboard messages go to the host's window.
  window->put_MessageDrain(reinterpret_cast<OAHWND>(owner));
}

// A picture a renderer refuses to hand out, or that no BMP file holds, is a refused snapshot.
int SnapshotCode(FrameSnapshot::SaveResult saved) {
  switch (saved) {
    case FrameSnapshot::SaveResult::Saved:
      return TELVORO_OK;
    case FrameSnapshot::SaveResult::NoFrame:
      return TELVORO_ERROR_NO_FRAME;
    case FrameSnapshot::SaveResult::FormatNotSupported:
      return TELVORO_ERROR_SNAPSHOT_REFUSED;
    case FrameSnapshot::SaveResult::OutOfMemory:
      return TELVORO_ERROR_OUT_OF_MEMORY;
    case FrameSnapshot::SaveResult::WriteFailed:
      break;
  }
  return TELVORO_ERROR_SYSTEM;
}

bool EndsTheGraph(long code) {
  return code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT;
}

// Raised first so that a worker waiting in its ring for packets that no longer come leaves
// that wait, and the graph's stop, which waits for every worker, can finish.
void RaisePinStopFlags(StreamSourceFilter* filter) {
  for (int32_t index = 0; index < filter->SelectedCount(); ++index) {
    filter->SelectedPin(index)->Ring().RaiseStop();
  }
}

// Frames flow from the start reply on, and only the first few of each stream are kept until its
// pin reads; the renderers of the offered types are listed now, while nothing queues.
void ListRenderersAhead(const StreamSourceFilter& filter) {
  for (int32_t index = 0; index < filter.OfferedCount(); ++index) {
    GUID major = GUID_NULL;
    GUID subtype = GUID_NULL;
    filter.OfferedKind(index, &major, &subtype);
    DirectRenderer::ListAhead(major, subtype);
  }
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

std::shared_ptr<Playback> Playback::Classic(HostNotifier* events) {
  Reconnect off;
  off.attempts.enabled = false;
  return std::make_shared<Playback>(events, 0, 0, off);
}

std::shared_ptr<Playback> Playback::Opened(TelvoroPlayback handle) {
  std::shared_ptr<Playback> opened = std::make_shared<Playback>(nullptr, static_cast<WORD>(handle),
                                                                GetCurrentThreadId(), Reconnect());
  opened->self = opened;
  return opened;
}

Playback::Playback(HostNotifier* sharedEvents, WORD tag, DWORD drivingThread,
                   const Reconnect& reconnect)
    : ownEvents(tag),
      events(sharedEvents != nullptr ? sharedEvents : &ownEvents),
      drivingThread(drivingThread),
      reconnect(reconnect) {
  InitializeCriticalSection(&callLock);
}

Playback::~Playback() { DeleteCriticalSection(&callLock); }

void Playback::SetReconnect(const Reconnect& next) {
  AcquireSRWLockExclusive(&reconnectLock);
  reconnect = next;
  if (reconnector) reconnector->Configure(next.attempts);
  ReleaseSRWLockExclusive(&reconnectLock);
}

Playback::Reconnect Playback::ReconnectSettings() const {
  AcquireSRWLockShared(&reconnectLock);
  const Reconnect now = reconnect;
  ReleaseSRWLockShared(&reconnectLock);
  return now;
}

// A stream that changed its type needs a chain the graph does not have; it is left out of the
// new connection like a stream that went, and told as changed. Marked before the new connection
// opens, so that the monitor never takes it for a stall.
void Playback::BeforeResume(const StreamComeback offered[kMaxStreams]) {
  for (int32_t index = 0; index < state.sourceFilter->SelectedCount(); ++index) {
    tileEmpty[index].store(offered[index] != StreamComeback::Resumed, std::memory_order_relaxed);
  }
}

// A changed stream's tile stays empty until its new chain plays there.
void Playback::Reconnected(int32_t attempts, const StreamComeback comeback[kMaxStreams]) {
  events->Post(TELVORO_EVENT_RECONNECTED, attempts);
  StreamSourceFilter* filter = state.sourceFilter;
  for (int32_t index = 0; index < filter->SelectedCount(); ++index) {
    const bool empty = comeback[index] != StreamComeback::Resumed;
    tileEmpty[index].store(empty, std::memory_order_relaxed);
    if (empty != tileHidden[index]) ShowTile(index, !empty);
    const int32_t number = filter->SelectedPin(index)->StreamNumber();
    if (comeback[index] == StreamComeback::Gone) events->Post(TELVORO_EVENT_STREAM_GONE, number);
    if (comeback[index] == StreamComeback::TypeChanged) {
      events->Post(TELVORO_EVENT_STREAM_CHANGED, number);
      if (rebuildWindow != nullptr) PostMessageW(rebuildWindow, kRebuildMessage, index, 0);
    }
  }
}

// A window of a system class made to serve as the rebuild window: no class of the library's
// own stays registered once the library is unloaded.
struct Playback::RebuildTarget {
  std::weak_ptr<Playback> playback;
  WNDPROC original = nullptr;
};

LRESULT CALLBACK Playback::RebuildWindowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  auto* target = reinterpret_cast<RebuildTarget*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (target == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    const WNDPROC original = target->original;
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    delete target;
    return CallWindowProcW(original, window, message, wParam, lParam);
  }
  if (message != kRebuildMessage) {
    return CallWindowProcW(target->original, window, message, wParam, lParam);
  }
  const std::shared_ptr<Playback> playback = target->playback.lock();
  // A rebuild that comes while this thread is inside a call of the playback (its stop, waiting
  // for the graph) is dropped: the call refuses it.
  if (playback) {
    const int32_t index = static_cast<int32_t>(wParam);
    playback->Exclusively([&] {
      playback->RebuildStream(index);
      return TELVORO_OK;
    });
  }
  return 0;
}

bool Playback::MakeRebuildWindow() {
  auto* target = new (std::nothrow) RebuildTarget{self, nullptr};
  if (target == nullptr) return false;
  rebuildWindow =
      CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (rebuildWindow == nullptr) {
    delete target;
    return false;
  }
  SetWindowLongPtrW(rebuildWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(target));
  target->original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      rebuildWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RebuildWindowProc)));
  return true;
}

// Only its own thread can destroy the window; from another thread (an Uninit, say) it is asked
// to close, and its rebuilds, should one still come, find the playback taken down.
void Playback::DestroyRebuildWindow() {
  if (rebuildWindow == nullptr) return;
  if (GetWindowThreadProcessId(rebuildWindow, nullptr) == GetCurrentThreadId()) {
    DestroyWindow(rebuildWindow);
  } else {
    PostMessageW(rebuildWindow, WM_CLOSE, 0, 0);
  }
  rebuildWindow = nullptr;
}

// The source filter refuses to change its connections while it runs, so the graph stops for
// the rebuild; the other streams' chains stay connected and play on once it runs again.
void Playback::RebuildStream(int32_t index) {
  StreamSourceFilter* filter = state.sourceFilter;
  if (filter == nullptr || !Started() || index >= filter->SelectedCount()) return;
  StreamOutputPin* pin = filter->SelectedPin(index);
  // Without the host's window the graph stays stopped (the monitor stopped it).
  if (!pin->Held() || !IsWindow(state.owner)) return;
  ComRef<IMediaControl> control;
  if (FAILED(state.filterGraph->QueryInterface(IID_IMediaControl, control.PutVoid()))) return;
  control->Stop();
  ReleaseAndEmpty(&state.videoWindows[index]);
  FilterRemoval::RemoveDownstream(state.graphBuilder, pin->Pin());
  // Snapshots and statistics read the pin's type under the readers' lock.
  AcquireSRWLockExclusive(&state.readersLock);
  const bool adopted = filter->AdoptOfferedType(index);
  ReleaseSRWLockExclusive(&state.readersLock);
  StreamChainRenderer chains(state.graphBuilder);
  if (adopted && SUCCEEDED(chains.Render(pin->Pin(), pin->StreamNumber()))) {
    IVideoWindow* window = FindVideoWindow(pin->Pin()).Detach();
    state.videoWindows[index] = window;
    if (window != nullptr) {
      const TileLayout layout(filter->SelectedCount(), state.area.right, state.area.bottom);
      MakeChildInTile(window, state.owner, layout.Tile(index));
      tileEmpty[index].store(false, std::memory_order_relaxed);
      ShowTile(index, true);
    }
    pin->Hold(false);
  }
  control->Run();
  // A renderer shows its window as it runs; the empty tiles stay empty.
  for (int32_t other = 0; other < filter->SelectedCount(); ++other) {
    if (tileHidden[other] && state.videoWindows[other] != nullptr) {
      state.videoWindows[other]->put_Visible(OAFALSE);
    }
  }
}

// The owner repaints the tile of a hidden window, so that the last picture does not stay there.
void Playback::ShowTile(int32_t index, bool shown) {
  tileHidden[index] = !shown;
  IVideoWindow* window = state.videoWindows[index];
  if (window != nullptr) window->put_Visible(shown ? OATRUE : OAFALSE);
  if (!shown) InvalidateRect(state.owner, nullptr, TRUE);
}

// Sent messages only: the host's posted ones stay queued for its own loop.
void Playback::AcquireCallLock() {
  while (!TryEnterCriticalSection(&callLock)) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_SENDMESSAGE);
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

void Playback::ReleaseGraphInterfaces() {
  ReleaseAndEmpty(&state.graphBuilder);
  ReleaseAndEmpty(&state.filterGraph);
}

// The server could not be asked: the graph goes (and the classic export undoes the host's COM
// entry).
int Playback::GiveUpOnFilter(HRESULT reported, int code) {
  PrintDiagnostic("Could not create filter HRESULT 0x%8.8X\n", static_cast<unsigned>(reported));
  ReleaseGraphInterfaces();
  return code;
}

void Playback::SetReadableFilter(StreamSourceFilter* filter) {
  AcquireSRWLockExclusive(&state.readersLock);
  state.readableFilter = filter;
  ReleaseSRWLockExclusive(&state.readersLock);
}

// Calls use(filter, pin) with the pin of a stream of the started playback, held for the call
// against a teardown on another thread, and returns its result; STREAM_NOT_OFFERED when the
// playback has not been started or has no such stream.
template <class Use>
int Playback::WithPlayingPin(int streamNumber, Use use) {
  AcquireSRWLockShared(&state.readersLock);
  const StreamSourceFilter* filter = state.readableFilter;
  StreamOutputPin* pin = filter != nullptr ? filter->PinForStream(streamNumber) : nullptr;
  const int code = pin != nullptr ? use(*filter, *pin) : TELVORO_ERROR_STREAM_NOT_OFFERED;
  ReleaseSRWLockShared(&state.readersLock);
  return code;
}

StreamOutputPin* Playback::PinOfStartedStream(int streamNumber) const {
  if (state.sourceFilter == nullptr || !state.controlThread) return nullptr;
  return state.sourceFilter->PinForStream(streamNumber);
}

// The picture of a stream whose samples are not the picture itself, from its renderer.
int Playback::SaveShownPicture(const StreamSourceFilter& filter, StreamOutputPin& pin,
                               const char* path) {
  if (pin.Statistics().Read().framesDelivered == 0) return TELVORO_ERROR_NO_FRAME;
  for (int32_t index = 0; index < filter.SelectedCount(); ++index) {
    if (filter.SelectedPin(index) != &pin) continue;
    return SnapshotCode(
        SaveRendererPicture(state.videoWindows[index], filter.RunStartTime(), path));
  }
  return TELVORO_ERROR_SNAPSHOT_REFUSED;
}

// An H.264 stream's picture is the library's decoder's last; any other stream's the last
// payload delivered, or for a payload that is no picture what its renderer shows.
int Playback::SaveSnapshotOf(const StreamSourceFilter& filter, StreamOutputPin& pin,
                             const char* path) {
  DecoderReadout* decoder = FindStreamDecoder(pin.Pin());
  const FrameSnapshot::SaveResult saved =
      decoder != nullptr ? decoder->SaveSnapshot(path) : pin.SaveSnapshot(path);
  if (saved == FrameSnapshot::SaveResult::FormatNotSupported) {
    return SaveShownPicture(filter, pin, path);
  }
  return SnapshotCode(saved);
}

// Each pin is rendered by one call, which chooses the stream's decoding and rendering chain, or
// copies the chain of an earlier pin of its type.
bool Playback::RenderPins() {
  StreamSourceFilter* filter = state.sourceFilter;
  StreamChainRenderer chains(state.graphBuilder);
  for (int32_t index = 0; index < filter->SelectedCount(); ++index) {
    StreamOutputPin* pin = filter->SelectedPin(index);
    if (FAILED(chains.Render(pin->Pin(), pin->StreamNumber()))) {
      return false;
    }
  }
  return true;
}

// Every stream's renderer gets a tile of the area in the host's window; the graph manager's own
// video window would drive one renderer and leave the others floating as top-level windows.
// The results are not looked at: a window that cannot be placed does not stop the playback, and
// a stream without a video window leaves its tile empty.
void Playback::PlaceVideoWindows(HWND owner, int width, int height) {
  StreamSourceFilter* filter = state.sourceFilter;
  const int32_t count = filter->SelectedCount();
  const TileLayout layout(count, width, height);
  state.owner = owner;
  state.area = RECT{0, 0, width, height};
  for (int32_t index = 0; index < count; ++index) {
    IVideoWindow** slot = &state.videoWindows[index];
    ReleaseAndEmpty(slot);
    *slot = FindVideoWindow(filter->SelectedPin(index)->Pin()).Detach();
    IVideoWindow* window = *slot;
    if (window == nullptr) continue;
    MakeChildInTile(window, owner, layout.Tile(index));
  }
}

// Hidden and given back to the desktop while the renderers still exist, so that none shows on
// its own while the graph is taken apart.
void Playback::HideVideoWindows() {
  for (IVideoWindow* window : state.videoWindows) {
    if (window == nullptr) continue;
    window->put_Visible(OAFALSE);
    window->put_Owner(0);
  }
}

void Playback::ReleaseVideoWindows() {
  for (IVideoWindow*& window : state.videoWindows) ReleaseAndEmpty(&window);
}

bool Playback::StartControlThread() {
  // Relaxed is enough: creating the thread makes every earlier write visible to it.
  state.controlDone.store(0, std::memory_order_relaxed);
  state.controlThread = StartLibraryThread(RunGraph, this);
  if (state.controlThread) return true;
  state.controlDone.store(1, std::memory_order_relaxed);
  return false;
}

// The host's window is gone, and every renderer's window with it: the graph is stopped, so
// that no frame goes to a window that no longer exists, and the host is told. The playback
// stays until the host takes it down; the control thread keeps waiting for that.
void Playback::StopOrphanedGraph(IMediaEvent* graphEvents) {
  ComRef<IMediaControl> control;  // this thread's own reference
  if (SUCCEEDED(graphEvents->QueryInterface(IID_IMediaControl, control.PutVoid()))) {
    control->Stop();
  }
  monitor.GraphEnded();
}

// What WaitForCompletion(INFINITE) does, on the event handle: reads and frees events until one
// says the graph has completed or aborted. GetEvent answers E_ABORT once the queue is empty; any
// other failure ends the wait rather than spinning on a handle that stays signalled. While
// nothing happens, the playback monitor looks at the streams and the host's window as often as
// it asks.
HRESULT Playback::WaitForGraphEnd(IMediaEvent* graphEvents, OAEVENT eventHandle) {
  for (;;) {
    const DWORD waited =
        WaitForSingleObject(reinterpret_cast<HANDLE>(eventHandle), monitor.NextCheckMs());
    if (waited == WAIT_TIMEOUT) {
      monitor.Check();
      if (monitor.OwnerGone()) StopOrphanedGraph(graphEvents);
      continue;
    }
    if (waited != WAIT_OBJECT_0) return E_FAIL;
    long code = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    HRESULT read;
    while ((read = graphEvents->GetEvent(&code, &first, &second, 0)) == S_OK) {
      graphEvents->FreeEventParams(code, first, second);
      if (EndsTheGraph(code)) return S_OK;
    }
    if (read != E_ABORT) return read;
  }
}

// Gives back the reference held here, which is the filter's last once the graph has let it go;
// that release destroys it, which waits for its receive thread and every pin's buffer loop.
void Playback::DestroySourceFilter() {
  state.sourceFilter->BaseFilter()->Release();
  state.sourceFilter = nullptr;
}

void Playback::ReleaseFilterGraph() {
  if (state.filterGraph == nullptr) return;
  ULONG count = state.filterGraph->Release();
  state.filterGraph = nullptr;
  if (count != 0) PrintDiagnostic("Filter graph count not 0!  was %d\n", static_cast<int>(count));
}

void Playback::JoinControlThread() {
  if (!state.controlThread) return;
  while (state.controlDone.load(std::memory_order_acquire) == 0) Sleep(kPollMs);
  // controlDone is the thread's last act, so this wait is short.
  WaitForSingleObject(state.controlThread.Get(), INFINITE);
  state.controlThread.Reset();
}

int Playback::Prepare(int* streams, int* count, const char* address, int port) {
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr,
                              CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IFilterGraph,
                              reinterpret_cast<void**>(&state.filterGraph)))) {
    state.filterGraph = nullptr;
    return TELVORO_ERROR_SYSTEM;
  }
  HRESULT result = state.filterGraph->QueryInterface(IID_IGraphBuilder,
                                                     reinterpret_cast<void**>(&state.graphBuilder));
  if (FAILED(result)) {
    state.graphBuilder = nullptr;
    ReleaseGraphInterfaces();
    return TELVORO_ERROR_SYSTEM;
  }
  int32_t queryFailed = 1;
  StreamSourceFilter* filter = new (std::nothrow) StreamSourceFilter(address, port, &queryFailed);
  // The line reports the interface query's result, as hosts have always seen it: 0x00000000.
  if (filter == nullptr) return GiveUpOnFilter(result, TELVORO_ERROR_OUT_OF_MEMORY);
  if (queryFailed != 0) {
    // A reply that announced a negative number of streams is refused, but its count is still
    // told the way hosts have always seen it.
    if (filter->OfferedCount() < 0) {
      PrintDiagnostic("we have %d streamnum\n", filter->OfferedCount());
    }
    const int code = ErrorCodeOf(filter->QueryFailure());
    delete filter;  // nobody holds a reference yet
    return GiveUpOnFilter(queryFailed, code);
  }
  filter->BaseFilter()->AddRef();
  state.sourceFilter = filter;
  // On failure the filter stays, with its reference, until the next teardown.
  if (FAILED(state.graphBuilder->AddFilter(filter->BaseFilter(), kSourceFilterName))) {
    return TELVORO_ERROR_SYSTEM;
  }
  ListRenderersAhead(*filter);
  ReportOfferedStreams(*filter, streams, count);
  return TELVORO_OK;
}

int Playback::Start(const int* streams, int count, HWND owner, int width, int height) {
  int32_t selection[kMaxStreams];
  for (int slot = 0; slot < kMaxStreams; ++slot) selection[slot] = streams[slot];
  StreamSourceFilter* filter = state.sourceFilter;
  const Reconnect settings = ReconnectSettings();
  filter->SetSilenceLimit(settings.silenceLimitMs);
  if (filter->StartStreams(selection, count) == -1) return ErrorCodeOf(filter->StartFailure());
  reconnector.reset(new (std::nothrow) StreamReconnector(
      filter, this, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)) ^ GetTickCount()));
  if (!reconnector) return TELVORO_ERROR_OUT_OF_MEMORY;
  // Settings the host changes from now on reach the reconnector too.
  SetReconnect(ReconnectSettings());
  if (!RenderPins()) {
    PrintDiagnostic("render error");
    return TELVORO_ERROR_RENDER_FAILED;
  }
  PlaceVideoWindows(owner, width, height);
  if (drivingThread != 0 && !MakeRebuildWindow()) return TELVORO_ERROR_SYSTEM;
  monitor.Attach(filter, owner, reconnector.get(), tileEmpty);
  if (!StartControlThread()) return TELVORO_ERROR_SYSTEM;
  SetReadableFilter(filter);
  return TELVORO_OK;
}

DWORD WINAPI Playback::RunGraph(void* playback) {
  return static_cast<DWORD>(static_cast<Playback*>(playback)->RunAndWait());
}

HRESULT Playback::RunAndWait() {
  HRESULT result = state.filterGraph->QueryInterface(IID_IMediaControl,
                                                     reinterpret_cast<void**>(&state.mediaControl));
  if (FAILED(result)) {
    state.mediaControl = nullptr;
    state.controlDone.store(1, std::memory_order_release);
    return result;
  }
  ComRef<IMediaEvent> graphEvents;  // this thread's own reference
  result = state.filterGraph->QueryInterface(IID_IMediaEvent, graphEvents.PutVoid());
  if (FAILED(result)) {
    ReleaseAndEmpty(&state.mediaControl);
    state.controlDone.store(1, std::memory_order_release);
    return result;
  }
  OAEVENT eventHandle = 0;
  result = graphEvents->GetEventHandle(&eventHandle);
  bool waiting = SUCCEEDED(result);
  if (waiting) {
    result = state.mediaControl->Run();
    waiting = SUCCEEDED(result);
  }
  state.running.store(true, std::memory_order_release);
  if (waiting) result = WaitForGraphEnd(graphEvents.Get(), eventHandle);
  state.running.store(false, std::memory_order_release);
  if (waiting) monitor.GraphEnded();
  graphEvents.Reset();
  state.controlDone.store(1, std::memory_order_release);
  return result;
}

void Playback::Resize(int width, int height) {
  const int32_t count = state.sourceFilter->SelectedCount();
  const TileLayout layout(count, width, height);
  uint32_t shownTiles = 0;
  for (int32_t index = 0; index < count; ++index) {
    IVideoWindow* window = state.videoWindows[index];
    if (window == nullptr) continue;
    window->put_WindowStyle(kVideoWindowStyle);
    PlaceInTile(window, layout.Tile(index));
    // A stream that did not come back keeps its tile empty.
    if (tileEmpty[index].load(std::memory_order_relaxed)) continue;
    // The style has no WS_VISIBLE, so setting it hides the window and freezes its picture.
    window->put_Visible(OATRUE);
    shownTiles |= 1u << index;
  }
  layout.RepaintUncovered(state.owner, state.area, shownTiles);
  state.area = RECT{0, 0, width, height};
}

int Playback::ReadStreamStats(int streamNumber, TelvoroStreamStats* stats) {
  return WithPlayingPin(streamNumber, [&](const StreamSourceFilter& filter, StreamOutputPin& pin) {
    return FillStreamStats(filter, pin, reconnector.get(), stats);
  });
}

int Playback::SaveStreamSnapshot(int streamNumber, const char* path) {
  return WithPlayingPin(streamNumber, [&](const StreamSourceFilter& filter, StreamOutputPin& pin) {
    return SaveSnapshotOf(filter, pin, path);
  });
}

int Playback::StartRecording(int streamNumber, const char* path) {
  StreamOutputPin* pin = PinOfStartedStream(streamNumber);
  if (pin == nullptr) return TELVORO_ERROR_STREAM_NOT_OFFERED;
  return StartStreamRecording(*pin, path, events);
}

int Playback::StopRecording(int streamNumber) {
  StreamOutputPin* pin = PinOfStartedStream(streamNumber);
  if (pin == nullptr) return TELVORO_ERROR_STREAM_NOT_OFFERED;
  return StopStreamRecording(*pin);
}

bool Playback::HasGraph() const {
  return state.sourceFilter != nullptr || state.filterGraph != nullptr ||
         state.controlThread.IsValid();
}

bool Playback::ControlThreadLive() const {
  return state.controlThread.IsValid() && state.controlDone.load(std::memory_order_acquire) == 0;
}

void Playback::WaitUntilControlSettled() {
  while (ControlThreadLive() && !Running()) PumpMessagesFor(kPollMs);
}

void Playback::TearDown() {
  StreamSourceFilter* filter = state.sourceFilter;
  // Once no other thread reads the streams and nothing the host asked for is told as an event,
  // the filter can go.
  SetReadableFilter(nullptr);
  monitor.Detach();
  // No attempt outlives the playback, and none runs while the filter is stopped.
  if (reconnector) reconnector->Stop();
  DestroyRebuildWindow();
  if (filter != nullptr) RaisePinStopFlags(filter);
  if (state.mediaControl != nullptr) state.mediaControl->Stop();
  HideVideoWindows();
  if (filter != nullptr) {
    // Ends the control thread's wait.
    filter->NotifyGraph(EC_ERRORABORT, 0, 0);
    // The pins' flags again, then the socket: the receive thread ends.
    filter->StopStreams();
    if (state.filterGraph != nullptr) state.filterGraph->RemoveFilter(filter->BaseFilter());
    DestroySourceFilter();
  }
  if (state.filterGraph != nullptr) FilterRemoval::RemoveAll(state.filterGraph);
  ReleaseAndEmpty(&state.mediaControl);
  ReleaseVideoWindows();
  ReleaseAndEmpty(&state.graphBuilder);
  ReleaseFilterGraph();
  JoinControlThread();
  reconnector.reset();
  for (std::atomic<bool>& empty : tileEmpty) empty.store(false, std::memory_order_relaxed);
  for (bool& hidden : tileHidden) hidden = false;
  PrintDiagnostic("stop ok\n");
}
