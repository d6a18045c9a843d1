// The cost of camera-size H.264 in one host: N streams of the test stream server (an H.264
// clip served with --file, started by scripts/h264-benchmark-runs.sh) played through the
// library's playback parts, each stream through the library's decoder into the renderer its
// rendering picks, in its tile of a host window of the given size, as Telvoro_StartPlayback
// lays them out. Prints one "result" line of figures, which the script gathers into its table;
// it never judges them.
//
// Figures, over a steady window (from --warmup seconds after the start, for --seconds):
//   the CPU time of this process and of the prefix's wineserver (--wineserver PID) per picture
//   the decoders delivered in the window, which is the count divided by (never a nominal rate);
//   the pictures delivered and those the renderers say they drew (IQualProp), and the packets
//   the streams' queues dropped; the decoders' delay in frames at the window's end (the
//   largest); the time from the start exchange to each stream's first sample and first picture
//   (the slowest stream); and, at the window's end, per stream, what the process holds beyond
//   what it held before the start: committed memory, address space (as Windows' VirtualQuery
//   sees it, and as the Linux process sees it: VmSize, which includes what the system's
//   decoder maps on the Unix side) and threads (Windows', and the Linux process's own).
//
// The streams claim their room in the process's address space as a playback's start does; a
// start that would not fit prints "refused=no-address-space" instead of its figures. With
// --unbudgeted they play without the claim, to measure what a changed decoder costs beyond the
// count (a 32-bit process that runs out of address space then ends).
//
// With --decoder-alone CLIP it measures the floor instead: N streams of the clip decoded by the
// system's decoder alone, as the library's decoder drives it, with no network, no graph and no
// renderer (PacedDecoding), the same figures over the same window but for those of the
// renderers and the first picture.
//
// telvoro-h264-benchmark --port P [--streams N] [--window WxH] [--warmup S] [--seconds S]
//                        [--wineserver PID] [--unbudgeted]
// telvoro-h264-benchmark --decoder-alone CLIP [--streams N] [--warmup S] [--seconds S]
//                        [--wineserver PID]

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "api/PlaybackTiles.h"
#include "api/Telvoro.h"
#include "decoder/DecoderReadout.h"
#include "graph/StreamLookups.h"
#include "source/StreamOutputPin.h"
#include "source/StreamSourceFilter.h"
#include "tests/api/HostWindow.h"
#include "tests/benchmark/BenchmarkGraph.h"
#include "tests/benchmark/PacedDecoding.h"
#include "tests/benchmark/ServerTrace.h"
#include "tools/stream_server/AviClip.h"

namespace {

constexpr char kLoopback[] = "127.0.0.1";
// How long every stream may take to its first picture before the run gives up.
constexpr DWORD kFirstPictureLimitMs = 10000;
constexpr DWORD kLookMs = 5;

struct Options {
  int port = 0;
  int streams = 1;
  int width = 640;
  int height = 360;
  int warmupSeconds = 4;
  int seconds = 8;
  int wineserver = 0;
  bool budgeted = true;
  std::string decoderAloneClip;
};

bool ParseSize(const char* text, int* width, int* height) {
  return std::sscanf(text, "%dx%d", width, height) == 2 && *width >= 16 && *height >= 16 &&
         *width <= 4096 && *height <= 4096;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const char* name = argv[i];
    if (std::strcmp(name, "--unbudgeted") == 0) {
      options->budgeted = false;
      continue;
    }
    if (++i == argc) return false;
    const char* value = argv[i];
    if (std::strcmp(name, "--decoder-alone") == 0) {
      options->decoderAloneClip = value;
      continue;
    }
    if (std::strcmp(name, "--window") == 0) {
      if (!ParseSize(value, &options->width, &options->height)) return false;
      continue;
    }
    const int number = std::atoi(value);
    if (std::strcmp(name, "--port") == 0) {
      options->port = number;
    } else if (std::strcmp(name, "--streams") == 0) {
      options->streams = std::clamp(number, 1, static_cast<int>(kMaxStreams));
    } else if (std::strcmp(name, "--warmup") == 0) {
      options->warmupSeconds = std::max(1, number);
    } else if (std::strcmp(name, "--seconds") == 0) {
      options->seconds = std::max(1, number);
    } else if (std::strcmp(name, "--wineserver") == 0) {
      options->wineserver = number;
    } else {
      return false;
    }
  }
  return !options->decoderAloneClip.empty() || (options->port > 0 && options->port < 65536);
}

constexpr char kProgramName[] = "telvoro-h264-benchmark.exe";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The Linux process this program runs in: the one whose command line names this program and
// has `option` with `value` (its server's port, or its clip) among its arguments (Wine maps
// /proc on drive Z:, but opens the files through its server, so /proc/self would be the
// server's). 0 when none is found.
int OwnLinuxProcess(const std::string& option, const std::string& value) {
  // The arguments stand between zero bytes.
  const std::string argumentText = option + std::string(1, '\0') + value;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA("Z:\\proc\\*", &entry);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int found = 0;
  do {
    const int pid = std::atoi(entry.cFileName);
    if (pid <= 0) continue;
    std::ifstream file("Z:\\proc\\" + std::to_string(pid) + "\\cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // Wine's process has the program as its first argument; a launcher before it (timeout,
    // wine) names the program later.
    const std::string program = line.substr(0, line.find('\0'));
    if (EndsWith(program, kProgramName) && line.find(argumentText) != std::string::npos)
      found = pid;
  } while (found == 0 && FindNextFileA(search, &entry));
  FindClose(search);
  return found;
}

// A field of the Linux process's status, in its unit (kB for the sizes); -1 when it cannot be
// read.
long long LinuxStatus(int pid, const char* field) {
  if (pid <= 0) return -1;
  std::ifstream file("Z:\\proc\\" + std::to_string(pid) + "\\status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(file, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0)
      return std::atoll(line.c_str() + prefix.size());
  }
  return -1;
}

// The address space in use as VirtualQuery tells it: every region that is not free.
unsigned long long UsedAddressSpace() {
  SYSTEM_INFO system = {};
  GetSystemInfo(&system);
  unsigned long long used = 0;
  auto* address = static_cast<BYTE*>(system.lpMinimumApplicationAddress);
  MEMORY_BASIC_INFORMATION region = {};
  while (address < system.lpMaximumApplicationAddress &&
         VirtualQuery(address, &region, sizeof region) == sizeof region) {
    if (region.State != MEM_FREE) used += region.RegionSize;
    address = static_cast<BYTE*>(region.BaseAddress) + region.RegionSize;
  }
  return used;
}

// What the process holds at one moment.
struct Holdings {
  double committedMb = 0;       // private committed memory (Wine reports it as PagefileUsage)
  double addressSpaceMb = 0;    // VirtualQuery's regions that are not free
  double linuxVmMb = -1;        // the Linux process's VmSize
  double availableMb = 0;       // GlobalMemoryStatusEx's free address space
  int threads = 0;              // Windows threads
  long long linuxThreads = -1;  // the Linux process's threads
};

Holdings ReadHoldings(int linuxProcess) {
  Holdings now;
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
    now.committedMb = static_cast<double>(counters.PagefileUsage) / (1 << 20);
  }
  now.addressSpaceMb = static_cast<double>(UsedAddressSpace()) / (1 << 20);
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) {
    now.availableMb = static_cast<double>(status.ullAvailVirtual) / (1 << 20);
  }
  const long long vm = LinuxStatus(linuxProcess, "VmSize");
  if (vm >= 0) now.linuxVmMb = static_cast<double>(vm) / 1024;
  now.threads = static_cast<int>(ServerTrace::ProcessThreads().size());
  now.linuxThreads = LinuxStatus(linuxProcess, "Threads");
  return now;
}

// The counts the steady window is measured between.
struct Counts {
  double cpuSeconds = 0;
  double serverCpuSeconds = 0;
  unsigned long long pictures = 0;
  long long drawn = 0;  // -1 when a renderer does not say
  unsigned long long dropped = 0;
};

// Pictures the renderer at the tile says it drew; -1 when it does not say.
long long DrawnIn(IVideoWindow* window) {
  ComRef<IQualProp> quality;
  int drawn = 0;
  if (window == nullptr || FAILED(window->QueryInterface(IID_IQualProp, quality.PutVoid())) ||
      FAILED(quality->get_FramesDrawn(&drawn))) {
    return -1;
  }
  return drawn;
}

Counts ReadCounts(const StreamSourceFilter& filter, const PlaybackTiles& tiles,
                  const WineserverClock& wineserver) {
  Counts counts;
  counts.cpuSeconds = ProcessCpuSeconds();
  counts.serverCpuSeconds = wineserver.CpuSeconds();
  for (int32_t i = 0; i < filter.SelectedCount(); ++i) {
    StreamOutputPin* pin = filter.SelectedPin(i);
    const DecoderReadout* decoder = FindStreamDecoder(pin->Pin());
    if (decoder != nullptr) counts.pictures += decoder->Read().framesDecoded;
    counts.dropped += pin->Statistics().Read().packetsDropped;
    const long long drawn = DrawnIn(tiles.Window(i));
    counts.drawn = drawn < 0 || counts.drawn < 0 ? -1 : counts.drawn + drawn;
  }
  return counts;
}

// Milliseconds from the start exchange to each stream's first sample and first picture, looked
// at every few milliseconds while the window's messages are answered; -1 for a stream that had
// none within the limit.
struct FirstTimes {
  std::vector<double> sampleMs;
  std::vector<double> pictureMs;
};

FirstTimes WaitForFirstPictures(const StreamSourceFilter& filter, DWORD startTick) {
  const int32_t count = filter.SelectedCount();
  FirstTimes times{std::vector<double>(count, -1), std::vector<double>(count, -1)};
  HostWindow::PumpUntil(
      [&] {
        bool all = true;
        const double now = GetTickCount() - startTick;
        for (int32_t i = 0; i < count; ++i) {
          StreamOutputPin* pin = filter.SelectedPin(i);
          if (times.sampleMs[i] < 0 && pin->Statistics().Read().framesDelivered > 0) {
            times.sampleMs[i] = now;
          }
          const DecoderReadout* decoder = FindStreamDecoder(pin->Pin());
          if (times.pictureMs[i] < 0 && decoder != nullptr && decoder->Read().framesDecoded > 0) {
            times.pictureMs[i] = now;
          }
          all = all && times.pictureMs[i] >= 0;
        }
        if (!all) Sleep(kLookMs);
        return all;
      },
      kFirstPictureLimitMs);
  return times;
}

double Slowest(const std::vector<double>& times) {
  double slowest = 0;
  for (double time : times) {
    if (time < 0) return -1;
    slowest = std::max(slowest, time);
  }
  return slowest;
}

int LargestDelay(const StreamSourceFilter& filter) {
  int largest = -1;
  for (int32_t i = 0; i < filter.SelectedCount(); ++i) {
    const DecoderReadout* decoder = FindStreamDecoder(filter.SelectedPin(i)->Pin());
    if (decoder != nullptr) largest = std::max(largest, decoder->Read().decoderDelay);
  }
  return largest;
}

// " pictures=... process_ms=... server_ms=...": the window's pictures and what each cost.
void PrintCost(const Options& options, const Counts& begin, const Counts& end) {
  const double pictures = static_cast<double>(end.pictures - begin.pictures);
  const double per = pictures > 0 ? 1000.0 / pictures : 0;
  std::printf(" seconds=%d pictures=%.0f fps=%.1f", options.seconds, pictures,
              pictures / options.seconds / options.streams);
  std::printf(" process_ms=%.3f server_ms=%.3f", (end.cpuSeconds - begin.cpuSeconds) * per,
              (end.serverCpuSeconds - begin.serverCpuSeconds) * per);
}

// " committed_mb=... threads=...": what the process holds per stream beyond what it held before.
void PrintHoldings(const Options& options, const Holdings& before, const Holdings& after) {
  const double streams = options.streams;
  std::printf(" committed_mb=%.1f va_mb=%.1f", (after.committedMb - before.committedMb) / streams,
              (after.addressSpaceMb - before.addressSpaceMb) / streams);
  if (after.linuxVmMb >= 0 && before.linuxVmMb >= 0) {
    std::printf(" vm_mb=%.1f vm_total_mb=%.0f", (after.linuxVmMb - before.linuxVmMb) / streams,
                after.linuxVmMb);
  }
  std::printf(" avail_before_mb=%.0f avail_after_mb=%.0f", before.availableMb, after.availableMb);
  std::printf(" threads=%.1f", (after.threads - before.threads) / streams);
  if (after.linuxThreads >= 0 && before.linuxThreads >= 0) {
    std::printf(" linux_threads=%.1f", (after.linuxThreads - before.linuxThreads) / streams);
  }
}

// "result streams=8 window=1280x720 ..." with every figure; "-" where there is none.
void PrintResult(const Options& options, const Counts& begin, const Counts& end,
                 const FirstTimes& first, int delay, const Holdings& before,
                 const Holdings& after) {
  std::printf("result streams=%d window=%dx%d", options.streams, options.width, options.height);
  PrintCost(options, begin, end);
  if (end.drawn >= 0 && begin.drawn >= 0) {
    std::printf(" drawn=%lld", end.drawn - begin.drawn);
  } else {
    std::printf(" drawn=-");
  }
  std::printf(" dropped=%llu", end.dropped - begin.dropped);
  std::printf(" delay=%d first_sample_ms=%.0f first_picture_ms=%.0f", delay,
              Slowest(first.sampleMs), Slowest(first.pictureMs));
  PrintHoldings(options, before, after);
  std::printf("\n");
  std::fflush(stdout);
}

// Plays the streams and prints the result line; false when they could not be played.
bool Play(const Options& options) {
  const WineserverClock wineserver(options.wineserver);
  HostWindow host(options.width, options.height);
  HostWindow::Pump(100);
  const int linuxProcess = OwnLinuxProcess("--port", std::to_string(options.port));
  const Holdings before = ReadHoldings(linuxProcess);
  BenchmarkGraph run;
  if (run.graph.Prepare(kLoopback, options.port) != TELVORO_OK) return false;
  StreamSourceFilter* filter = run.graph.Source();
  const int count = std::min(options.streams, static_cast<int>(filter->OfferedCount()));
  const DWORD startTick = GetTickCount();
  PlaybackTiles tiles;
  AddressSpaceBudget::Claim room;
  bool played = run.graph.StartStreams(filter->OfferedStreams(), count) == TELVORO_OK &&
                filter->SelectedCount() == options.streams;
  if (played && options.budgeted && !run.graph.ClaimAddressSpace(&room)) {
    // Refused as a playback's start would be: the line has said why.
    std::printf("result streams=%d window=%dx%d refused=no-address-space\n", options.streams,
                options.width, options.height);
    TakeDownGraph(&run);
    return true;
  }
  played = played && run.graph.RenderPins();
  if (played) {
    tiles.Place(*filter, host.Handle(), options.width, options.height);
    played = run.control.Start(run.graph.Graph());
  }
  if (played) {
    run.control.WaitUntilSettled();
    played = run.control.Running();
  }
  if (played) {
    const FirstTimes first = WaitForFirstPictures(*filter, startTick);
    const DWORD warmupLeft = static_cast<DWORD>(options.warmupSeconds * 1000);
    HostWindow::Pump(
        GetTickCount() - startTick < warmupLeft ? warmupLeft - (GetTickCount() - startTick) : 0);
    const Counts begin = ReadCounts(*filter, tiles, wineserver);
    HostWindow::Pump(static_cast<DWORD>(options.seconds) * 1000);
    const Counts end = ReadCounts(*filter, tiles, wineserver);
    PrintResult(options, begin, end, first, LargestDelay(*filter), before,
                ReadHoldings(linuxProcess));
  }
  TakeDownGraph(&run, &tiles);
  return played;
}

// The decoders' counts at one moment.
Counts ReadDecoderCounts(const std::vector<std::unique_ptr<PacedDecoding>>& streams,
                         const WineserverClock& wineserver) {
  Counts counts;
  counts.cpuSeconds = ProcessCpuSeconds();
  counts.serverCpuSeconds = wineserver.CpuSeconds();
  for (const auto& stream : streams) counts.pictures += stream->Pictures();
  return counts;
}

// Decodes the clip on every stream, with no network, graph or renderer, and prints the result
// line; false when the clip cannot be read or a decoder fails.
bool DecodeAlone(const Options& options) {
  AviClip clip;
  std::string error;
  if (!AviClip::Load(options.decoderAloneClip, &clip, &error)) {
    std::fprintf(stderr, "telvoro-h264-benchmark: %s: %s\n", options.decoderAloneClip.c_str(),
                 error.c_str());
    return false;
  }
  const WineserverClock wineserver(options.wineserver);
  const int linuxProcess = OwnLinuxProcess("--decoder-alone", options.decoderAloneClip);
  const Holdings before = ReadHoldings(linuxProcess);
  std::vector<std::unique_ptr<PacedDecoding>> streams;
  for (int i = 0; i < options.streams; ++i) {
    streams.push_back(std::make_unique<PacedDecoding>(&clip));
    streams.back()->Start();
  }
  Sleep(static_cast<DWORD>(options.warmupSeconds) * 1000);
  const Counts begin = ReadDecoderCounts(streams, wineserver);
  Sleep(static_cast<DWORD>(options.seconds) * 1000);
  const Counts end = ReadDecoderCounts(streams, wineserver);
  const Holdings after = ReadHoldings(linuxProcess);
  int delay = -1;
  HRESULT failure = S_OK;
  for (const auto& stream : streams) {
    delay = std::max(delay, static_cast<int>(stream->Delay()));
    if (SUCCEEDED(failure)) failure = stream->Failure();
  }
  if (FAILED(failure)) {
    std::fprintf(stderr, "telvoro-h264-benchmark: the decoder failed, HRESULT 0x%08lX\n",
                 static_cast<unsigned long>(failure));
    return false;
  }
  std::printf("result mode=decoder-alone streams=%d", options.streams);
  PrintCost(options, begin, end);
  std::printf(" delay=%d", delay);
  PrintHoldings(options, before, after);
  std::printf("\n");
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: telvoro-h264-benchmark --port P [--streams N] [--window WxH] "
                 "[--warmup S] [--seconds S] [--wineserver PID] [--unbudgeted]\n"
                 "       telvoro-h264-benchmark --decoder-alone CLIP [--streams N] [--warmup S] "
                 "[--seconds S] [--wineserver PID]\n");
    return 2;
  }
  CoInitialize(nullptr);
  const bool played = options.decoderAloneClip.empty() ? Play(options) : DecodeAlone(options);
  CoUninitialize();
  if (!played) std::fprintf(stderr, "telvoro-h264-benchmark: the streams did not play\n");
  return played ? 0 : 1;
}
