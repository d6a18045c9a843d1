// Memory and start-up drops under churn: P playbacks of S streams each (RGB24 40x30 at 25 fps,
// one in-process test server per playback) opened, started, played for a moment, stopped and
// closed, round after round, all driven from this thread as a host drives them. Prints per
// round the process's private bytes (Wine's PagefileUsage), their change since the round
// before, the private memory committed in its address space, the bytes in use in
// the process's heaps (the library's C heap and Wine's are told apart by the heap they live
// in), the packets the streams received and dropped before they were stopped, and the longest
// StartPlayback call. Judges nothing.
//
// With --bare the library is not loaded: each round builds the graphs the library builds for the
// same playbacks (a live push source of the framework, each pin straight to the GDI video
// renderer, the renderers' windows children of the same host windows in the library's tiles, a
// thread that runs each graph), with the frames made in memory instead of received, plays them
// and takes them down in the library's order: the same churn without the library, to tell Wine's
// growth from the library's. With --settle the thread answers its windows' messages after each
// start until that playback plays, before it starts the next.
//
//   telvoro-churn-benchmark.exe [--playbacks P] [--streams S] [--rounds R] [--play MS] [--bare]
//       [--settle]

#include <windows.h>

#include <dshow.h>
#include <psapi.h>
#include <uuids.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/TileLayout.h"
#include "base/UniqueHandle.h"
#include "framework/ComRef.h"
#include "framework/MediaTypeRecord.h"
#include "framework/SourceFilterBase.h"
#include "framework/SourceStreamBase.h"
#include "tests/api/ApiTestHelpers.h"
#include "tests/api/HostWindow.h"
#include "tests/api/TelvoroLibrary.h"
#include "tests/test_support/FrameBuffers.h"
#include "tests/test_support/GraphFilters.h"
#include "tests/test_support/TestMediaTypes.h"
#include "tools/stream_server/TestStreamServer.h"

namespace {

// Small frames: every server holds its whole script, a frame of each stream per tick.
constexpr int kWidth = 40;
constexpr int kHeight = 30;
constexpr int kFramePauseMs = 40;
// Each connection is sent this many ticks of frames (6 s), then left open and silent.
constexpr int kScriptFrames = 150;
constexpr DWORD kStartLimitMs = 15000;
const char kLoopback[] = "127.0.0.1";

struct Options {
  int playbacks = 16;
  int streams = 8;
  int rounds = 20;
  DWORD playMs = 1000;
  bool bare = false;
  bool settle = false;
};

Options ReadOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--bare") == 0) options.bare = true;
    if (std::strcmp(argv[i], "--settle") == 0) options.settle = true;
    if (!hasValue) continue;
    const int value = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--playbacks") == 0) options.playbacks = std::min(value, 32);
    if (std::strcmp(argv[i], "--streams") == 0) options.streams = std::min(value, 8);
    if (std::strcmp(argv[i], "--rounds") == 0) options.rounds = value;
    if (std::strcmp(argv[i], "--play") == 0) options.playMs = static_cast<DWORD>(value);
  }
  return options;
}

// The process's committed private memory (Wine reports it as the page file usage and leaves
// PrivateUsage 0).
SIZE_T PrivateBytes() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PagefileUsage;
}

// The process's committed private memory as its address space shows it (VirtualQuery). Under
// churn Wine's PagefileUsage stays below it and climbs towards it for rounds after it has
// stopped growing, as the heaps hand out again memory they committed before.
SIZE_T CommittedPrivateBytes() {
  SIZE_T committed = 0;
  MEMORY_BASIC_INFORMATION region = {};
  const BYTE* address = nullptr;
  while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) committed += region.RegionSize;
    const BYTE* next = static_cast<const BYTE*>(region.BaseAddress) + region.RegionSize;
    if (next <= address) break;
    address = next;
  }
  return committed;
}

// The bytes of the busy blocks of one heap.
SIZE_T BusyBytes(HANDLE heap) {
  SIZE_T busy = 0;
  if (!HeapLock(heap)) return 0;
  PROCESS_HEAP_ENTRY entry = {};
  while (HeapWalk(heap, &entry)) {
    if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) busy += entry.cbData;
  }
  HeapUnlock(heap);
  return busy;
}

// The busy bytes of the process heap (Wine's own DLLs allocate there), and of every other heap
// together (among them the C runtime's, where the library's new and malloc allocate).
struct HeapFigures {
  SIZE_T processHeap = 0;
  SIZE_T otherHeaps = 0;
};

HeapFigures ReadHeaps() {
  HeapFigures figures;
  std::vector<HANDLE> heaps(256);
  const DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  heaps.resize(std::min<size_t>(count, heaps.size()));
  const HANDLE processHeap = GetProcessHeap();
  for (HANDLE heap : heaps) {
    (heap == processHeap ? figures.processHeap : figures.otherHeaps) += BusyBytes(heap);
  }
  return figures;
}

struct RoundFigures {
  bool played = true;
  unsigned long long received = 0;
  unsigned long long dropped = 0;
  // Of those, the drops of the first playback started and of the last: the first waits while
  // the thread starts all the others.
  unsigned long long droppedFirst = 0;
  unsigned long long droppedLast = 0;
  // The longest StartPlayback call of the round.
  DWORD longestStartMs = 0;
};

// One server, its window and its playback's handle for each of the round's playbacks.
struct Lane {
  TestStreamServer server;
  std::unique_ptr<HostWindow> window;
  TelvoroPlayback playback = 0;
  bool open = false;
};

bool Delivering(const TelvoroLibrary& library, const Lane& lane, int streams) {
  for (int stream = 0; stream < streams; ++stream) {
    TelvoroStreamStats stats = {};
    stats.cbSize = sizeof stats;
    if (library.GetPlaybackStreamStats(lane.playback, stream, &stats) != 0 ||
        stats.framesDelivered == 0) {
      return false;
    }
  }
  return true;
}

bool AllDelivering(const TelvoroLibrary& library, const std::vector<std::unique_ptr<Lane>>& lanes,
                   int streams) {
  return std::all_of(lanes.begin(), lanes.end(), [&](const std::unique_ptr<Lane>& lane) {
    return Delivering(library, *lane, streams);
  });
}

RoundFigures ChurnLibraryOnce(TelvoroLibrary& library, std::vector<std::unique_ptr<Lane>>& lanes,
                              const Options& options) {
  RoundFigures figures;
  for (std::unique_ptr<Lane>& lane : lanes) {
    int offered[kMaxStreams] = {};
    int count = 0;
    lane->open =
        library.OpenPlayback(kLoopback, lane->server.Port(), offered, &count, &lane->playback) == 0;
    const DWORD startBegin = GetTickCount();
    figures.played = figures.played && lane->open &&
                     library.StartPlayback(lane->playback, offered, count, lane->window->Handle(),
                                           kWidth * 4, kHeight * 2) == 0;
    figures.longestStartMs = std::max(figures.longestStartMs, GetTickCount() - startBegin);
    // The thread answers its windows' messages until this playback plays before it starts the
    // next one.
    if (options.settle && figures.played) {
      HostWindow::PumpUntil([&] { return Delivering(library, *lane, options.streams); },
                            kStartLimitMs);
    }
  }
  if (figures.played) {
    figures.played = HostWindow::PumpUntil(
        [&] { return AllDelivering(library, lanes, options.streams); }, kStartLimitMs);
  }
  HostWindow::Pump(options.playMs);
  for (std::unique_ptr<Lane>& lane : lanes) {
    if (!lane->open) continue;
    unsigned long long dropped = 0;
    for (int stream = 0; stream < options.streams; ++stream) {
      TelvoroStreamStats stats = {};
      stats.cbSize = sizeof stats;
      if (library.GetPlaybackStreamStats(lane->playback, stream, &stats) != 0) continue;
      figures.received += stats.packetsReceived;
      dropped += stats.packetsDropped;
    }
    figures.dropped += dropped;
    if (lane == lanes.front()) figures.droppedFirst = dropped;
    if (lane == lanes.back()) figures.droppedLast = dropped;
    library.StopPlayback(lane->playback);
    library.ClosePlayback(lane->playback);
    lane->open = false;
  }
  return figures;
}

// --bare: the library's graph of one playback, built without the library. A live push source of
// the framework (the state it answers while paused is the library's source's: it cannot cue, so
// the graph runs before every renderer has a sample) with one pin a stream, 40x30 RGB24 frames at
// 25 fps made in memory instead of received.
class BareLiveSource : public SourceFilterBase {
 public:
  // {4E2F7C1B-9D3A-4B68-8C15-6A0E2D9F7B31}
  static constexpr CLSID kClassId = {
      0x4e2f7c1b, 0x9d3a, 0x4b68, {0x8c, 0x15, 0x6a, 0x0e, 0x2d, 0x9f, 0x7b, 0x31}};

  BareLiveSource() : SourceFilterBase(nullptr, kClassId) {}

  HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* current) override {
    const HRESULT read = SourceFilterBase::GetState(timeout, current);
    return read == S_OK && *current == State_Paused ? VFW_S_CANT_CUE : read;
  }
};

// One stream of the bare source: a frame every kFramePauseMs from the worker's start of play,
// untimed, in one buffer, as the library's pins deliver them. Worker thread; `delivered` is read
// by the host's thread while the graph runs.
class BareFrameStream : public SourceStreamBase {
 public:
  static constexpr LONG kFrameBytes = kWidth * kHeight * 3;

  BareFrameStream(HRESULT* result, SourceFilterBase* filter)
      : SourceStreamBase(result, filter, L"video") {}

  // Written by the worker (relaxed: a count the host only looks at), read by the host's thread.
  std::atomic<int> delivered{0};

  HRESULT OnPlayStart() override {
    nextFrame = GetTickCount();
    return S_OK;
  }

  HRESULT FillSample(IMediaSample* sample) override {
    const DWORD wait = nextFrame - GetTickCount();
    if (wait <= static_cast<DWORD>(kFramePauseMs)) Sleep(wait);
    nextFrame += kFramePauseMs;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || sample->GetSize() < kFrameBytes) return E_UNEXPECTED;
    std::memset(data, static_cast<int>(nextFrame & 0xFF), kFrameBytes);
    sample->SetActualDataLength(kFrameBytes);
    sample->SetSyncPoint(TRUE);
    return S_OK;
  }

  HRESULT DeliverSample(IMediaSample* sample) override {
    const HRESULT result = SourceStreamBase::DeliverSample(sample);
    if (result == S_OK) delivered.fetch_add(1, std::memory_order_relaxed);
    return result;
  }

  HRESULT ProposeSoleMediaType(MediaTypeRecord* type) override {
    const HRESULT filled = FillVideoType(type, MEDIASUBTYPE_RGB24, 24, kWidth, kHeight);
    if (FAILED(filled)) return filled;
    reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame = kFramePauseMs * 10000;
    return S_OK;
  }

  HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    return SizeFrameBuffers(allocator, request, 1, kFrameBytes);
  }

 private:
  DWORD nextFrame = 0;  // worker only
};

// One playback of --bare: the graph the library builds for S streams of this kind (each pin
// straight to the GDI video renderer, where the library's renderer search ends for RGB24 in
// either prefix), the renderers' windows placed as the library's tiles, and a thread that runs
// the graph and waits for its end as the library's control thread does. Made, run and taken down
// on the host's thread, in the library's order; the graph's thread is started by Run and joined
// by TakeDown.
class BareGraph {
 public:
  BareGraph() = default;
  BareGraph(const BareGraph&) = delete;
  BareGraph& operator=(const BareGraph&) = delete;

  bool Build(int streams, HWND owner, int width, int height) {
    auto* filter = new BareLiveSource();
    filter->BaseFilter()->AddRef();
    source = ComRef<IBaseFilter>(filter->BaseFilter());
    for (int s = 0; s < streams; ++s) {
      HRESULT attached = E_FAIL;
      pins.push_back(new BareFrameStream(&attached, filter));
      if (attached != S_OK) return false;
    }
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.PutVoid())) ||
        FAILED(graph->AddFilter(source.Get(), L"Telvoro Source"))) {
      return false;
    }
    const TileLayout layout(streams, width, height);
    for (int s = 0; s < streams; ++s) {
      ComRef<IVideoWindow> window = ConnectRenderer(s + 1);
      if (!window) return false;
      const RECT tile = layout.Tile(s);
      window->put_Owner(reinterpret_cast<OAHWND>(owner));
      window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
      window->SetWindowPosition(tile.left, tile.top, tile.right - tile.left,
                                tile.bottom - tile.top);
      window->put_MessageDrain(reinterpret_cast<OAHWND>(owner));
      windows.push_back(std::move(window));
    }
    return true;
  }

  bool Run() {
    stop.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop || FAILED(graph->QueryInterface(IID_IMediaControl, control.PutVoid()))) {
      return false;
    }
    thread.Reset(CreateThread(nullptr, 0, RunAndWait, this, 0, nullptr));
    return thread.IsValid();
  }

  bool Delivering() const {
    return std::all_of(pins.begin(), pins.end(), [](const BareFrameStream* pin) {
      return pin->delivered.load(std::memory_order_relaxed) > 0;
    });
  }

  void TakeDown() {
    if (control) control->Stop();
    for (const ComRef<IVideoWindow>& window : windows) {
      window->put_Visible(OAFALSE);
      window->put_Owner(0);
    }
    if (stop) SetEvent(stop.Get());
    if (graph) RemoveAllFilters(graph.Get());
    windows.clear();
    if (thread) WaitForSingleObject(thread.Get(), INFINITE);
    control.Reset();
    source.Reset();
    graph.Reset();
  }

 private:
  // The graph's thread: runs the graph, then waits for the host's stop.
  static DWORD WINAPI RunAndWait(void* bare) {
    auto* self = static_cast<BareGraph*>(bare);
    self->control->Run();
    WaitForSingleObject(self->stop.Get(), INFINITE);
    return 0;
  }

  ComRef<IVideoWindow> ConnectRenderer(int pinNumber) {
    ComRef<IPin> output;
    ComRef<IBaseFilter> renderer;
    ComRef<IEnumPins> inputs;
    ComRef<IPin> input;
    ComRef<IVideoWindow> window;
    MediaTypeRecord type;
    if (FAILED(source->FindPin(std::to_wstring(pinNumber).c_str(), output.Put())) ||
        FAILED(CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                renderer.PutVoid())) ||
        FAILED(graph->AddFilter(renderer.Get(), L"Video Renderer")) ||
        FAILED(renderer->EnumPins(inputs.Put())) || inputs->Next(1, input.Put(), nullptr) != S_OK ||
        FAILED(pins[static_cast<size_t>(pinNumber - 1)]->ProposeSoleMediaType(&type)) ||
        FAILED(graph->ConnectDirect(output.Get(), input.Get(), &type)) ||
        FAILED(renderer->QueryInterface(IID_IVideoWindow, window.PutVoid()))) {
      return {};
    }
    return window;
  }

  ComRef<IBaseFilter> source;
  std::vector<BareFrameStream*> pins;  // the source's, which deletes them
  ComRef<IGraphBuilder> graph;
  std::vector<ComRef<IVideoWindow>> windows;
  ComRef<IMediaControl> control;
  UniqueHandle stop;    // raised by TakeDown, ends the graph's thread
  UniqueHandle thread;  // the graph's, started by Run, joined by TakeDown
};

// One round of --bare: the graphs of P playbacks built, run and shown in their hosts' windows
// from this thread as ChurnLibraryOnce starts them, played, then taken down.
RoundFigures ChurnGraphsOnce(const std::vector<std::unique_ptr<HostWindow>>& hosts,
                             const Options& options) {
  RoundFigures figures;
  std::vector<std::unique_ptr<BareGraph>> graphs;
  for (const std::unique_ptr<HostWindow>& host : hosts) {
    graphs.push_back(std::make_unique<BareGraph>());
    figures.played =
        figures.played &&
        graphs.back()->Build(options.streams, host->Handle(), kWidth * 4, kHeight * 2) &&
        graphs.back()->Run();
  }
  if (figures.played) {
    figures.played = HostWindow::PumpUntil(
        [&] {
          return std::all_of(
              graphs.begin(), graphs.end(),
              [](const std::unique_ptr<BareGraph>& graph) { return graph->Delivering(); });
        },
        kStartLimitMs);
  }
  HostWindow::Pump(options.playMs);
  for (const std::unique_ptr<BareGraph>& graph : graphs) graph->TakeDown();
  return figures;
}

void PrintRound(int round, SIZE_T privateBytes, SIZE_T before, const HeapFigures& heaps,
                const RoundFigures& figures) {
  const double kib = 1024.0;
  std::printf(
      "%5d  %9.1f MB  %+9.1f KB  committed %9.1f MB  process heap %9.1f KB  "
      "other heaps %9.1f KB",
      round, static_cast<double>(privateBytes) / (kib * kib),
      (static_cast<double>(privateBytes) - static_cast<double>(before)) / kib,
      static_cast<double>(CommittedPrivateBytes()) / (kib * kib),
      static_cast<double>(heaps.processHeap) / kib, static_cast<double>(heaps.otherHeaps) / kib);
  std::printf(
      "  received %7llu  dropped %6llu (first %4llu, last %4llu)  longest start %4lu ms%s\n",
      figures.received, figures.dropped, figures.droppedFirst, figures.droppedLast,
      static_cast<unsigned long>(figures.longestStartMs),
      figures.played ? "" : "  (not every stream played)");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ReadOptions(argc, argv);
  std::printf("%d x %d streams, %d rounds, %s\n", options.playbacks, options.streams,
              options.rounds,
              options.bare ? "the same graphs without the library" : "through Telvoro.dll");
  std::vector<std::unique_ptr<Lane>> lanes;
  std::vector<std::unique_ptr<HostWindow>> bareHosts;
  TelvoroLibrary* library = nullptr;
  if (options.bare) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (int p = 0; p < options.playbacks; ++p) {
      bareHosts.push_back(std::make_unique<HostWindow>(kWidth * 4, kHeight * 2));
    }
  } else {
    SetEnvironmentVariableA("TELVORO_LOG", "off");
    library = &TelvoroLibrary::Get();
    if (library->Module() == nullptr) {
      std::fprintf(stderr, "Telvoro.dll did not load\n");
      return 1;
    }
    library->Init();
    std::vector<int8_t> numbers;
    for (int s = 0; s < options.streams; ++s) numbers.push_back(static_cast<int8_t>(s));
    const std::vector<StreamRecord> records = VideoRecords(numbers, kWidth, kHeight);
    for (int p = 0; p < options.playbacks; ++p) {
      lanes.push_back(std::make_unique<Lane>());
      lanes.back()->server.SetQueryScript(QueryScript(records));
      lanes.back()->server.SetStartScript(
          StartScript(records, kWidth, kHeight, kScriptFrames, kFramePauseMs, false));
      lanes.back()->window = std::make_unique<HostWindow>(kWidth * 4, kHeight * 2);
    }
  }
  SIZE_T before = PrivateBytes();
  for (int round = 1; round <= options.rounds; ++round) {
    const RoundFigures figures = options.bare ? ChurnGraphsOnce(bareHosts, options)
                                              : ChurnLibraryOnce(*library, lanes, options);
    const SIZE_T after = PrivateBytes();
    PrintRound(round, after, before, ReadHeaps(), figures);
    before = after;
  }
  if (library != nullptr) library->Uninit();
  if (options.bare) CoUninitialize();
  return 0;
}
