// Where the frames of several live streams go missing in a renderer, without the library's
// network side: the framework's push source with N paced streams (PacedFrameStream: RGB24, or
// RGB32 with --bits 32, 320x240 at F fps, queued four frames deep as the library's pins queue them)
// rendered by Render, in whichever prefix this runs (the default one's VMR-7, or the GDI renderer),
// with the renderers' windows as tiles of a host window as the library places them (or left on
// their own with --floating), with the graph's clock or without it (--no-clock), and with one
// sample buffer per pin as the library asks (or more with --buffers B), and each pin connected by
// Render or straight to a renderer of a given class (--direct). Prints how long each pin took to
// connect, the class of the first renderer, and per stream the frames meant, delivered and lost,
// how long the renderer's Receive took, and what the renderer says it drew and dropped; it never
// judges.
//
// --connect-times instead times what a process's first playback pays before its first picture,
// step by step, for three pins: pins 1 and 2 straight to the renderers of --try in turn (the
// VMR-7, then the GDI renderer, as Render tries them by merit), each step of each attempt
// (CoCreateInstance, AddFilter, QueryAccept, ConnectDirect, RemoveFilter after a refusal) with its
// result; pin 3 by Render (pin 1 with --render-first); placing the renderers' windows as tiles of
// the host's window; the graph's Run; and per pin when its first Receive returned, after Run and
// after the first step, and the frames lost past the queue (the frames arrive from the first step
// on, as a server's do while the graph is being built). Run it in a fresh process: a process's
// first attempt is the one that differs.
//
// telvoro-renderer-pace-probe [--streams N] [--fps F] [--seconds S] [--floating] [--no-clock]
//                             [--buffers B] [--direct vmr7|gdi] [--bits 24|32]
// telvoro-renderer-pace-probe --connect-times [--try vmr7,gdi] [--render-first] [--fps F]
//                             [--seconds S] [--bits 24|32]

#include <windows.h>

#include <dshow.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/TileLayout.h"
#include "framework/ComRef.h"
#include "framework/MediaTypeRecord.h"
#include "tests/api/HostWindow.h"
#include "tests/benchmark/PacedFrameStream.h"
#include "tests/framework/PushSourceTestFilter.h"
#include "tests/test_support/GraphFilters.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr long kTileStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// After the last frame: time for the renderers to take what is still queued.
constexpr DWORD kTailMs = 1000;

struct Options {
  int streams = 8;
  int framesPerSecond = 25;
  int seconds = 20;
  int buffers = 1;
  int bitCount = 24;
  bool floating = false;
  bool clock = true;
  CLSID renderer = GUID_NULL;  // Render's choice
  bool connectTimes = false;
  bool renderFirst = false;
  std::vector<std::string> tried = {"vmr7", "gdi"};  // --connect-times: in this order
};

// {6BC1CFFA-8FC1-4261-AC22-CFB4CC38DB50}
const CLSID kDefaultVideoRenderer = {
    0x6BC1CFFA, 0x8FC1, 0x4261, {0xAC, 0x22, 0xCF, 0xB4, 0xCC, 0x38, 0xDB, 0x50}};

// The renderer of a short name: "vmr7" or "gdi".
bool RendererNamed(const std::string& name, CLSID* renderer) {
  if (name != "vmr7" && name != "gdi") return false;
  *renderer = name == "vmr7" ? kDefaultVideoRenderer : CLSID_VideoRenderer;
  return true;
}

double MsBetween(const LARGE_INTEGER& begin, const LARGE_INTEGER& end) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(end.QuadPart - begin.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

// One timed call of --connect-times.
struct Step {
  int pin;
  std::string name;
  std::string renderer;
  double ms;
  HRESULT result;
};

// Times the calls of one pin's attempt into `steps`, or only makes them when `steps` is null.
class StepLog {
 public:
  StepLog(std::vector<Step>* steps, int pin, std::string renderer)
      : steps(steps), pin(pin), renderer(std::move(renderer)) {}

  bool Keeps() const { return steps != nullptr; }

  template <typename Call>
  HRESULT Time(const char* name, Call call) {
    LARGE_INTEGER begin, end;
    QueryPerformanceCounter(&begin);
    const HRESULT result = call();
    QueryPerformanceCounter(&end);
    if (steps != nullptr) steps->push_back({pin, name, renderer, MsBetween(begin, end), result});
    return result;
  }

 private:
  std::vector<Step>* const steps;
  const int pin;
  const std::string renderer;
};

// The renderer at the end of the pin's connection, as the library finds it.
ComRef<IVideoWindow> WindowOf(IPin* output) {
  ComRef<IPin> peer;
  if (FAILED(output->ConnectedTo(peer.Put()))) return {};
  PIN_INFO info = {};
  if (FAILED(peer->QueryPinInfo(&info))) return {};
  const ComRef<IBaseFilter> filter(info.pFilter);
  ComRef<IVideoWindow> window;
  filter->QueryInterface(IID_IVideoWindow, window.PutVoid());
  return window;
}

// What the renderer at the end of the pin's connection says it drew and dropped (IQualProp);
// -1 each when it does not say.
struct RendererCounts {
  int drawn = -1;
  int dropped = -1;
};

RendererCounts CountsOf(IVideoWindow* window) {
  RendererCounts counts;
  ComRef<IQualProp> quality;
  if (window == nullptr || FAILED(window->QueryInterface(IID_IQualProp, quality.PutVoid()))) {
    return counts;
  }
  if (FAILED(quality->get_FramesDrawn(&counts.drawn))) counts.drawn = -1;
  if (FAILED(quality->get_FramesDroppedInRenderer(&counts.dropped))) counts.dropped = -1;
  return counts;
}

// A renderer of the class made and connected straight, without Render's search; taken out of the
// graph again when it refuses. A log that keeps its steps asks QueryAccept first as well.
HRESULT ConnectRenderer(IGraphBuilder* graph, const CLSID& renderer, IPin* output, StepLog& log) {
  ComRef<IBaseFilter> filter;
  HRESULT result = log.Time("CoCreateInstance", [&] {
    return CoCreateInstance(renderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                            filter.PutVoid());
  });
  if (FAILED(result)) return result;
  result = log.Time("AddFilter", [&] { return graph->AddFilter(filter.Get(), L"Video Renderer"); });
  if (FAILED(result)) return result;
  ComRef<IEnumPins> pins;
  ComRef<IPin> input;
  result = filter->EnumPins(pins.Put());
  if (SUCCEEDED(result) && pins->Next(1, input.Put(), nullptr) != S_OK) result = E_FAIL;
  // With the pin's own type: the VMR-7 refuses a connection left to negotiate here.
  AM_MEDIA_TYPE* offered = nullptr;
  ComRef<IEnumMediaTypes> types;
  if (SUCCEEDED(result)) result = output->EnumMediaTypes(types.Put());
  if (SUCCEEDED(result) && types->Next(1, &offered, nullptr) != S_OK) result = E_FAIL;
  if (SUCCEEDED(result) && log.Keeps()) {
    log.Time("QueryAccept", [&] { return input->QueryAccept(offered); });
  }
  if (SUCCEEDED(result)) {
    result = log.Time("ConnectDirect",
                      [&] { return graph->ConnectDirect(output, input.Get(), offered); });
  }
  if (offered != nullptr) DisposeTaskType(offered);
  if (FAILED(result)) log.Time("RemoveFilter", [&] { return graph->RemoveFilter(filter.Get()); });
  return result;
}

// The class id the renderer reports, as text.
std::string ClassOf(IVideoWindow* window) {
  ComRef<IPersist> persist;
  CLSID classId = GUID_NULL;
  if (window == nullptr || FAILED(window->QueryInterface(IID_IPersist, persist.PutVoid())) ||
      FAILED(persist->GetClassID(&classId))) {
    return "?";
  }
  WCHAR text[40] = {};
  StringFromGUID2(classId, text, 40);
  char narrow[40] = {};
  WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
  return narrow;
}

void PlaceTiles(const std::vector<ComRef<IVideoWindow>>& windows, HWND host) {
  const TileLayout layout(static_cast<int>(windows.size()), kWidth, kHeight);
  for (size_t i = 0; i < windows.size(); ++i) {
    if (!windows[i]) continue;
    const RECT tile = layout.Tile(static_cast<int>(i));
    windows[i]->put_Owner(reinterpret_cast<OAHWND>(host));
    windows[i]->put_WindowStyle(kTileStyle);
    windows[i]->SetWindowPosition(tile.left, tile.top, tile.right - tile.left,
                                  tile.bottom - tile.top);
    windows[i]->put_Visible(OATRUE);
  }
}

void HideTiles(const std::vector<ComRef<IVideoWindow>>& windows) {
  for (const ComRef<IVideoWindow>& window : windows) {
    if (!window) continue;
    window->put_Visible(OAFALSE);
    window->put_Owner(0);
  }
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5)];
}

void PrintStream(const std::string& name, int meant, int delivered, int lost,
                 const std::vector<double>& receiveMs, const RendererCounts& counts) {
  std::printf("%-6s %6d %6d %6d %6d %8.1f %8.1f %8.1f %6d %6d\n", name.c_str(), meant, delivered,
              lost, meant - delivered - lost, Percentile(receiveMs, 0.5),
              Percentile(receiveMs, 0.99),
              receiveMs.empty() ? 0.0 : *std::max_element(receiveMs.begin(), receiveMs.end()),
              counts.drawn, counts.dropped);
}

// The push source with `count` paced streams (the filter owns them), in a graph of its own.
struct PacedGraph {
  ComRef<IBaseFilter> source;
  std::vector<PacedFrameStream*> streams;
  ComRef<IGraphBuilder> graph;
};

bool MakePacedGraph(const Options& options, int count, PacedGraph* made) {
  const int meant = options.framesPerSecond * options.seconds;
  PushSourceTestFilter* filter = PushSourceTestFilter::Make(&made->source);
  for (int i = 0; i < count; ++i) {
    HRESULT attached = E_FAIL;
    made->streams.push_back(new PacedFrameStream(&attached, filter, options.framesPerSecond, meant,
                                                 options.buffers, options.bitCount));
    if (attached != S_OK) return false;
  }
  return SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IGraphBuilder, made->graph.PutVoid())) &&
         SUCCEEDED(made->graph->AddFilter(made->source.Get(), L"Paced Source"));
}

bool Probe(const Options& options) {
  const int meant = options.framesPerSecond * options.seconds;
  PacedGraph paced;
  if (!MakePacedGraph(options, options.streams, &paced)) return false;
  const ComRef<IBaseFilter>& source = paced.source;
  const std::vector<PacedFrameStream*>& streams = paced.streams;
  const ComRef<IGraphBuilder>& graph = paced.graph;
  std::vector<ComRef<IVideoWindow>> windows;
  std::printf("connected in ms:");
  for (int i = 0; i < options.streams; ++i) {
    ComRef<IPin> pin;
    if (FAILED(source->FindPin(std::to_wstring(i + 1).c_str(), pin.Put()))) return false;
    const DWORD begin = GetTickCount();
    StepLog log(nullptr, i + 1, "");
    const HRESULT connected = IsEqualGUID(options.renderer, GUID_NULL)
                                  ? graph->Render(pin.Get())
                                  : ConnectRenderer(graph.Get(), options.renderer, pin.Get(), log);
    if (FAILED(connected)) {
      std::printf(" failed: HRESULT 0x%8.8lX\n", static_cast<unsigned long>(connected));
      return false;
    }
    std::printf(" %lu", GetTickCount() - begin);
    windows.push_back(WindowOf(pin.Get()));
  }
  std::printf("\nrenderer: %s\n", ClassOf(windows.front().Get()).c_str());
  HostWindow host(kWidth, kHeight);
  if (!options.floating) PlaceTiles(windows, host.Handle());
  if (!options.clock) {
    ComRef<IMediaFilter> timing;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaFilter, timing.PutVoid()))) {
      timing->SetSyncSource(nullptr);
    }
  }
  ComRef<IMediaControl> control;
  if (FAILED(graph->QueryInterface(IID_IMediaControl, control.PutVoid())) ||
      FAILED(control->Run())) {
    return false;
  }
  HostWindow::Pump(static_cast<DWORD>(options.seconds) * 1000 + kTailMs);
  // Read while running: a renderer may count afresh when it pauses.
  std::vector<RendererCounts> counts;
  for (const ComRef<IVideoWindow>& window : windows) counts.push_back(CountsOf(window.Get()));
  control->Stop();
  HideTiles(windows);

  std::printf(
      "%-6s %6s %6s %6s %6s %8s %8s %8s %6s %6s  (receive: the renderer's Receive; "
      "drawn, dropped: its IQualProp)\n",
      "stream", "meant", "deliv", "lost", "left", "p50 ms", "p99 ms", "max ms", "drawn", "droppd");
  int delivered = 0;
  int lost = 0;
  RendererCounts total{0, 0};
  std::vector<double> all;
  for (size_t i = 0; i < streams.size(); ++i) {
    const PacedFrameStream& stream = *streams[i];
    PrintStream(std::to_string(i), meant, stream.delivered, stream.lost, stream.receiveMs,
                counts[i]);
    delivered += stream.delivered;
    lost += stream.lost;
    all.insert(all.end(), stream.receiveMs.begin(), stream.receiveMs.end());
    total.drawn = total.drawn < 0 || counts[i].drawn < 0 ? -1 : total.drawn + counts[i].drawn;
    total.dropped =
        total.dropped < 0 || counts[i].dropped < 0 ? -1 : total.dropped + counts[i].dropped;
  }
  PrintStream("all", meant * options.streams, delivered, lost, all, total);
  windows.clear();
  RemoveAllFilters(graph.Get());
  return true;
}

std::string ResultText(HRESULT result) {
  if (result == S_OK) return "S_OK";
  if (result == S_FALSE) return "S_FALSE";
  char text[16];
  std::snprintf(text, sizeof text, "0x%8.8lX", static_cast<unsigned long>(result));
  return text;
}

// One pin of --connect-times: straight to the renderers of --try in turn, until one takes it.
HRESULT ConnectTried(const Options& options, IGraphBuilder* graph, IPin* pin, int number,
                     std::vector<Step>* steps) {
  HRESULT result = E_FAIL;
  for (const std::string& name : options.tried) {
    CLSID renderer;
    RendererNamed(name, &renderer);
    StepLog log(steps, number, name);
    result = ConnectRenderer(graph, renderer, pin, log);
    if (SUCCEEDED(result)) break;
  }
  return result;
}

bool ConnectTimes(const Options& options) {
  constexpr int kPins = 3;
  const int renderedPin = options.renderFirst ? 1 : kPins;
  PacedGraph paced;
  if (!MakePacedGraph(options, kPins, &paced)) return false;
  std::vector<Step> steps;
  std::vector<ComRef<IVideoWindow>> windows;
  // The host's window is there before its playback starts.
  HostWindow host(kWidth, kHeight);
  // As a server's frames do, the streams' frames arrive from the first connection step on.
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  for (PacedFrameStream* stream : paced.streams) stream->ArriveFrom(start);
  for (int number = 1; number <= kPins; ++number) {
    ComRef<IPin> pin;
    if (FAILED(paced.source->FindPin(std::to_wstring(number).c_str(), pin.Put()))) return false;
    if (number == renderedPin) {
      StepLog log(&steps, number, "-");
      log.Time("Render", [&] { return paced.graph->Render(pin.Get()); });
    } else {
      ConnectTried(options, paced.graph.Get(), pin.Get(), number, &steps);
    }
    windows.push_back(WindowOf(pin.Get()));
  }
  LARGE_INTEGER begin, end;
  QueryPerformanceCounter(&begin);
  PlaceTiles(windows, host.Handle());
  QueryPerformanceCounter(&end);
  steps.push_back({0, "PlaceTiles", "host", MsBetween(begin, end), S_OK});
  ComRef<IMediaControl> control;
  if (FAILED(paced.graph->QueryInterface(IID_IMediaControl, control.PutVoid()))) return false;
  QueryPerformanceCounter(&begin);
  const HRESULT ran = control->Run();
  QueryPerformanceCounter(&end);
  steps.push_back({0, "Run", "graph", MsBetween(begin, end), ran});
  HostWindow::Pump(static_cast<DWORD>(options.seconds) * 1000 + kTailMs);
  control->Stop();
  HideTiles(windows);

  std::printf("%-3s %-16s %-8s %9s  %s\n", "pin", "step", "renderer", "ms", "result");
  for (const Step& step : steps) {
    std::printf("%-3d %-16s %-8s %9.1f  %s\n", step.pin, step.name.c_str(), step.renderer.c_str(),
                step.ms, ResultText(step.result).c_str());
  }
  std::printf(
      "%-3s %-38s %9s %9s %6s %6s  (first Receive returned, ms after Run and after the first "
      "step; lost: past a queue of %d)\n",
      "pin", "renderer", "from Run", "from 1st", "deliv", "lost", PacedFrameStream::kQueuedFrames);
  for (int i = 0; i < kPins; ++i) {
    const PacedFrameStream& stream = *paced.streams[static_cast<size_t>(i)];
    char fromRun[16] = "-";
    char fromStart[16] = "-";
    if (stream.firstReturned.QuadPart != 0) {
      std::snprintf(fromRun, sizeof fromRun, "%.1f", MsBetween(begin, stream.firstReturned));
      std::snprintf(fromStart, sizeof fromStart, "%.1f", MsBetween(start, stream.firstReturned));
    }
    std::printf("%-3d %-38s %9s %9s %6d %6d\n", i + 1,
                ClassOf(windows[static_cast<size_t>(i)].Get()).c_str(), fromRun, fromStart,
                stream.delivered, stream.lost);
  }
  windows.clear();
  RemoveAllFilters(paced.graph.Get());
  return true;
}

// A comma-separated list of renderer names.
bool ParseTried(const std::string& list, std::vector<std::string>* tried) {
  tried->clear();
  size_t begin = 0;
  while (begin <= list.size()) {
    const size_t comma = std::min(list.find(',', begin), list.size());
    const std::string name = list.substr(begin, comma - begin);
    CLSID renderer;
    if (!RendererNamed(name, &renderer)) return false;
    tried->push_back(name);
    begin = comma + 1;
  }
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--floating") {
      options->floating = true;
    } else if (option == "--no-clock") {
      options->clock = false;
    } else if (option == "--connect-times") {
      options->connectTimes = true;
    } else if (option == "--render-first") {
      options->renderFirst = true;
    } else if (i + 1 < argc && option == "--try") {
      if (!ParseTried(argv[++i], &options->tried)) return false;
    } else if (i + 1 < argc && option == "--direct") {
      if (!RendererNamed(argv[++i], &options->renderer)) return false;
    } else if (i + 1 < argc && option == "--streams") {
      options->streams = std::atoi(argv[++i]);
    } else if (i + 1 < argc && option == "--fps") {
      options->framesPerSecond = std::atoi(argv[++i]);
    } else if (i + 1 < argc && option == "--seconds") {
      options->seconds = std::atoi(argv[++i]);
    } else if (i + 1 < argc && option == "--bits") {
      options->bitCount = std::atoi(argv[++i]);
    } else if (i + 1 < argc && option == "--buffers") {
      options->buffers = std::atoi(argv[++i]);
    } else {
      return false;
    }
  }
  return options->streams >= 1 && options->streams <= 16 && options->framesPerSecond >= 1 &&
         options->seconds >= 1 && options->buffers >= 1 &&
         (options->bitCount == 24 || options->bitCount == 32);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: telvoro-renderer-pace-probe [--streams N] [--fps F] [--seconds S] "
                 "[--floating] [--no-clock] [--buffers B] [--direct vmr7|gdi] [--bits 24|32]\n"
                 "       telvoro-renderer-pace-probe --connect-times [--try vmr7,gdi] "
                 "[--render-first] [--fps F] [--seconds S] [--bits 24|32]\n");
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  bool probed = false;
  if (options.connectTimes) {
    std::printf("connect times: RGB%d 320x240, %d fps, %d s\n", options.bitCount,
                options.framesPerSecond, options.seconds);
    probed = ConnectTimes(options);
  } else {
    std::printf("%d streams x %d fps x %ld B, %d s, %s, %s, %d buffer(s) a pin\n", options.streams,
                options.framesPerSecond, PacedFrameStream::FrameBytes(options.bitCount),
                options.seconds, options.floating ? "floating windows" : "tiles of a host window",
                options.clock ? "graph clock" : "no clock", options.buffers);
    probed = Probe(options);
  }
  CoUninitialize();
  return probed ? 0 : 1;
}
