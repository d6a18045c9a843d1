// Memory and start-up drops under churn: P playbacks of S streams each (RGB24 40x30 at 25 fps,
// one in-process test server per playback) opened, started, played for a moment, stopped and
// closed, round after round, all driven from this thread as a host drives them. Prints per
// round the process's private bytes, their change since the round before, the bytes in use in
// the process's heaps (the library's C heap and Wine's are told apart by the heap they live
// in), and the packets the streams received and dropped before they were stopped. Judges
// nothing.
//
// With --bare the library is not loaded: each round creates P graph managers with S default
// video renderers added to each and releases them again, the graph manager's part of the same
// churn on its own, to tell Wine's growth from the library's. With --settle the thread answers
// its windows' messages after each start until that playback plays, before it starts the next.
//
//   telvoro-churn-benchmark.exe [--playbacks P] [--streams S] [--rounds R] [--play MS] [--bare]
//       [--settle]

#include <windows.h>

#include <dshow.h>
#include <psapi.h>
#include <uuids.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/HostWindow.h"
#include "tests/api/TelvoroLibrary.h"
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
    figures.played = figures.played && lane->open &&
                     library.StartPlayback(lane->playback, offered, count, lane->window->Handle(),
                                           kWidth * 4, kHeight * 2) == 0;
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

// The graph managers of one round with the renderers the library's Render picks, without the
// library.
RoundFigures ChurnGraphsOnce(const Options& options) {
  RoundFigures figures;
  std::vector<IGraphBuilder*> graphs;
  for (int p = 0; p < options.playbacks; ++p) {
    IGraphBuilder* graph = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph)))) {
      figures.played = false;
      break;
    }
    graphs.push_back(graph);
    for (int s = 0; s < options.streams; ++s) {
      IBaseFilter* renderer = nullptr;
      if (FAILED(CoCreateInstance(CLSID_VideoRendererDefault, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, reinterpret_cast<void**>(&renderer)))) {
        figures.played = false;
        continue;
      }
      wchar_t name[32];
      swprintf(name, 32, L"renderer %d", s);
      figures.played = SUCCEEDED(graph->AddFilter(renderer, name)) && figures.played;
      renderer->Release();
    }
  }
  HostWindow::Pump(100);
  for (IGraphBuilder* graph : graphs) graph->Release();
  return figures;
}

void PrintRound(int round, SIZE_T privateBytes, SIZE_T before, const HeapFigures& heaps,
                const RoundFigures& figures) {
  const double kib = 1024.0;
  std::printf("%5d  %9.1f MB  %+9.1f KB  process heap %9.1f KB  other heaps %9.1f KB", round,
              static_cast<double>(privateBytes) / (kib * kib),
              (static_cast<double>(privateBytes) - static_cast<double>(before)) / kib,
              static_cast<double>(heaps.processHeap) / kib,
              static_cast<double>(heaps.otherHeaps) / kib);
  std::printf("  received %7llu  dropped %6llu (first %4llu, last %4llu)%s\n", figures.received,
              figures.dropped, figures.droppedFirst, figures.droppedLast,
              figures.played ? "" : "  (not every stream played)");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ReadOptions(argc, argv);
  std::printf("%d x %d streams, %d rounds, %s\n", options.playbacks, options.streams,
              options.rounds, options.bare ? "graph managers alone" : "through Telvoro.dll");
  std::vector<std::unique_ptr<Lane>> lanes;
  TelvoroLibrary* library = nullptr;
  if (options.bare) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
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
    const RoundFigures figures =
        options.bare ? ChurnGraphsOnce(options) : ChurnLibraryOnce(*library, lanes, options);
    const SIZE_T after = PrivateBytes();
    PrintRound(round, after, before, ReadHeaps(), figures);
    before = after;
  }
  if (library != nullptr) library->Uninit();
  if (options.bare) CoUninitialize();
  return 0;
}
